// CSerialPort on termios. The port is opened non-blocking so that read time limits
// are waited with poll() for the time left, never with one driver call per byte.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "custom_baud.h"
#include "line_settings.h"
#include "serial_port.h"

namespace {

using Clock = std::chrono::steady_clock;

// A full send queue drains at line speed; wait no longer than the longest reply limit.
constexpr int kWriteDrainLimitMs = 10000;

void MakeRaw(termios& t) {
    t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXANY);
    t.c_oflag &= ~OPOST;
    t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
}

void ApplyFraming(const LineSettings& s, termios& t) {
    if (s.parity) {
        t.c_cflag &= ~(PARENB | PARODD | CMSPAR);
        t.c_iflag &= ~INPCK;
        switch (*s.parity) {
            case Parity::None: break;
            case Parity::Even: t.c_cflag |= PARENB; break;
            case Parity::Odd: t.c_cflag |= PARENB | PARODD; break;
            case Parity::Mark: t.c_cflag |= PARENB | CMSPAR | PARODD; break;
            case Parity::Space: t.c_cflag |= PARENB | CMSPAR; break;
        }
        if (*s.parity != Parity::None) t.c_iflag |= INPCK;
    }
    if (s.dataBits) {
        static const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
        t.c_cflag = (t.c_cflag & ~CSIZE) | sizes[*s.dataBits - 5];
    }
    if (s.stopBits) t.c_cflag = *s.stopBits == 2 ? (t.c_cflag | CSTOPB) : (t.c_cflag & ~CSTOPB);
    if (s.xonXoff) t.c_iflag = *s.xonXoff ? (t.c_iflag | IXON | IXOFF) : (t.c_iflag & ~(IXON | IXOFF));
    if (s.outCts || s.rts) {
        bool rtsHandshake = s.rts && *s.rts == LineControl::Handshake;
        bool cts = (s.outCts && *s.outCts) || rtsHandshake;
        t.c_cflag = cts ? (t.c_cflag | CRTSCTS) : (t.c_cflag & ~CRTSCTS);
    }
}

// glibc's cfsetspeed takes plain numbers for the rates it knows.
bool IsStandardRate(int32_t bitRate) {
    termios probe{};
    return cfsetspeed(&probe, static_cast<speed_t>(bitRate)) == 0;
}

int RemainingMs(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
    if (left.count() <= 0) return 0;
    return static_cast<int>((left.count() + 999) / 1000);
}

}  // namespace

