// CSerialPort on termios. The port is opened non-blocking so that read time limits
// are waited with poll() for the time left, never with one driver call per byte.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "custom_baud.h"
#include "line_settings.h"
#include "port_lock.h"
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
            case Parity::None:
                break;
            case Parity::Even:
                t.c_cflag |= PARENB;
                break;
            case Parity::Odd:
                t.c_cflag |= PARENB | PARODD;
                break;
            case Parity::Mark:
                t.c_cflag |= PARENB | CMSPAR | PARODD;
                break;
            case Parity::Space:
                t.c_cflag |= PARENB | CMSPAR;
                break;
        }
        if (*s.parity != Parity::None) t.c_iflag |= INPCK;
    }
    if (s.dataBits) {
        static const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
        t.c_cflag = (t.c_cflag & ~CSIZE) | sizes[*s.dataBits - 5];
    }
    if (s.stopBits) t.c_cflag = *s.stopBits == 2 ? (t.c_cflag | CSTOPB) : (t.c_cflag & ~CSTOPB);
    if (s.xonXoff)
        t.c_iflag = *s.xonXoff ? (t.c_iflag | IXON | IXOFF) : (t.c_iflag & ~(IXON | IXOFF));
    if (s.outCts || s.rts) {
        bool rtsHandshake = s.rts && *s.rts == LineControl::Handshake;
        bool cts = (s.outCts && *s.outCts) || rtsHandshake;
        t.c_cflag = cts ? (t.c_cflag | CRTSCTS) : (t.c_cflag & ~CRTSCTS);
    }
}

struct StandardRate {
    int32_t bitRate;
    speed_t code;
};

// Only bit rates are looked up: the C library's speed codes (B9600 is 13) are no rates.
constexpr StandardRate kStandardRates[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

// The speed code of a standard rate, or B0 for a rate that needs the custom path.
speed_t StandardRateCode(int32_t bitRate) {
    for (const StandardRate& r : kStandardRates)
        if (r.bitRate == bitRate) return r.code;
    return B0;
}

void DropModemLines(int fd) {
    int lines = TIOCM_DTR | TIOCM_RTS;
    ioctl(fd, TIOCMBIC, &lines);  // a line without modem lines has nothing to drop
}

int RemainingMs(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
    if (left.count() <= 0) return 0;
    return static_cast<int>((left.count() + 999) / 1000);
}

// Every open of a tty raises DTR and RTS, so a second run that opened first and found
// the port taken would already have reset the first run's printer: our runs' lock, and
// any other program's lock on the device, are looked at before the open. Where no lock
// can be had, the holders of the lock file still count, and the reason is kept for -v.
struct OpenGuard {
    bool refused = false;
    int lockFd = -1;
    std::string note;  // why the port is opened without our lock
};

OpenGuard GuardBeforeOpening(const char* portName, const struct stat& named) {
    OpenGuard guard;
    PortLockResult lock = TakePortLock(named.st_rdev);
    guard.lockFd = lock.fd;
    std::vector<LockHolder> holders;
    bool known = FlockHolders(named.st_dev, named.st_ino, &holders);
    if (lock.fd < 0) {
        std::vector<LockHolder> lockHolders = PortLockHolders(named.st_rdev);
        holders.insert(holders.end(), lockHolders.begin(), lockHolders.end());
        guard.note = std::string("no run lock on ") + portName + ": " + lock.note +
                     (known ? "; no program holds the port, so it is opened without the lock"
                            : "; /proc/locks cannot be read, so the port is opened unguarded");
    }
    guard.refused = lock.held || !holders.empty();
    return guard;
}

}  // namespace

bool CSerialPort::FailOpen(int error) {
    if (m_portLock >= 0) ::close(m_portLock);
    m_portLock = -1;
    m_openError = error;
    return false;
}

