// Bit rates that have no B-constant, through the kernel's termios2 interface.
#pragma once

#include <cstdint>

// True when the driver runs the line at `bitRate` (within the rounding a UART divisor allows).
bool SetCustomBitRate(int fd, int32_t bitRate);
