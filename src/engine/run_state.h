// The engine's state of the current run and the operations the run is made of.
// Internal to the engine; callers use engine.h.
#pragma once

#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "engine.h"
#include "serial_port.h"

struct DeviceEntry {
    char code[4];
    std::string name;
};

struct EraseBlock {
    uint32_t first;
    uint32_t last;
};

constexpr int kEchoRingSize = 100;

struct RunState {
    const uint8_t* image = nullptr;
    int32_t imageSize = 0;
    ProgressCallback callback = nullptr;
    void* context = nullptr;
    uint8_t abortRequested = 0;
    int32_t percent = 0;
    const ProgramParams* params = nullptr;
    uint8_t checksum = 0;
    // Boot-mode bytes whose echo is still outstanding.
    uint8_t echoRing[kEchoRingSize] = {};
    int echoWrite = 0;
    int echoRead = 0;
    std::vector<DeviceEntry> devices;
    std::vector<EraseBlock> eraseBlockTable;
    // Either the caller's eraseBlocks or ownEraseSelection's data.
    const int32_t* eraseSelection = nullptr;
    int32_t eraseSelectionCount = 0;
    std::vector<int32_t> ownEraseSelection;
    CSerialPort port;
    // The host's rate in use, and when the line will have carried what was written:
    // reply waits add the line's time to the kernel's own limits.
    int32_t lineBitRate = 0;
    std::chrono::steady_clock::time_point lineFreeAt{};
    RunEnding ending;
};

// The one run of the process.
RunState& Run();

// Reporting (run.cpp).
#define ENGINE_PRINTF(f, a) __attribute__((format(printf, f, a)))
void ReportMessage(int32_t level, int32_t progressItem, const char* format, va_list args);
void PrintMessage(int32_t level, const char* format, ...) ENGINE_PRINTF(2, 3);
void PrintProgressItem(int32_t level, const char* format, ...) ENGINE_PRINTF(2, 3);
bool ReportError(const char* format, ...) ENGINE_PRINTF(1, 2);
// A text for "%s": the record's paths may be null.
inline const char* OrEmpty(const char* text) {
    return text ? text : "";
}
// Cuts a text to kMaxMessageLength characters, marking the cut.
std::string ShortenMessage(std::string text);
void ReleaseRunTables();
// Ends the run with its one error when an interruption was requested; called before a
// frame is sent, never inside one.
bool StopIfInterrupted();
// A step heading, once no interruption is pending: a request that came during the step
// before is reported in that step's name.
bool BeginStep(const char* format, ...) ENGINE_PRINTF(1, 2);
// The module files are the printer maker's, delivered apart from this program: each must
// be there, readable and not empty before anything is sent.
bool CheckModuleFiles(std::initializer_list<const char*> paths);
// The printer's flash is about to change (an erase frame, or the boot program's erase).
void NoteFlashChange();
// Opens the run's port and asks for its driver queues (the first two steps of a sequence).
bool OpenRunPort();
bool ProgramViaResidentKernel();
bool ProgramViaBootMode();
// Steps both sequences share: bit rate, device list and selection; write module and image.
bool SetUpTarget();
bool LoadWriteModuleAndWriteImage();

// Boot-mode entry (boot_mode.cpp). The resets report nothing themselves.
bool ResetToBootMode();
bool ResetToUserMode();
bool SendEchoed(uint8_t byte);
bool DrainEchoes();
bool DownloadMicroKernel(const char* path, int32_t syncBitRate);

// Link primitives (link.cpp).
// The host's bit rate, remembered for the reply waits.
bool SetLineBitRate(int32_t bitRate);
// Every byte for the target goes through here, so that the line's time is known.
bool WriteToLine(const uint8_t* bytes, size_t count);
bool WriteByteToLine(uint8_t byte);
// A reply's time limit: the kernel's own, plus the time the bytes still on their way to
// the target and the reply's `replyBytes` need on the line at the rate in use.
int32_t ReplyWaitMs(int32_t limitMs, uint32_t replyBytes);
// The target answered: whatever was written before has been carried.
void NoteReplyHeard();
bool SendByte(uint8_t byte);
bool SendSummed(uint8_t byte);
// The equivalent of SendSummed for each byte, in one write.
bool SendSummedBytes(const uint8_t* bytes, size_t count);
// A whole short frame (at most 15 bytes) and its checksum, in one write.
bool SendFrame(std::initializer_list<uint8_t> bytes);
bool SendChecksum();
bool WaitAck(int32_t timeLimitMs, uint8_t command);
bool PollErrorReply(uint8_t command);
std::string DecodeErrorReply(uint8_t command, uint8_t firstByte);
// The code of an error reply whose first byte was `firstByte`; none, with `*failure`
// saying why, when it is no error reply or its code does not come.
std::optional<uint8_t> ReadErrorCode(uint8_t command, uint8_t firstByte, std::string* failure);
// WaitAck that leaves an error reply to its caller: true with `*errorCode` set when the
// kernel answered with one, reporting only the other failures.
bool WaitAckOrErrorCode(int32_t timeLimitMs, uint8_t command, std::optional<uint8_t>* errorCode);
// The kernel's error code as the run reports it ("Error, kernel says: ...").
const char* KernelErrorMessage(uint8_t code);
bool SendCommand(uint8_t command);
bool QueryTarget(uint8_t command, uint8_t* buffer, uint32_t capacity, uint32_t* received,
                 uint8_t twoByteLength);

// Target set-up (setup.cpp).
bool SetBitRate(int32_t bitRate, int32_t clockHz);
bool ReadDeviceList();
bool SelectDevice(const char* device);
bool ReadEraseBlockList();
bool ChooseEraseBlocks();

// Modules, erase and write (flash.cpp).
bool DownloadModule(const char* path, uint8_t command);
bool SendModuleImage(std::FILE* file, uint8_t command, uint32_t length);
bool BlankCheck();
bool EraseBlocks(const int32_t* blocks, int32_t count);
bool WriteImage(uint32_t address, int blockSize, const uint8_t* image, int32_t size);
// Every block WriteImage would send lies inside the erase blocks the target reported.
bool CheckImageFits(uint32_t address, int blockSize, const uint8_t* image, int32_t size);
