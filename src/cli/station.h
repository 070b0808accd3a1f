// veldrane-flash station: programs every printer bridge as it is plugged in, each in a
// child run as the several-port run starts them, until stopped or --max printers are
// done. The station itself only tracks ports, the tally and the record.
#pragma once

#include <chrono>
#include <ctime>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bridge_monitor.h"
#include "program_options.h"
#include "several_ports.h"

namespace CLI {
class App;
}

using StationJson = nlohmann::ordered_json;

struct StationOptions {
    std::string package;
    std::string record;  // "" when none is kept
    std::string programFolder;
    int32_t bitRate = 115200;
    int max = 0;  // 0: no limit
    bool json = false;
    bool skipPresent = false;
};

// What the station checked of the package once, for every record line.
struct PackageFacts {
    std::string path;  // absolute
    std::string sha256;  // of the file as read
    std::string revision;
};

// The record: JSON lines appended, one write and one flush to the disk per printer.
class StationRecord {
  public:
    ~StationRecord();
    // Opens (or creates) `path` for appending; false with the reason in `why`.
    bool Open(const std::string& path, std::string* why);
    bool IsOpen() const { return m_file != -1; }
    bool Append(const StationJson& line, std::string* why);

  private:
    intptr_t m_file = -1;
};

// The station's own state: ports running, ports done and waiting to be unplugged, the
// tally. The platform's loop feeds it events and starts the children it asks for.
class Station {
  public:
    Station(const StationOptions& options, const PackageFacts& package, StationRecord& record,
            bool terminal);

    // Bridges attached at the start; taken unless --skip-present.
    void OnPresent(const std::vector<BridgeInfo>& bridges);
    void OnArrived(const BridgeInfo& bridge);
    void OnGone(const BridgeInfo& bridge);
    // Bridges to start a child for now; the loop reports each start with OnStarted.
    std::vector<BridgeInfo> TakeStarts();
    void OnStarted(const std::string& port, bool started);
    void OnOutput(const std::string& port, const char* data, size_t size);
    // `ended` says why a child ended without its outcome ("killed by signal 9"), else "".
    void OnEnded(const std::string& port, int exitStatus, const std::string& ended);
    // The count of stop requests so far (Ctrl-C, SIGTERM).
    void OnStopRequest(int count);

    bool Finished() const;  // nothing runs and nothing more will be taken
    bool TakesMore() const;
    std::vector<std::string> RunningPorts() const;
    // Prints the day's tally (the last line or object); the exit status.
    int Finish();

    // The children's options: what each one is told.
    ProgramOptions ChildOptions() const;

  private:
    struct Printer {
        BridgeInfo bridge;
        PortRun run;
        std::chrono::system_clock::time_point startedAt;
        std::chrono::steady_clock::time_point startedClock;
        std::string failedStep;  // the step it was in when it failed
        bool goneDuringRun = false;
        bool replugged = false;  // plugged in again before its run ended
        BridgeInfo replug;
    };

    void Take(const BridgeInfo& bridge);
    void Emit(StationJson object);
    void Say(const std::string& line);  // a lasting line: above the live block on a terminal
    void Redraw(bool force);
    void ClearLiveBlock();
    StationJson Finished(const Printer& printer) const;
    void WriteRecord(const Printer& printer, const StationJson& finished);
    std::string Tally() const;
    std::string LiveLine(const Printer& printer, size_t columns) const;

    StationOptions m_options;
    PackageFacts m_package;
    StationRecord& m_record;
    bool m_terminal;
    std::string m_host;
    std::map<std::string, Printer> m_running;  // by port
    std::map<std::string, BridgeInfo> m_done;  // done, waiting to be unplugged
    std::vector<BridgeInfo> m_toStart;
    int m_taken = 0, m_programmed = 0, m_failed = 0, m_interrupted = 0;
    int m_stops = 0;
    size_t m_drawnRows = 0;
    std::chrono::steady_clock::time_point m_drawnAt{};
};

// The platform's loop: waits on the monitor, the children and stop requests until the
// station is finished. Returns the exit status.
int RunStationLoop(Station& station, BridgeMonitor& monitor);

// Platform helpers for the record.
intptr_t OpenRecordFile(const std::string& path, std::string* why);  // -1 on failure
bool AppendRecordBytes(intptr_t file, const std::string& bytes, std::string* why);
void CloseRecordFile(intptr_t file);
std::string StationHostName();
std::string UtcTimestamp(std::chrono::system_clock::time_point at);
struct tm UtcCalendarTime(time_t seconds);  // per platform: the C library spells it two ways

void AddStationCommand(CLI::App& app, int& exitCode);
