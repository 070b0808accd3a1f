// veldrane-flash station: programs every printer bridge as it is plugged in, each in a
// child run as the several-port run starts them, until stopped or --max printers are
// done. The station itself keeps only its state per port, the tally and the record.
#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <string>

#include "bridge_monitor.h"
#include "json_output.h"
#include "live_view.h"
#include "multi_run.h"
#include "package_check.h"
#include "program_options.h"
#include "record_file.h"
#include "record_sender.h"
#include "station_slots.h"

struct StationOptions : RunOptions {
    std::string package;
    std::string record;    // "" when none is kept
    std::string database;  // libpq's connection text; "" when the lines stay local
    std::string stationId;
    std::string slotsFile;  // "" when the locations have no names
    SlotNames slots;        // read from slotsFile
    int max = 0;            // 0: no limit
    bool json = false;
    bool skipPresent = false;
};

// What the station checked of the package once, for every record line.
struct PackageFacts {
    std::string path;         // absolute
    std::string snapshot;     // the private copy the children read
    std::string sha256;       // of the file as read
    std::string imageSha256;  // of its image
    std::string revision;
    SignatureCheck signature;
};

class Station : public MultiRun {
  public:
    // `sender`, when there is one, sends the record's lines to the database.
    Station(const StationOptions& options, const PackageFacts& package, RecordFile& record,
            ChildRuns& children, RecordSender* sender = nullptr);

    void OnPresent(const std::vector<BridgeInfo>& bridges) override;
    void OnPortEvent(const BridgeEvent& event) override;
    void OnChildEvent(const ChildEvent& event) override;
    void OnStopRequest(int count) override;
    void OnReopenRequest() override;
    int OnWake() override;
    SocketWait Socket() const override;
    void OnSocketReady() override;
    bool Finished() const override;
    bool WatchesPorts() const override;

    // Prints the day's tally (the last line or object); the exit status.
    int Finish();

  private:
    struct Printer {  // a run in progress
        explicit Printer(const BridgeInfo& plugged) : bridge(plugged), run(plugged.port) {}
        BridgeInfo bridge;
        PortRun run;
        JsonObject facts;
        std::string logName;
        std::optional<JsonObject> recorded;  // its record line, once written
        std::chrono::steady_clock::time_point startedClock;
        bool gone = false;                 // unplugged during its run
        std::optional<BridgeInfo> replug;  // plugged in again before its run ended
        // A failed run's outcome waits this long for the bridge's departure: the line
        // hangs up before udev says the bridge went away.
        std::optional<std::chrono::steady_clock::time_point> settleBy;
        std::optional<ChildEvent> ended;  // its end, while its outcome still settles
        int otherRun = 0;                 // the port was busy with another station's run (its pid)
    };
    struct EarlierRun {  // a port busy with a run this station did not start
        BridgeInfo bridge;
        int pid;
    };
    struct Gone {  // a port done with, whose bridge went away just now
        BridgeInfo bridge;
        std::chrono::steady_clock::time_point at;
    };
    struct PrinterRuns {
        std::string lastOutcome;  // "success", "failed" or "interrupted"
        bool firstSucceeded = false;
    };
    struct Tally {
        int runs = 0, printers = 0, programmedFirstTime = 0, programmed = 0, failed = 0,
            interrupted = 0, linesLost = 0;
    };

    bool TakesMore() const;
    bool SendsLastLines() const;
    int PumpSender(bool socketReady);
    std::map<int, Printer>::iterator RunningOn(const std::string& port);
    void OnArrived(const BridgeInfo& bridge);
    void OnGone(const BridgeInfo& bridge);
    void Take(const BridgeInfo& bridge);
    void OnEnded(int id, const ChildEvent& event);
    void Settle(int id);
    void EndRun(int id);
    void WaitForOtherRun(const BridgeInfo& bridge, int pid, const std::string& whose);
    JsonObject LineOf(const Printer& printer) const;
    void OnOutput(Printer& printer, const std::string& bytes);
    void Record(const JsonObject& line);
    void Count(const Printer& printer);
    bool CameBackAtOnce(const BridgeInfo& bridge);
    void LookAtEarlierRuns();
    JsonObject Facts(const BridgeInfo& bridge) const;
    std::string LogName(const BridgeInfo& bridge) const;
    std::string SlotOf(const BridgeInfo& bridge) const;  // "" when not named
    bool Unnamed(const BridgeInfo& bridge) const;        // a slots file is given, not naming it
    std::string Label(const BridgeInfo& bridge) const;
    Tally Counts() const;
    std::string RunningTally() const;
    void Emit(const JsonObject& object);
    void Say(const std::string& line);

    StationOptions m_options;
    PackageFacts m_package;
    RecordFile& m_record;
    ChildRuns& m_children;
    RecordSender* m_sender;
    // Once the last run ended, the lines still unsent have this long to go.
    std::optional<std::chrono::steady_clock::time_point> m_sendBy;
    LiveView m_view;
    std::string m_host;
    std::string m_startedAt;                      // UTC, for the lines other runs write meanwhile
    std::map<int, Printer> m_running;             // by child id
    std::map<std::string, BridgeInfo> m_done;     // by port: done, waiting to be unplugged
    std::map<std::string, Gone> m_justGone;       // by port
    std::map<std::string, EarlierRun> m_earlier;  // by port: busy with a run not ours
    // Each printer's last outcome and whether its first run succeeded, by serial number.
    std::map<std::string, PrinterRuns> m_printers;
    int m_taken = 0, m_nextId = 0, m_runs = 0, m_linesLost = 0, m_stops = 0;
};

void AddStationCommand(CLI::App& app, int& exitCode);
