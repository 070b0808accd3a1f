/*
 * Plays the device end of a serial line: one loop reads what the host writes to a pseudo-terminal,
 * passes it to the target and sends the target's answers when they are due. Host bytes go from the
 * master into m_sendQueue, then, as the line carries them, into m_hostBytes and the target;
 * answers go through Queue() into m_pending and leave in SendDue(). m_mutex guards these queues
 * and the counters against callers on other threads; it is not recursive, so helpers that lock it
 * must be called without it. A byte in the m_wake pipe ends the loop.
 */
#include "pty_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "modem_event.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kBitsPerByte = 11;  // start bit, 8 data bits, 2 stop bits
// A UART driver's send queue; the host's writes wait while it is full (paced mode).
constexpr size_t kSendQueueBytes = 4096;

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

// Each early return leaves m_slavePath empty, which is how callers learn of the failure; the path
// is set last. Descriptors already stored in members are closed by the destructor.
PtyServer::PtyServer(std::unique_ptr<TargetSide> target, bool paced, int turnaroundMs)
    : m_target(std::move(target)), m_paced(paced), m_turnaroundMs(paced ? turnaroundMs : 0) {
    if (pipe2(m_wake, O_CLOEXEC) != 0) return;
    // Non-blocking: a modem change may have taken what a poll announced.
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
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
    // Packet mode: the master hears of the host's flushes, and drops the queue with them.
    int on = 1;
    // Reads of the master then begin with a control byte, which ReadMaster() tests and takes off.
    ioctl(master, TIOCPKT, &on);
    m_master = master;
    m_slaveKeeper = slave;
    m_slavePath = name;
}

PtyServer::~PtyServer() {
    // The loop's thread has to be gone before its descriptors are closed.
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
    // SOCK_SEQPACKET keeps message borders, so one recv() in TakeModemChange() gets one whole
    // ModemEvent. A socket file left from an earlier run would make bind() fail, hence the
    // unlink().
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
        pollfd p{m_master, POLLIN, 0};
        // Unlike TakeWaitingHostBytes() this ignores the queue limit, as the bytes written before
        // the change have to reach the target first.
        while (m_master >= 0 && poll(&p, 1, 0) > 0 && (p.revents & POLLIN) && ReadMaster()) {
        }
        // Passes the bytes on at once even in paced mode, so that m_hostBytes.size() below marks
        // the place of the change in the host's stream. It locks m_mutex itself, which is why the
        // lock is taken only afterwards.
        CarryHostBytes(true);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_reportedWrites.push_back(event.bytesWritten);
        std::vector<TargetOutput> outputs;
        m_target->OnModemLines(event.dtr != 0, event.rts != 0, m_hostBytes.size(), outputs);
        Queue(outputs);
    }
    // Sent even when the message had the wrong size, so the shim is not left waiting.
    char ack = 1;
    (void)!::send(conn, &ack, 1, MSG_NOSIGNAL);
    ::close(conn);
}

void PtyServer::TakeWaitingHostBytes() {
    pollfd p{m_master, POLLIN, 0};
    auto room = [this] {
        std::lock_guard<std::mutex> lock(m_mutex);
        return !m_paced || m_sendQueue.size() < kSendQueueBytes;
    };
    // The limit is tested before each read, not within it: with 4095 bytes queued there is still
    // room, and one read may add up to 4096 more.
    while (m_master >= 0 && room() && poll(&p, 1, 0) > 0 && (p.revents & POLLIN) && ReadMaster()) {
    }
}

// Also false when the non-blocking read finds nothing, which ends the callers' draining loops. A
// control packet returns true although it brings no data.
bool PtyServer::ReadMaster() {
    uint8_t buffer[kSendQueueBytes + 1];
    ssize_t got = ::read(m_master, buffer, sizeof buffer);
    if (got <= 0) return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (buffer[0] != TIOCPKT_DATA) {
        if (buffer[0] & TIOCPKT_FLUSHWRITE) m_sendQueue.clear();
        return true;
    }
    auto now = Clock::now();
    // Done once: the path is cleared even if the file could not be opened. The time is that of
    // arrival in the queue, before the target gets the byte.
    if (!m_firstBytePath.empty()) {
        long long ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count();
        if (FILE* f = std::fopen(m_firstBytePath.c_str(), "w")) {
            std::fprintf(f, "%lld\n", ns);
            std::fclose(f);
        }
        m_firstBytePath.clear();
    }
    if (m_sendQueue.empty() && m_lineFreeAt < now) m_lineFreeAt = now;  // the line was idle
    m_sendQueue.insert(m_sendQueue.end(), buffer + 1, buffer + got);
    return true;
}

void PtyServer::CarryHostBytes(bool all) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_paced || all) {
        std::vector<uint8_t> bytes(m_sendQueue.begin(), m_sendQueue.end());
        m_sendQueue.clear();
        if (!bytes.empty()) ReadHostBytes(bytes.data(), bytes.size());
        return;
    }
    // Byte by byte: the bit rate may change with any of them.
    auto now = Clock::now();
    // At 9600 bit/s a byte takes 1145 us: a loop that wakes 3000 us after m_lineFreeAt carries two
    // bytes and leaves the third until 3435 us. Advancing by byte times, not to now, keeps a late
    // wake-up from slowing the line.
    while (!m_sendQueue.empty() && m_lineFreeAt + ByteTime() <= now) {
        m_lineFreeAt += ByteTime();
        m_lineSeconds += std::chrono::duration<double>(ByteTime()).count();
        uint8_t byte = m_sendQueue.front();
        m_sendQueue.pop_front();
        // Comes after the byte's time is charged, because the target may change its bit rate on
        // this byte.
        ReadHostBytes(&byte, 1);
    }
}

