// The target's kernel command protocol: commands, replies, frame sizes and time limits.
#pragma once

#include <cstdint>

namespace protocol {

// Commands (one byte; the frame that follows is checksummed).
constexpr uint8_t kCmdSetBitRate = 0x3F;     // 3F 07 rate/100 (2) clock/10kHz (2) 01 01 00 sum
constexpr uint8_t kCmdDeviceInquiry = 0x20;  // answered by a data reply, one-byte length
constexpr uint8_t kCmdSelectDevice = 0x10;   // 10 04 code (4) sum
constexpr uint8_t kCmdEraseInquiry = 0x26;   // answered by a data reply, two-byte length
constexpr uint8_t kCmdMainKernel = 0x40;     // then a module frame
constexpr uint8_t kCmdWriteModule = 0x43;    // then a module frame
constexpr uint8_t kCmdEraseModule = 0x48;    // then a module frame
constexpr uint8_t kCmdEraseBlock = 0x48;     // once the erase module runs: 48 01 block sum
constexpr uint8_t kCmdBlankCheck = 0x4D;
constexpr uint8_t kCmdWrite = 0x50;  // 50 address (4) data (128) sum

// Replies.
constexpr uint8_t kAck = 0x06;            // also the host's confirmation at the new bit rate
constexpr uint8_t kErrorReplyBit = 0x80;  // command | 0x80, then an error code
constexpr uint8_t kDataReplyBit = 0x10;   // command | 0x10, length, data, sum

// Frame fields.
constexpr uint8_t kBitRateFrameLength = 0x07;
constexpr uint8_t kSelectFrameLength = 0x04;
constexpr uint8_t kEraseFrameLength = 0x01;
constexpr uint8_t kEraseEndBlock = 0xFF;
constexpr uint32_t kWriteEndAddress = 0xFFFFFFFF;
constexpr int kWriteBlockSize = 128;
constexpr uint8_t kEmptyByte = 0xFF;  // erased flash; blocks of only this are not sent
constexpr int kDeviceCodeSize = 4;
constexpr int kDeviceReplyCapacity = 256;
constexpr int kEraseReplyCapacity = 2049;  // 255 blocks of 8 bytes and the count
constexpr int kEraseRecordSize = 8;

// Time limits in milliseconds.
constexpr int kAckBitRateMs = 200;     // before and after the switch
constexpr int kBitRateSettleMs = 200;  // pause before the host changes its rate
constexpr int kBitRateRetryMs = 300;   // after a refused rate: the kernel drops what follows an error
constexpr int kAckCommandMs = 100;     // commands, device selection, end frames
constexpr int kReplyByteMs = 100;      // each read of an inquiry's reply, an error code
constexpr int kAckModuleMs = 3000;
constexpr int kAckEraseBlockMs = 10000;
constexpr int kAckWriteBlockMs = 1000;

// The working rate every kernel of the printer takes; a run whose own rate the kernel
// refuses goes on at this one.
constexpr int32_t kFallbackBitRate = 115200;

// Line settings of the first contact; the framing stays for the whole run.
constexpr const char* kLineSettings =
    "baud=9600 parity=n data=8 stop=2 xon=off odsr=off octs=off idsr=off dtr=off rts=off";
constexpr uint32_t kReceiveQueueSize = 100;
constexpr uint32_t kSendQueueSize = 0;

// Boot-mode entry: the boot program's bytes and waits (before any kernel runs).
constexpr uint8_t kBootSync = 0x00;          // host repeats it; the target answers it once in step
constexpr uint8_t kBootStart = 0x55;         // host: start of the transfer
constexpr uint8_t kBootAccepted = 0xAA;      // target: ready, or micro-kernel received and running
constexpr uint8_t kBootEraseFailed = 0xFF;   // target: its erase of the flash failed
constexpr int32_t kMaxMicroKernelSize = 65535;  // the size travels in two bytes
constexpr int kResetHoldMs = 100;            // RTS, then DTR, held this long each
constexpr int kResetReleaseMs = 200;         // after RTS is released, before the purge
constexpr int kSyncWindowMs = 2000;          // the target must answer the 0x00 bytes within this
constexpr int kBootReplyMs = 10000;          // each of the two 0xAA replies
constexpr int kEchoWaitMs = 200;             // per echo byte when 100 are outstanding or draining

struct KernelError {
    uint8_t code;
    const char* message;
};

// The kernel's error codes, searched in this order.
inline constexpr KernelError KernelErrorTable[] = {
    {0x11, "Error, kernel says: SUM_ERROR"},
    {0x12, "Error, kernel says: PRG_SIZE_ERROR"},
    {0x21, "Error, kernel says: DEVICE_CODE_ERROR"},
    {0x22, "Error, kernel says: CLOCK_MODE_DISAGREEMENT"},
    {0x23, "Error, kernel says: CLOCK_MODE_NEEDLESSNESS"},
    {0x24, "Error, kernel says: BAUD_RATE_ERROR"},
    {0x25, "Error, kernel says: INPUT_CLOCK_ERROR"},
    {0x26, "Error, kernel says: RATIO_ERROR"},
    {0x27, "Error, kernel says: FREQUENCY_ERROR"},
    {0x28, "Error, kernel says: WRITE_ADDRESS_ERROR"},
    {0x29, "Error, kernel says: ERASE_BLOCK_NO_ERROR"},
    {0x2A, "Error, kernel says: READ_ADDRESS_ERROR"},
    {0x2B, "Error, kernel says: READ_LENGTH_ERROR"},
    {0x51, "Error, kernel says: ERASE_ERROR"},
    {0x52, "Error, kernel says: NOT_ERASE_ERROR"},
    {0x53, "Error, kernel says: WRITE_ERROR"},
    {0x80, "Error, kernel says: COMMAND_ERROR"},
};

// Kernel error codes the simulated target uses too.
constexpr uint8_t kErrSum = 0x11;
constexpr uint8_t kErrPrgSize = 0x12;
constexpr uint8_t kErrDeviceCode = 0x21;
constexpr uint8_t kErrBaudRate = 0x24;
constexpr uint8_t kErrWriteAddress = 0x28;
constexpr uint8_t kErrEraseBlockNo = 0x29;
constexpr uint8_t kErrNotErased = 0x52;
constexpr uint8_t kErrWrite = 0x53;
constexpr uint8_t kErrCommand = 0x80;

}  // namespace protocol
