// The line behind the fuzz build's CSerialPort: the target's replies come from the
// fuzz input, every time limit passes at once, and what the host sends is kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct FuzzLine {
    std::vector<uint8_t> replies;  // read in order by reads that wait
    size_t replyAt = 0;
    // One bit per read that does not wait: set, the next reply byte has already arrived.
    std::vector<uint8_t> pollBits;
    size_t pollAt = 0;
    bool hangUpAtEnd = false;  // once the replies are used up the line is gone
    std::vector<uint8_t> written;
    bool open = false;
    int opens = 0;

    // Input: flags (bit 0: hang-up at the end), n, n bytes of poll bits, the replies.
    void Load(const uint8_t* data, size_t size);
    bool Gone() const { return hangUpAtEnd && replyAt >= replies.size(); }
};

FuzzLine& TheFuzzLine();