bool CSerialPort::Open(const char* portName) {
    Close();
    m_openError = 0;
    m_lockNote.clear();
    if (!portName) return FailOpen(ENOENT);
    struct stat named {};
    if (::stat(portName, &named) != 0) return FailOpen(errno);
    if (S_ISCHR(named.st_mode)) {
        OpenGuard guard = GuardBeforeOpening(portName, named);
        m_portLock = guard.lockFd;
        if (guard.refused) return FailOpen(EBUSY);
        m_lockNote = guard.note;
    }
    // The lock is the device's the name led to a moment ago. Not checked again on the
    // open descriptor: device wrappers (umockdev) show the node and the descriptor with
    // different numbers, and a node renamed in between is no case worth refusing for.
    int fd = ::open(portName, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return FailOpen(errno);
    // Other programs that lock the device itself. Taken before TIOCEXCL, so that a port
    // we may not have leaves with its exclusive flag as it was.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return FailOpen(EBUSY);
    }
    // TIOCEXCL keeps later openers out, except root.
    ioctl(fd, TIOCEXCL);
    // The open raised DTR and RTS; with the printer's reset wiring that is a reset pulse,
    // so they are dropped first.
    DropModemLines(fd);
    tcflush(fd, TCIFLUSH);
    m_handle = fd;
    m_readTimeoutMs = 0;
    return true;
}

void CSerialPort::Close() {
    if (m_handle < 0) return;
    // Nothing queued may reach the printer after the run, and close() would wait for it.
    tcflush(m_handle, TCOFLUSH);
    // The exclusive flag outlives us while another descriptor keeps the tty open.
    ioctl(m_handle, TIOCNXCL);
    ::close(m_handle);
    m_handle = -1;
    // Released last: the next run may open the port only once this one has let it go.
    // The file stays; removing it would let two runs lock two different files.
    if (m_portLock >= 0) ::close(m_portLock);
    m_portLock = -1;
}

bool CSerialPort::SetLineSettings(const char* settings) {
    LineSettings s;
    termios t{};
    if (!IsOpen() || !ParseLineSettings(settings, &s) || tcgetattr(m_handle, &t) != 0) return false;
    MakeRaw(t);
    ApplyFraming(s, t);
    speed_t code = s.baud ? StandardRateCode(*s.baud) : B0;
    bool custom = s.baud && code == B0;
    if (s.baud && !custom) cfsetspeed(&t, code);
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
    speed_t code = StandardRateCode(bitRate);
    if (code == B0) return SetCustomBitRate(m_handle, bitRate);
    cfsetspeed(&t, code);
    if (tcsetattr(m_handle, TCSANOW, &t) != 0) return false;
    termios back{};
    return tcgetattr(m_handle, &back) == 0 && cfgetospeed(&back) == cfgetospeed(&t);
}

// Linux queues have a fixed size; an open port is all that is needed.
bool CSerialPort::SetBufferSizes(uint32_t, uint32_t) {
    return IsOpen();
}

bool CSerialPort::SetReadTimeout(int32_t milliseconds) {
    if (!IsOpen() || milliseconds < 0) return false;
    m_readTimeoutMs = milliseconds;
    return true;
}

bool CSerialPort::PurgeInput() {
    return IsOpen() && tcflush(m_handle, TCIFLUSH) == 0;
}

bool CSerialPort::DiscardOutput() {
    return IsOpen() && tcflush(m_handle, TCOFLUSH) == 0;
}

bool CSerialPort::WaitUntilSent(int32_t limitMs) {
    if (!IsOpen()) return false;
    auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
    for (;;) {
        int queued = 0;
        // A driver that cannot tell its queue (a pty) counts as sent.
        if (ioctl(m_handle, TIOCOUTQ, &queued) != 0 || queued <= 0) return true;
        if (Clock::now() >= deadline) return false;
        // Shorter than a byte at 9600 bit/s, long enough not to spin.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

bool CSerialPort::SetDtr() {
    return ChangeModemLine(TIOCM_DTR, true);
}
bool CSerialPort::ClearDtr() {
    return ChangeModemLine(TIOCM_DTR, false);
}
bool CSerialPort::SetRts() {
    return ChangeModemLine(TIOCM_RTS, true);
}
bool CSerialPort::ClearRts() {
    return ChangeModemLine(TIOCM_RTS, false);
}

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
