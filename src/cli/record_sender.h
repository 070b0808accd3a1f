// Sends the station's record lines to the database. The record is the spool: a line is
// read from it once it is there, whole and on the disk, and sent in order; where the
// database's confirmations have reached is kept beside the record (RECORD.sent), so that
// a restarted station sends what was not confirmed. A database that is down, slow or
// refusing never holds the station: the lines wait in the record.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <fstream>
#include <string>
#include <vector>

#include "child_runs.h"
#include "record_database.h"

struct DatabaseNotice {
    std::string event;  // "databaseUp", "databaseDown", "databaseRefused", "lineRefused"
    std::string text;   // for a person
};

class RecordSender {
  public:
    RecordSender(const std::string& conninfo, const std::string& record);

    // Reads the lines written since, drives the link, sends the next line; `socketReady`
    // after the wait loop found Socket() ready.
    void Pump(bool socketReady);
    int WakeAfterMs() const;  // when Pump wants to be called again; -1: only on events
    SocketWait Socket() const;

    bool Connected() const { return m_database.Connected(); }
    bool Reachable() const { return !m_down; }  // the last try did not fail
    bool AllSent() const;                       // every line of the record read and confirmed
    // The station opened its record again at its name (a rotation moved the old file): the
    // lines left in the old file go first, then the new file's from its start.
    void RecordReopened() { m_reopened = true; }
    size_t Waiting() const { return m_queue.size(); }
    int Sent() const { return m_sent; }
    double LongestWaitSeconds() const { return m_longestWait.count(); }
    std::vector<DatabaseNotice> TakeNotices();

  private:
    struct Line {
        std::string recordId, stationId, text;
        uint64_t endOffset;  // in the record, just after its line end
        std::chrono::steady_clock::time_point seen;
    };
    void ReadNewLines();
    void OnResult(const RecordDatabase::Result& result);
    void Up();
    void Confirm();
    void Down(const std::string& why, std::chrono::milliseconds retryAfter);
    void LoadPosition();
    void SavePosition(uint64_t offset, const std::string& recordId);
    void Notice(const std::string& event, const std::string& text);

    RecordDatabase m_database;
    std::string m_record;
    uint64_t m_readOffset = 0;  // the record's bytes read into the queue
    // The record as the station writes it, followed when a rotation moves it away.
    std::ifstream m_file;
    uint64_t m_sizeSeen = 0;   // of m_file, when last read
    bool m_reopened = false;   // m_file is the moved file: read to its end, then the name
    std::deque<Line> m_queue;  // read, not yet confirmed, in the record's order
    std::chrono::steady_clock::time_point m_retryAt{}, m_busySince{};
    std::chrono::milliseconds m_backoff;
    bool m_down = false;
    std::string m_downEvent;  // the notice the outage was said with
    int m_sent = 0;
    std::chrono::duration<double> m_longestWait{0};
    std::vector<DatabaseNotice> m_notices;
};
