// What the pty loop talks to: one side of the target's conversation. The loop hands
// it the host's bytes and modem-line changes and sends back what it answers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct TargetOutput {
    std::vector<uint8_t> bytes;
    int delayMs = 0;      // sent this long after the host byte that caused it
    bool hangUp = false;  // the line goes away instead
};

class TargetSide {
public:
    virtual ~TargetSide() = default;
    virtual void OnHostBytes(const uint8_t* data, size_t count, std::vector<TargetOutput>& out) = 0;
    // DTR/RTS as the host left them, with the number of host bytes seen before the change.
    virtual void OnModemLines(bool dtr, bool rts, uint64_t hostBytesSoFar,
                              std::vector<TargetOutput>& out) {
        (void)dtr, (void)rts, (void)hostBytesSoFar, (void)out;
    }
    // The line's current bit rate, for paced mode.
    virtual int32_t BitRate() const = 0;
};
