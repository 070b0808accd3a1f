// The chip as a whole: its modem-line reset wiring, the on-chip boot program (bit-rate
// synchronisation, flash erase, echoed micro-kernel transfer) and the kernel that
// answers the command protocol afterwards (the resident kernel, or the micro-kernel).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kernel_target.h"

// How the boot program misbehaves on demand; the defaults are a healthy chip.
struct BootFaults {
    int syncAfter = 8;                // 0x00 bytes it needs before it answers
    std::optional<uint8_t> syncReply = 0x00;  // nullopt: never answers
    std::optional<uint8_t> startReply = 0xAA; // after 0x55; 0xFF: erase failed
    int echoWrongAt = -1;             // transfer byte (size bytes count) echoed wrongly
    uint8_t echoWrongValue = 0;
    int echoStopAt = -1;              // from this transfer byte on, nothing is echoed
    int echoDelayMs = 0;              // every echo this late
    std::optional<uint8_t> finalReply = 0xAA; // after the transfer; nullopt: no reply
};

struct BootTargetConfig {
    KernelTargetConfig kernel;
    BootFaults faults;
};

// A change of the modem lines as the chip saw it.
struct ModemChange {
    bool dtr, rts;
    uint64_t hostBytesBefore;  // host bytes the chip had received when it happened
    std::chrono::steady_clock::time_point at;
};

class BootTarget : public TargetSide {
public:
    explicit BootTarget(BootTargetConfig config);

    void OnHostBytes(const uint8_t* data, size_t count, std::vector<TargetOutput>& out) override;
    void OnModemLines(bool dtr, bool rts, uint64_t hostBytesSoFar,
                      std::vector<TargetOutput>& out) override;
    int32_t BitRate() const override;

    const KernelTarget& Kernel() const { return m_kernel; }
    const std::vector<ModemChange>& ModemChanges() const { return m_changes; }
    const std::vector<uint8_t>& MicroKernel() const { return m_microKernel; }
    int BootEntries() const { return m_bootEntries; }
    int UserModeStarts() const { return m_userStarts; }

private:
    // Kernel: a kernel answers the command protocol (the resident one from power-up).
    enum class State { Kernel, InReset, Sync, AwaitStart, Transfer, Dead };

    void OnBootByte(uint8_t byte, std::vector<TargetOutput>& out);
    void OnTransferByte(uint8_t byte, std::vector<TargetOutput>& out);
    void Reply(const std::optional<uint8_t>& reply, std::vector<TargetOutput>& out);

    BootFaults m_faults;
    KernelTarget m_kernel;
    State m_state = State::Kernel;
    bool m_dtr = false, m_rts = false;
    int m_syncBytes = 0;
    int m_transferIndex = 0;
    uint32_t m_transferSize = 0;
    std::vector<uint8_t> m_microKernel;
    std::vector<ModemChange> m_changes;
    int m_bootEntries = 0, m_userStarts = 0;
};

// "sync=80", "sync=none", "sync-after=3", "start=FF", "echo-wrong=POS:HEX", "echo-stop=POS",
// "echo-ms=N", "final=FF", "final=none" — for veldrane-target-sim --boot-fault.
bool ParseBootFault(const std::string& text, BootFaults* faults);
