// The simulated target's line: a pseudo-terminal whose master side this loop serves.
// The host opens the slave by its path. The loop records every host byte, hands it to
// the target side and sends the answers, on time; in paced mode as slowly as a real
// line at the target's bit rate.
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
    PtyServer(std::unique_ptr<TargetSide> target, bool paced = false);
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

    // Runs `inspect` on the target side and the host's bytes while the loop is held.
    template <class F>
    auto Inspect(F inspect) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return inspect(*m_target, m_hostBytes);
    }
    std::vector<uint8_t> HostBytes();
    // How many bytes the target has sent.
    uint64_t TargetBytesSent();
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
    int MsToNextDue() const;
    void TakeModemChange();
    void ReadHostBytes(const uint8_t* data, size_t count);

    std::unique_ptr<TargetSide> m_target;
    bool m_paced;
    int m_master = -1;
    int m_slaveKeeper = -1;  // keeps the line up between host opens
    int m_wake[2] = {-1, -1};
    int m_modemListener = -1;
    std::string m_modemPath;
    std::vector<uint64_t> m_reportedWrites;
    std::string m_slavePath;
    std::mutex m_mutex;
    std::vector<uint8_t> m_hostBytes;
    std::deque<Pending> m_pending;
    bool m_lineGone = false;
    uint64_t m_targetBytes = 0;
    std::thread m_thread;
};
