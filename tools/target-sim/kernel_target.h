// The target's resident kernel: the command protocol checked strictly, over a flash
// model that starts with old content and takes programming only onto erased bytes.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "target_side.h"

// The points of the conversation at which the target answers.
enum class Stage {
    BitRate,
    Confirm,
    DeviceInquiry,
    SelectDevice,
    EraseInquiry,
    MainKernelCommand,
    MainKernelFrame,
    EraseModuleCommand,
    EraseModuleFrame,
    EraseBlock,
    EraseEnd,
    BlankCheck,
    WriteModuleCommand,
    WriteModuleFrame,
    WriteBlock,
    WriteEnd,
};

enum class FaultKind {
    ErrorReply,   // command | 0x80 and `code` in place of the answer
    Reply,        // `bytes` in place of the answer
    Silence,      // no answer
    BadChecksum,  // a data reply whose checksum is off by one
    Truncated,    // only the first `keep` bytes of the answer
    EarlyError,   // error reply after `position` bytes of a module or write frame
    Delay,        // the answer `delayMs` late
    HangUp,       // the line goes away in place of the answer
};

struct Fault {
    FaultKind kind = FaultKind::ErrorReply;
    Stage stage = Stage::BitRate;
    int at = -1;       // block number (erase), frame index (write); -1: every one
    uint8_t code = 0;  // error code
    std::vector<uint8_t> bytes;
    int keep = 1;
    int position = 0;
    int delayMs = 0;
};

struct SimDevice {
    std::string code;  // 4 characters
    std::string name;
};

struct SimBlock {
    uint32_t first, last;
};

struct KernelTargetConfig {
    std::vector<SimDevice> devices = {{"2329", "Target MCU 2329"}};
    std::vector<SimBlock> blocks = DefaultBlocks();
    // Raw data of the device inquiry's reply, replacing the one built from `devices`.
    std::vector<uint8_t> deviceReplyData;
    int32_t clockHz = 22118400;
    uint32_t maxModuleSize = 64 * 1024;
    std::vector<Fault> faults;

    static std::vector<SimBlock> DefaultBlocks();  // 512 KiB from address 0
};

class KernelTarget : public TargetSide {
  public:
    explicit KernelTarget(KernelTargetConfig config);

    void OnHostBytes(const uint8_t* data, size_t count, std::vector<TargetOutput>& out) override;
    int32_t BitRate() const override { return m_bitRate; }

    // The boot program's erase: the whole flash becomes blank.
    void EraseAll();
    // The chip restarted: the conversation starts again at the first contact's rate.
    void Restart() { ResetConversation(); }

    // What the run left behind.
    const std::vector<uint8_t>& Flash() const { return m_flash; }
    uint32_t FlashBase() const { return m_flashBase; }
    const std::map<uint8_t, std::vector<uint8_t>>& Modules() const { return m_modules; }
    const std::vector<int>& ErasedBlocks() const { return m_erased; }
    bool WriteEnded() const { return m_writeEnded; }
    // How many host bytes had come when a configured fault answered; -1 before one did.
    int64_t BytesSeenAtFault() const { return m_bytesAtFault; }

  private:
    enum class Frame { None, BitRate, Select, Module, Erase, Write };

    void OnByte(uint8_t byte, std::vector<TargetOutput>& out);
    void OnCommand(uint8_t command, std::vector<TargetOutput>& out);
    void OnFrameDone(std::vector<TargetOutput>& out);
    void OnBitRateFrame(std::vector<TargetOutput>& out);
    void OnSelectFrame(std::vector<TargetOutput>& out);
    void OnModuleFrame(std::vector<TargetOutput>& out);
    void OnEraseFrame(std::vector<TargetOutput>& out);
    void OnWriteFrame(std::vector<TargetOutput>& out);
    void StartFrame(Frame kind, uint8_t command, size_t expected, Stage stage);
    // Answers at a stage, unless a fault for it says otherwise.
    // True when the normal answer went out (perhaps late).
    bool Answer(Stage stage, int index, uint8_t command, std::vector<uint8_t> answer, bool isData,
                std::vector<TargetOutput>& out);
    bool Ack(Stage stage, int index, uint8_t command, std::vector<TargetOutput>& out);
    void Fail(uint8_t command, uint8_t code, std::vector<TargetOutput>& out);
    const Fault* FindFault(Stage stage, int index) const;
    std::vector<uint8_t> DataReply(uint8_t command, const std::vector<uint8_t>& data,
                                   bool twoByteLength) const;
    std::vector<uint8_t> DeviceData() const;
    std::vector<uint8_t> EraseBlockData() const;
    void ResetConversation();

    KernelTargetConfig m_config;
    std::vector<uint8_t> m_flash;
    uint32_t m_flashBase = 0;
    int32_t m_bitRate = 9600;
    bool m_awaitConfirm = false, m_rateSet = false, m_devicesListed = false;
    bool m_mainKernel = false, m_eraseModule = false, m_writeModule = false;
    bool m_eraseEnded = false, m_writeEnded = false;
    Frame m_frame = Frame::None;
    uint8_t m_frameCommand = 0;
    Stage m_frameStage = Stage::BitRate;
    std::vector<uint8_t> m_frameBytes;
    size_t m_frameExpected = 0;
    int m_writeIndex = 0;
    std::chrono::steady_clock::time_point m_discardUntil{};
    std::map<uint8_t, std::vector<uint8_t>> m_modules;
    std::vector<int> m_erased;
    int64_t m_bytesSeen = 0;
    int64_t m_bytesAtFault = -1;
};
