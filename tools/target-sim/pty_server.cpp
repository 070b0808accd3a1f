#include "pty_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>

#include <cerrno>
#include <cstdlib>

#include "modem_event.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kBitsPerByte = 11;  // start bit, 8 data bits, 2 stop bits

bool WriteAll(int fd, const uint8_t* data, size_t count) {
    while (count > 0) {
        ssize_t n = ::write(fd, data, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

PtyServer::PtyServer(std::unique_ptr<TargetSide> target, bool paced)
    : m_target(std::move(target)), m_paced(paced) {
    if (pipe2(m_wake, O_CLOEXEC) != 0) return;
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) return;
    const char* name = (grantpt(master) == 0 && unlockpt(master) == 0) ? ptsname(master) : nullptr;
    int slave = name ? ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
    if (slave < 0) {
        ::close(master);
        return;
    }
    // Raw from the start, so nothing is echoed or translated before the host sets the line up.
    termios t{};
    if (tcgetattr(slave, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(slave, TCSANOW, &t);
    }
    m_master = master;
    m_slaveKeeper = slave;
    m_slavePath = name;
}

PtyServer::~PtyServer() {
    Stop();
    for (int fd : {m_master, m_slaveKeeper, m_wake[0], m_wake[1], m_modemListener})
        if (fd >= 0) ::close(fd);
    if (!m_modemPath.empty()) ::unlink(m_modemPath.c_str());
}

bool PtyServer::ListenForModemChanges(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    ::unlink(path.c_str());
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd, 4) != 0) {
        if (fd >= 0) ::close(fd);
        return false;
    }
    m_modemListener = fd;
    m_modemPath = path;
    return true;
}

std::vector<uint64_t> PtyServer::ReportedWriteCounts() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_reportedWrites;
}

// One change from the shim. The host wrote its earlier bytes before it changed the
// line, so those are taken first; the shim waits for the answer byte.
void PtyServer::TakeModemChange() {
    int conn = ::accept4(m_modemListener, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn < 0) return;
    ModemEvent event{};
    if (::recv(conn, &event, sizeof event, 0) == static_cast<ssize_t>(sizeof event)) {
        uint8_t buffer[4096];
        pollfd p{m_master, POLLIN, 0};
        while (m_master >= 0 && poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
            ssize_t got = ::read(m_master, buffer, sizeof buffer);
            if (got <= 0) break;
            ReadHostBytes(buffer, static_cast<size_t>(got));
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_reportedWrites.push_back(event.bytesWritten);
        std::vector<TargetOutput> outputs;
        m_target->OnModemLines(event.dtr != 0, event.rts != 0, m_hostBytes.size(), outputs);
        Queue(outputs);
    }
    char ack = 1;
    (void)!::send(conn, &ack, 1, MSG_NOSIGNAL);
    ::close(conn);
}

void PtyServer::ReadHostBytes(const uint8_t* data, size_t count) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Pace(count);
    m_hostBytes.insert(m_hostBytes.end(), data, data + count);
    std::vector<TargetOutput> outputs;
    m_target->OnHostBytes(data, count, outputs);
    Queue(outputs);
}

void PtyServer::Start() {
    m_thread = std::thread([this] { Serve(); });
}

void PtyServer::Stop() {
    if (m_wake[1] >= 0) {
        char stop = 1;
        (void)!::write(m_wake[1], &stop, 1);
    }
    if (m_thread.joinable()) m_thread.join();
}

std::vector<uint8_t> PtyServer::HostBytes() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_hostBytes;
}

uint64_t PtyServer::TargetBytesSent() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_targetBytes;
}

bool PtyServer::LineGone() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lineGone;
}

void PtyServer::NotifyModemLines(bool dtr, bool rts) {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<TargetOutput> outputs;
    m_target->OnModemLines(dtr, rts, m_hostBytes.size(), outputs);
    Queue(outputs);
}

void PtyServer::Queue(std::vector<TargetOutput>& outputs) {
    auto now = Clock::now();
    for (TargetOutput& o : outputs) {
        auto due = now + std::chrono::milliseconds(o.delayMs);
        // Answers leave in the order they were made.
        if (!m_pending.empty() && due < m_pending.back().due) due = m_pending.back().due;
        m_pending.push_back({due, std::move(o)});
    }
}

int PtyServer::MsToNextDue() const {
    if (m_pending.empty()) return -1;
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(m_pending.front().due - Clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count()) + 1;
}

void PtyServer::Pace(size_t byteCount) {
    if (!m_paced || byteCount == 0) return;
    int32_t rate = m_target->BitRate();
    if (rate <= 0) return;
    std::this_thread::sleep_for(
        std::chrono::microseconds(byteCount * kBitsPerByte * 1000000 / rate));
}

void PtyServer::HangUp() {
    ::close(m_master);
    ::close(m_slaveKeeper);
    m_master = m_slaveKeeper = -1;
    m_lineGone = true;
    m_pending.clear();
}

void PtyServer::SendDue() {
    while (!m_pending.empty() && m_pending.front().due <= Clock::now() && m_master >= 0) {
        TargetOutput out = std::move(m_pending.front().output);
        m_pending.pop_front();
        if (out.hangUp) return HangUp();
        Pace(out.bytes.size());
        if (!WriteAll(m_master, out.bytes.data(), out.bytes.size())) return HangUp();
        m_targetBytes += out.bytes.size();
    }
}

void PtyServer::Serve() {
    uint8_t buffer[4096];
    for (;;) {
        int timeout;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            SendDue();
            timeout = MsToNextDue();
        }
        pollfd fds[3] = {{m_wake[0], POLLIN, 0}, {m_modemListener, POLLIN, 0}, {m_master, POLLIN, 0}};
        int n = poll(fds, m_master >= 0 ? 3 : 2, timeout);
        if (n < 0 && errno != EINTR) return;
        if (fds[0].revents & POLLIN) {
            char drain;
            (void)!::read(m_wake[0], &drain, 1);
            return;
        }
        if (fds[1].revents & POLLIN) TakeModemChange();
        if (m_master < 0 || !(fds[2].revents & POLLIN)) continue;
        ssize_t got = ::read(m_master, buffer, sizeof buffer);
        if (got > 0) ReadHostBytes(buffer, static_cast<size_t>(got));
    }
}
