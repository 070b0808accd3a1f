// The mode text of a serial line ("baud=9600 parity=n data=8 stop=2 ..."), parsed
// into the items it names; items it does not name stay unset and keep the port's value.
#pragma once

#include <cstdint>
#include <optional>

enum class Parity { None, Even, Odd, Mark, Space };
enum class LineControl { Off, On, Handshake, Toggle };

struct LineSettings {
    std::optional<int32_t> baud;
    std::optional<Parity> parity;
    std::optional<int> dataBits;     // 5..8
    std::optional<int> stopBits;     // 1 or 2 (1.5 is taken as 2, as for 5 data bits)
    std::optional<bool> xonXoff;
    std::optional<bool> outCts;      // sending waits for CTS
    std::optional<bool> outDsr;      // sending waits for DSR (no Linux equivalent)
    std::optional<bool> dsrSensitive;  // received bytes ignored while DSR is off (ditto)
    std::optional<LineControl> dtr;
    std::optional<LineControl> rts;
};

// False for an unknown key, a malformed pair or a value the key does not take.
bool ParseLineSettings(const char* text, LineSettings* out);