// Called with the loop held.
void PtyServer::ReadHostBytes(const uint8_t* data, size_t count) {
    m_hostBytes.insert(m_hostBytes.end(), data, data + count);
    std::vector<TargetOutput> outputs;
    m_target->OnHostBytes(data, count, outputs);
    Queue(outputs);
}

void PtyServer::Start() {
    // Starting again without Stop() would assign to a joinable thread, which terminates the
    // program.
    m_thread = std::thread([this] { Serve(); });
}

void PtyServer::Stop() {
    // The byte stays in the pipe when no loop is running, and then ends the next Serve() in its
    // first round.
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

double PtyServer::LineSeconds() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lineSeconds;
}

uint64_t PtyServer::Answers() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_answers;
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

// Called with the loop held. Due times never decrease along m_pending, so SendDue() and
// TimeToNextEvent() need only look at the front: after an answer delayed by 50 ms, one made at the
// same moment without delay also waits the 50 ms.
void PtyServer::Queue(std::vector<TargetOutput>& outputs) {
    auto now = Clock::now();
    for (TargetOutput& o : outputs) {
        auto due = now + std::chrono::milliseconds(o.delayMs + m_turnaroundMs);
        ++m_answers;
        // Answers leave in the order they were made.
        if (!m_pending.empty() && due < m_pending.back().due) due = m_pending.back().due;
        m_pending.push_back({due, std::move(o)});
    }
}

std::chrono::microseconds PtyServer::ByteTime() const {
    int32_t rate = m_target->BitRate();
    // 11 bits at 115200 bit/s give 95 us, rounded down. A rate of 0 or less gives 0, so bytes take
    // no time.
    return std::chrono::microseconds(rate > 0 ? kBitsPerByte * 1000000 / rate : 0);
}

// Until the next answer is due or the line has carried the next queued byte; -1: none.
std::chrono::microseconds PtyServer::TimeToNextEvent() const {
    std::chrono::microseconds next(-1);
    auto now = Clock::now();
    auto consider = [&](Clock::time_point at) {
        auto left = std::chrono::duration_cast<std::chrono::microseconds>(at - now);
        // Overdue counts as 0, since a negative result means that nothing is waiting.
        if (left.count() < 0) left = std::chrono::microseconds(0);
        if (next.count() < 0 || left < next) next = left;
    };
    if (!m_pending.empty()) consider(m_pending.front().due);
    if (m_paced && !m_sendQueue.empty()) consider(m_lineFreeAt + ByteTime());
    return next;
}

// SendDue() runs with m_mutex held, so Inspect() and the locking getters wait through this sleep.
// Ten bytes at 9600 bit/s take 11450 us.
void PtyServer::Pace(size_t byteCount) {
    if (!m_paced || byteCount == 0) return;
    auto took = ByteTime() * static_cast<int64_t>(byteCount);
    m_lineSeconds += std::chrono::duration<double>(took).count();
    std::this_thread::sleep_for(took);
}

void PtyServer::HangUp() {
    ::close(m_master);
    ::close(m_slaveKeeper);
    // With m_master at -1 the loop polls only the stop pipe and the modem socket, and runs on
    // until Stop().
    m_master = m_slaveKeeper = -1;
    m_lineGone = true;
    m_pending.clear();
    m_sendQueue.clear();
}

void PtyServer::SendDue() {
    while (!m_pending.empty() && m_pending.front().due <= Clock::now() && m_master >= 0) {
        // Taken out of the queue first, because HangUp() clears m_pending.
        TargetOutput out = std::move(m_pending.front().output);
        m_pending.pop_front();
        if (out.hangUp) return HangUp();
        Pace(out.bytes.size());
        if (!WriteAll(m_master, out.bytes.data(), out.bytes.size())) return HangUp();
        m_targetBytes += out.bytes.size();
    }
}

void PtyServer::Serve() {
    // The line's byte times are ~100 us; the default 50 us of timer slack per wake-up
    // would add to every answer the target gives.
    prctl(PR_SET_TIMERSLACK, 1UL);
    for (;;) {
        // A flush the host made while this thread was away drops the queue before the
        // line catches up on the time it missed.
        TakeWaitingHostBytes();
        CarryHostBytes(false);
        std::chrono::microseconds wait;
        bool room;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            SendDue();
            wait = TimeToNextEvent();
            room = !m_paced || m_sendQueue.size() < kSendQueueBytes;
        }
        // While the queue is full the master is not polled for input, so the host's writes back up
        // in the pseudo-terminal. A listener of -1 is skipped by ppoll().
        pollfd fds[3] = {{m_wake[0], POLLIN, 0},
                         {m_modemListener, POLLIN, 0},
                         {m_master, static_cast<short>(room ? POLLIN : 0), 0}};
        timespec timeout{wait.count() / 1000000, (wait.count() % 1000000) * 1000};
        int n = ppoll(fds, m_master >= 0 ? 3 : 2, wait.count() < 0 ? nullptr : &timeout, nullptr);
        // An interrupted wait falls through with no events set; the next round then finds the byte
        // that Stop() wrote.
        if (n < 0 && errno != EINTR) return;
        if (fds[0].revents & POLLIN) {
            char drain;
            (void)!::read(m_wake[0], &drain, 1);
            return;
        }
        if (fds[1].revents & POLLIN) TakeModemChange();
        if (m_master >= 0 && (fds[2].revents & POLLIN)) ReadMaster();
    }
}
