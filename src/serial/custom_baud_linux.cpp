// Kept apart: the kernel's termios2 header clashes with the C library's <termios.h>.
#include <asm/ioctls.h>
#include <asm/termbits.h>

#include <cstdlib>

#include "custom_baud.h"

extern "C" int ioctl(int fd, unsigned long request, ...);

bool SetCustomBitRate(int fd, int32_t bitRate) {
    if (bitRate <= 0) return false;
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0) return false;
    t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    t.c_ospeed = t.c_ispeed = static_cast<speed_t>(bitRate);
    if (ioctl(fd, TCSETS2, &t) != 0) return false;
    struct termios2 back {};
    if (ioctl(fd, TCGETS2, &back) != 0) return false;
    // A UART divisor rounds; a rate more than 3 % off is a refusal.
    long off = std::labs(static_cast<long>(back.c_ospeed) - bitRate);
    return off * 100 <= 3L * bitRate;
}
