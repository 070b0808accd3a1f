// The station's link to the database where the record lines of every station meet
// (PostgreSQL, table station_records). Nothing here waits: each call does what can be
// done now, and the station's one wait loop waits on Socket().
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The table's layout this station writes; a table made by a later one is refused.
constexpr int kRecordTableVersion = 1;

class RecordDatabase {
  public:
    enum class Happened {
        kNothing,
        kReady,         // connected and the table is there: lines may be sent
        kStored,        // the line sent is in the table (now or from an earlier send)
        kLineRefused,   // the table will never take that line (`why` says why)
        kLost,          // the connection failed or ended; the line sent is not known to be in
        kTableRefused,  // the table was made by a later version of the station
    };
    struct Result {
        Happened what = Happened::kNothing;
        std::string why;
    };

    // False, with the reason, when the station cannot use `conninfo`: a text libpq cannot
    // read, a password in it (it would be on the command line), or no database link on
    // this platform.
    static bool Usable(const std::string& conninfo, std::string* why);

    // Every line in the table, waiting for the server (at most a few seconds to connect);
    // false with the reason. For the report, not for the station.
    static bool ReadAllLines(const std::string& conninfo, std::vector<std::string>* lines,
                             std::string* why);

    explicit RecordDatabase(std::string conninfo);
    ~RecordDatabase();
    RecordDatabase(const RecordDatabase&) = delete;
    RecordDatabase& operator=(const RecordDatabase&) = delete;

    void Connect();  // starts a connection attempt (the last one ends)
    void Close();
    bool Connected() const;  // connected and set up
    bool Busy() const;  // a connection being made, the table being looked at or a line in flight

    // Sends one record line; only when Connected() and not Busy().
    void Send(const std::string& recordId, const std::string& stationId, const std::string& line);

    // Does what can be done now; `socketReady` after the wait loop found Socket() ready.
    Result Pump(bool socketReady);
    intptr_t Socket() const;  // -1 when there is none
    // Whether to wait for the socket to take more; it first sends what it takes now.
    bool WantsToWrite() const;

  private:
    Result Answered();
    struct Link;
    std::unique_ptr<Link> m;
};
