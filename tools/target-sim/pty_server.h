// The simulated target's line: a pseudo-terminal whose master side this loop serves.
// The host opens the slave by its path. The loop records every host byte, hands it to
// the target side and sends the answers, on time; in paced mode as slowly as a real
// line at the target's bit rate. The host's bytes reach the target only as the line
// carries them: until then they are the host's send queue, and a flush of that queue
// (the host's tcflush) drops them, so what the target gets is what a real line brings.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "target_side.h"

class PtyServer {
  public:
    // Opens the pseudo-terminal; SlavePath() is empty when that failed.
    // `turnaroundMs`: in paced mode, each answer leaves this much later (a USB bridge's lag).
    PtyServer(std::unique_ptr<TargetSide> target, bool paced = false, int turnaroundMs = 0);
    ~PtyServer();
    PtyServer(const PtyServer&) = delete;
    PtyServer& operator=(const PtyServer&) = delete;

    const std::string& SlavePath() const { return m_slavePath; }

    // Serves on this thread until Stop().
    void Serve();
    // Serves on a thread of its own until Stop() or destruction.
    void Start();
    void Stop();

    // For a modem-line shim: reports a DTR/RTS change to the target side.
    void NotifyModemLines(bool dtr, bool rts);
    // Takes modem-line changes from the test shim on a unix socket at `path` (the
    // shim finds it through $VELDRANE_MODEM_EVENTS). Call before Start()/Serve().
    bool ListenForModemChanges(const std::string& path);
    // The host's byte counts the shim reported with each change, in order.
    std::vector<uint64_t> ReportedWriteCounts();

    // Writes the time the first host byte arrives (steady clock, ns, one line) to the file
    // at `path`: a benchmark's measure of when a run really began. Call before Serve().
    void ReportFirstHostByte(const std::string& path) { m_firstBytePath = path; }

    // Runs `inspect` on the target side and the host's bytes while the loop is held.
    template <class F>
    auto Inspect(F inspect) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return inspect(*m_target, m_hostBytes);
    }
    std::vector<uint8_t> HostBytes();
    // How many bytes the target has sent.
    uint64_t TargetBytesSent();
    // Paced mode: the time both directions' bytes took on the line so far.
    double LineSeconds();
    // Answers the target has made.
    uint64_t Answers();
    bool LineGone();

  private:
    struct Pending {
        std::chrono::steady_clock::time_point due;
        TargetOutput output;
    };

    void Queue(std::vector<TargetOutput>& outputs);
    void SendDue();
    void HangUp();
    void Pace(size_t byteCount);
    std::chrono::microseconds ByteTime() const;
    std::chrono::microseconds TimeToNextEvent() const;
    void TakeModemChange();
    // Hands host bytes the line has carried to the target; called with the loop held.
    void ReadHostBytes(const uint8_t* data, size_t count);
    // Takes what the host wrote into its send queue; false when the line is gone.
    bool ReadMaster();
    // Takes what the host has written by now, as far as the send queue has room.
    void TakeWaitingHostBytes();
    // Hands the target the queued bytes the line has carried by now (all of them, unpaced).
    void CarryHostBytes(bool all);

    std::unique_ptr<TargetSide> m_target;
    bool m_paced;
    int m_turnaroundMs;
    int m_master = -1;
    int m_slaveKeeper = -1;  // keeps the line up between host opens
    int m_wake[2] = {-1, -1};
    int m_modemListener = -1;
    std::string m_modemPath;
    std::vector<uint64_t> m_reportedWrites;
    std::string m_slavePath;
    std::mutex m_mutex;
    std::vector<uint8_t> m_hostBytes;
    std::string m_firstBytePath;  // "" once reported, or when not asked
    std::deque<Pending> m_pending;
    std::deque<uint8_t> m_sendQueue;  // host bytes not yet on the line
    std::chrono::steady_clock::time_point m_lineFreeAt{};
    double m_lineSeconds = 0;
    uint64_t m_answers = 0;
    bool m_lineGone = false;
    uint64_t m_targetBytes = 0;
    std::thread m_thread;
};