bool CSerialPort::Open(const char* portName) {
    Close();
    if (!portName) return false;
    int fd = ::open(portName, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    // TIOCEXCL keeps other users out but not root; the lock keeps out every opener that asks.
    ioctl(fd, TIOCEXCL);
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    tcflush(fd, TCIFLUSH);
    m_handle = fd;
    m_readTimeoutMs = 0;
    return true;
}

void CSerialPort::Close() {
    if (m_handle < 0) return;
    // The exclusive flag outlives us while another descriptor keeps the tty open.
    ioctl(m_handle, TIOCNXCL);
    ::close(m_handle);
    m_handle = -1;
}

bool CSerialPort::SetLineSettings(const char* settings) {
    LineSettings s;
    termios t{};
    if (!IsOpen() || !ParseLineSettings(settings, &s) || tcgetattr(m_handle, &t) != 0) return false;
    MakeRaw(t);
    ApplyFraming(s, t);
    bool custom = s.baud && !IsStandardRate(*s.baud);
    if (s.baud && !custom) cfsetspeed(&t, static_cast<speed_t>(*s.baud));
    if (tcsetattr(m_handle, TCSANOW, &t) != 0) return false;
    if (custom && !SetCustomBitRate(m_handle, *s.baud)) return false;
    if (s.dtr && !ChangeModemLine(TIOCM_DTR, *s.dtr != LineControl::Off)) return false;
    if (s.rts && *s.rts != LineControl::Handshake &&
        !ChangeModemLine(TIOCM_RTS, *s.rts == LineControl::On))
        return false;
    return true;
}

bool CSerialPort::SetBaudRate(int32_t bitRate) {
    termios t{};
    if (!IsOpen() || bitRate <= 0 || tcgetattr(m_handle, &t) != 0) return false;
    if (!IsStandardRate(bitRate)) return SetCustomBitRate(m_handle, bitRate);
    cfsetspeed(&t, static_cast<speed_t>(bitRate));
    if (tcsetattr(m_handle, TCSANOW, &t) != 0) return false;
    termios back{};
    return tcgetattr(m_handle, &back) == 0 && cfgetospeed(&back) == cfgetospeed(&t);
}

// Linux queues have a fixed size; an open port is all that is needed.
bool CSerialPort::SetBufferSizes(uint32_t, uint32_t) { return IsOpen(); }

bool CSerialPort::SetReadTimeout(int32_t milliseconds) {
    if (!IsOpen() || milliseconds < 0) return false;
    m_readTimeoutMs = milliseconds;
    return true;
}

bool CSerialPort::PurgeInput() { return IsOpen() && tcflush(m_handle, TCIFLUSH) == 0; }

bool CSerialPort::SetDtr() { return ChangeModemLine(TIOCM_DTR, true); }
bool CSerialPort::ClearDtr() { return ChangeModemLine(TIOCM_DTR, false); }
bool CSerialPort::SetRts() { return ChangeModemLine(TIOCM_RTS, true); }
bool CSerialPort::ClearRts() { return ChangeModemLine(TIOCM_RTS, false); }

bool CSerialPort::ChangeModemLine(int line, bool assert) {
    termios t{};
    if (!IsOpen() || tcgetattr(m_handle, &t) != 0) return false;
    if (ioctl(m_handle, assert ? TIOCMBIS : TIOCMBIC, &line) == 0) return true;
    // A line without modem lines (a pty) is deasserted by nature, and can never be asserted.
    return !assert && (errno == ENOTTY || errno == EINVAL);
}

bool CSerialPort::WriteByte(int32_t value) {
    uint8_t byte = static_cast<uint8_t>(value & 0xFF);
    return Write(&byte, 1);
}

bool CSerialPort::Write(const uint8_t* data, size_t count) {
    if (!IsOpen()) return false;
    auto deadline = Clock::now() + std::chrono::milliseconds(kWriteDrainLimitMs);
    while (count > 0) {
        ssize_t n = ::write(m_handle, data, count);
        if (n > 0) {
            data += n;
            count -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) return false;
        pollfd p{m_handle, POLLOUT, 0};
        int left = RemainingMs(deadline);
        if (left == 0 || (poll(&p, 1, left) < 0 && errno != EINTR)) return false;
        if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) return false;
    }
    return true;
}

bool CSerialPort::Read(void* buffer, uint32_t count, uint32_t* received) {
    if (!IsOpen() || (!buffer && count > 0)) return false;
    auto* out = static_cast<uint8_t*>(buffer);
    uint32_t got = 0;
    auto deadline = Clock::now() + std::chrono::milliseconds(m_readTimeoutMs);
    bool ok = true;
    while (got < count) {
        ssize_t n = ::read(m_handle, out + got, count - got);
        if (n > 0) {
            got += static_cast<uint32_t>(n);
            continue;
        }
        if (n == 0) {  // hang-up: the line has gone away
            ok = false;
            break;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN) {
            ok = false;
            break;
        }
        int left = RemainingMs(deadline);
        if (left == 0) break;
        pollfd p{m_handle, POLLIN, 0};
        if (poll(&p, 1, left) < 0 && errno != EINTR) {
            ok = false;
            break;
        }
    }
    if (received) *received = got;
    return ok;
}

bool CSerialPort::ReadByte(uint8_t* value) {
    uint32_t got = 0;
    return Read(value, 1, &got) && got == 1;
}
