#include "station.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "exit_codes.h"
#include "firmware_package.h"
#include "package_text.h"
#include "port_selection.h"
#include "progress_display.h"
#include "sha256.h"
#include "terminal.h"
#include "texts.h"

std::string UtcTimestamp(std::chrono::system_clock::time_point at) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
    struct tm utc = UtcCalendarTime(static_cast<time_t>(ms / 1000));
    char text[40];
    size_t n = strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    std::snprintf(text + n, sizeof text - n, ".%03dZ", static_cast<int>(ms % 1000));
    return text;
}

namespace {

constexpr int kAssumedColumns = 80;  // a terminal that does not say
constexpr size_t kBarWidth = 20;

std::string OneLine(std::string text) {
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

std::string Dump(const StationJson& object) {
    return object.dump(-1, ' ', false, StationJson::error_handler_t::replace);
}

StationJson OrNull(const std::string& text) {
    return text.empty() ? StationJson() : StationJson(text);
}

// A text member of a child's object; "" when it is missing or null.
std::string TextOf(const StationJson& object, const char* key) {
    auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : "";
}

// "COM6: Erasing", not "COM6:: Erasing".
std::string Label(const std::string& port) {
    return !port.empty() && port.back() == ':' ? port.substr(0, port.size() - 1) : port;
}

std::string Seconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", seconds);
    return text;
}

}  // namespace

StationRecord::~StationRecord() {
    if (m_file != -1) CloseRecordFile(m_file);
}

bool StationRecord::Open(const std::string& path, std::string* why) {
    m_file = OpenRecordFile(path, why);
    return m_file != -1;
}

bool StationRecord::Append(const StationJson& line, std::string* why) {
    return AppendRecordBytes(m_file, Dump(line) + "\n", why);
}

Station::Station(const StationOptions& options, const PackageFacts& package,
                 StationRecord& record, bool terminal)
    : m_options(options), m_package(package), m_record(record),
      m_terminal(terminal && !options.json), m_host(StationHostName()) {}

ProgramOptions Station::ChildOptions() const {
    ProgramOptions child;
    child.programFolder = m_options.programFolder;
    child.package = m_options.package;
    child.bitRate = m_options.bitRate;
    child.json = true;
    child.portLog = true;
    return child;
}

void Station::OnPresent(const std::vector<BridgeInfo>& bridges) {
    std::string ports;
    for (const BridgeInfo& b : bridges) ports += (ports.empty() ? "" : ", ") + b.port;
    StationJson present = StationJson::array();
    for (const BridgeInfo& b : bridges)
        present.push_back({{"port", b.port}, {"serial", OrNull(b.serial)}});
    Emit({{"event", "started"}, {"package", m_package.path}, {"present", present},
          {"skipPresent", m_options.skipPresent}});
    if (bridges.empty())
        Say("waiting for printers (Ctrl-C stops)");
    else if (m_options.skipPresent)
        Say("left alone until plugged in again (--skip-present): " + ports +
            "; waiting for printers (Ctrl-C stops)");
    else
        Say("programming the printers already plugged in: " + ports +
            "; then waiting for more (Ctrl-C stops)");
    for (const BridgeInfo& b : bridges) {
        if (m_options.skipPresent)
            m_done[b.port] = b;
        else
            OnArrived(b);
    }
}

bool Station::TakesMore() const {
    return m_stops == 0 && (m_options.max <= 0 || m_taken < m_options.max);
}

bool Station::Finished() const {
    return m_running.empty() && m_toStart.empty() && !TakesMore();
}

std::vector<std::string> Station::RunningPorts() const {
    std::vector<std::string> ports;
    for (const auto& [port, printer] : m_running) ports.push_back(port);
    return ports;
}

void Station::OnArrived(const BridgeInfo& bridge) {
    auto running = m_running.find(bridge.port);
    bool take = TakesMore() && !m_done.count(bridge.port) &&
                (running == m_running.end() || running->second.goneDuringRun);
    Emit({{"event", "arrived"}, {"port", bridge.port}, {"serial", OrNull(bridge.serial)},
          {"usbLocation", OrNull(bridge.usbLocation)}, {"taken", take}});
    if (!take) {
        if (m_done.count(bridge.port))
            Say(Label(bridge.port) + ": already programmed; unplug it first");
        else if (running == m_running.end())
            Say(Label(bridge.port) + ": arrived, not taken (the station is ending)");
        return;
    }
    if (running != m_running.end()) {
        // Plugged in again while its old run is still ending: its turn comes after.
        running->second.replugged = true;
        running->second.replug = bridge;
        return;
    }
    Take(bridge);
}

void Station::Take(const BridgeInfo& bridge) {
    ++m_taken;
    m_toStart.push_back(bridge);
    Printer& printer = m_running[bridge.port];
    printer = Printer{};
    printer.bridge = bridge;
    printer.run.port = bridge.port;
    printer.startedAt = std::chrono::system_clock::now();
    printer.startedClock = std::chrono::steady_clock::now();
    std::string serial = bridge.serial.empty() ? "" : " (serial " + bridge.serial + ")";
    Say(Label(bridge.port) + ": printer arrived" + serial + ", programming");
}

std::vector<BridgeInfo> Station::TakeStarts() {
    std::vector<BridgeInfo> starts;
    starts.swap(m_toStart);
    return starts;
}

void Station::OnStarted(const std::string& port, bool started) {
    if (started) return Redraw(true);
    OnEnded(port, -1, "could not be started");
}

void Station::OnGone(const BridgeInfo& bridge) {
    auto running = m_running.find(bridge.port);
    bool duringRun = running != m_running.end() && !running->second.goneDuringRun;
    Emit({{"event", "gone"}, {"port", bridge.port}, {"serial", OrNull(bridge.serial)},
          {"duringRun", duringRun}});
    if (duringRun) {
        // The run ends on its own as for any unplugged printer; the record says when.
        running->second.goneDuringRun = true;
        running->second.replugged = false;
        Say(Label(bridge.port) + ": unplugged during \"" + running->second.run.step + "\"");
        return;
    }
    if (m_done.erase(bridge.port)) Say(Label(bridge.port) + ": unplugged; the port is free again");
    Redraw(true);
}

void Station::OnOutput(const std::string& port, const char* data, size_t size) {
    auto found = m_running.find(port);
    if (found == m_running.end()) return;
    Printer& printer = found->second;
    PortRun& run = printer.run;
    run.pending.append(data, size);
    for (size_t end; (end = run.pending.find('\n')) != std::string::npos;) {
        StationJson object = StationJson::parse(run.pending.substr(0, end), nullptr, false);
        run.pending.erase(0, end + 1);
        if (!object.is_object()) continue;
        if (object.contains("outcome")) {
            run.last = object;
            continue;
        }
        run.percent = object.value("percent", run.percent);
        int level = object.value("level", 0);
        std::string text = TextOf(object, "text");
        if (level == 1) run.step = text;
        if (level == 0 && printer.failedStep.empty()) printer.failedStep = run.step;
        if (m_options.json) {
            StationJson progress = {{"event", "progress"}, {"port", port},
                                    {"serial", OrNull(printer.bridge.serial)}};
            progress.update(object);
            Emit(progress);
        } else if (!m_terminal && level <= 1) {
            // The blocks' own lines would drown the others; a line at every tenth instead.
            if (IsWriteMessage(text.c_str())) {
                if (run.percent / 10 == run.plainTenth) continue;
                run.plainTenth = run.percent / 10;
                text = "Writing " + std::to_string(run.percent) + " %";
            }
            std::fprintf(stderr, "%s: %s%s\n", Label(port).c_str(), level == 0 ? "error: " : "",
                         OneLine(text).c_str());
        }
    }
    Redraw(false);
}

StationJson Station::Finished(const Printer& printer) const {
    const PortRun& run = printer.run;
    bool haveOutcome = run.last.is_object();
    int exitStatus = haveOutcome ? run.last.value("exitStatus", kExitRunFailed) : kExitRunFailed;
    std::string outcome = haveOutcome ? TextOf(run.last, "outcome") : "";
    if (outcome.empty()) outcome = "runFailed";
    std::string error;
    if (!run.ended.empty())
        error = run.ended;
    else if (haveOutcome && exitStatus != kExitSuccess)
        error = TextOf(run.last, "error").empty() ? TextOf(run.last, "message")
                                                  : TextOf(run.last, "error");
    for (const char* more : {"portDiagnosis", "advice"})
        if (!error.empty() && !TextOf(run.last, more).empty()) error += " - " + TextOf(run.last, more);
    std::string step = exitStatus == kExitSuccess ? "" : printer.failedStep.empty() ? run.step
                                                                                 : printer.failedStep;
    if (printer.goneDuringRun && exitStatus != kExitSuccess)
        error += (error.empty() ? "" : " - ") + std::string("the printer was unplugged during \"") +
                 step + "\"";
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() -
                                                   printer.startedClock)
                         .count();
    StationJson log = haveOutcome ? run.last.value("log", StationJson()) : OrNull(run.logLeft);
    StationJson bitRate = haveOutcome ? run.last.value("bitRate", StationJson()) : StationJson();
    return {{"event", "finished"},
            {"port", printer.bridge.port},
            {"serial", OrNull(printer.bridge.serial)},
            {"outcome", outcome},
            {"exitStatus", exitStatus},
            {"error", OrNull(error)},
            {"failedStep", OrNull(step)},
            {"unplugged", printer.goneDuringRun},
            {"bitRate", bitRate},
            {"durationSeconds", static_cast<double>(static_cast<int64_t>(seconds * 1000)) / 1000},
            {"log", log}};
}

void Station::WriteRecord(const Printer& printer, const StationJson& finished) {
    if (!m_record.IsOpen()) return;
    StationJson line = {{"start", UtcTimestamp(printer.startedAt)},
                        {"end", UtcTimestamp(std::chrono::system_clock::now())},
                        {"host", m_host},
                        {"port", printer.bridge.port},
                        {"serial", OrNull(printer.bridge.serial)},
                        {"usbLocation", OrNull(printer.bridge.usbLocation)},
                        {"package", m_package.path},
                        {"packageSha256", m_package.sha256},
                        {"revision", m_package.revision},
                        {"bitRateAsked", m_options.bitRate}};
    for (const char* key : {"bitRate", "outcome", "exitStatus", "error", "failedStep", "unplugged",
                            "durationSeconds", "log"})
        line[key] = finished[key];
    std::string why;
    if (!m_record.Append(line, &why))
        Say("error: the record lost the line of " + printer.bridge.port + ": " + why);
}

void Station::OnEnded(const std::string& port, int exitStatus, const std::string& ended) {
    auto found = m_running.find(port);
    if (found == m_running.end()) return;
    Printer printer = std::move(found->second);
    m_running.erase(found);
    if (!ended.empty())
        printer.run.ended = ended;
    else
        NoteExit(printer.run, exitStatus);
    if (printer.run.last.is_null()) printer.run.logLeft = "";
    StationJson finished = Finished(printer);
    bool ok = finished["exitStatus"] == kExitSuccess;
    bool interrupted = finished["outcome"] == "interrupted";
    (ok ? m_programmed : interrupted ? m_interrupted : m_failed)++;
    WriteRecord(printer, finished);
    Emit(finished);
    std::string duration = Seconds(finished["durationSeconds"].get<double>());
    if (ok)
        Say(Label(port) + ": ok in " + duration + "; unplug it");
    else
        Say(Label(port) + ": FAILED in " + duration + ": " +
            OneLine(finished["error"].is_string() ? finished["error"].get<std::string>() : ""));
    if (!printer.goneDuringRun)
        m_done[port] = printer.bridge;
    else if (printer.replugged && TakesMore())
        Take(printer.replug);
    if (!m_terminal && !m_options.json) Say(Tally());
    Redraw(true);
}

void Station::OnStopRequest(int count) {
    if (count <= m_stops) return;
    int before = m_stops;
    m_stops = count;  // a printer taken already is still started: it counts as running
    Emit({{"event", "stopping"}, {"stopRequests", count}, {"running", RunningPorts()},
          {"stopsRuns", count >= 2}});
    if (before == 0 && !m_running.empty())
        Say("stopping: no new printer is taken; " + std::to_string(m_running.size()) +
            " running finish (stop again to end them now)");
    else if (before >= 1 && count >= 2 && !m_running.empty())
        Say("stopping the running printers at their next frame");
    Redraw(true);
}

std::string Station::Tally() const {
    std::string tally = std::to_string(m_programmed) + " programmed, " +
                        std::to_string(m_failed) + " failed";
    if (m_interrupted) tally += ", " + std::to_string(m_interrupted) + " interrupted";
    return tally + ", " + std::to_string(m_running.size()) + " running, " +
           std::to_string(m_done.size()) + " waiting to be unplugged";
}

int Station::Finish() {
    ClearLiveBlock();
    int exitStatus = m_interrupted ? kExitInterrupted : m_failed ? kExitRunFailed : kExitSuccess;
    const char* outcome = exitStatus == kExitSuccess       ? "success"
                          : exitStatus == kExitInterrupted ? "interrupted"
                                                           : "runFailed";
    std::string error;
    if (m_failed) error = std::to_string(m_failed) + " of " + std::to_string(m_taken) + " printers failed";
    if (m_interrupted)
        error += (error.empty() ? "" : "; ") + std::to_string(m_interrupted) + " interrupted";
    if (m_options.json) {
        std::puts(Dump({{"event", "tally"},
                        {"outcome", outcome},
                        {"exitStatus", exitStatus},
                        {"error", OrNull(error)},
                        {"programmed", m_programmed},
                        {"failed", m_failed},
                        {"interrupted", m_interrupted},
                        {"taken", m_taken}})
                      .c_str());
    } else {
        std::printf("station: %d of %d printers programmed, %d failed%s\n", m_programmed, m_taken,
                    m_failed,
                    m_interrupted ? (", " + std::to_string(m_interrupted) + " interrupted").c_str()
                                  : "");
    }
    std::fflush(stdout);
    return exitStatus;
}

void Station::Emit(StationJson object) {
    if (!m_options.json) return;
    std::puts(Dump(object).c_str());
    std::fflush(stdout);
}

void Station::Say(const std::string& line) {
    if (m_options.json) return;
    ClearLiveBlock();
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

void Station::ClearLiveBlock() {
    if (!m_terminal || m_drawnRows == 0) return;
    std::fprintf(stderr, "\033[%zuA\r\033[J", m_drawnRows);
    m_drawnRows = 0;
}

std::string Station::LiveLine(const Printer& printer, size_t columns) const {
    const PortRun& run = printer.run;
    std::string bar(kBarWidth * static_cast<size_t>(std::clamp(run.percent, 0, 100)) / 100, '#');
    bar.resize(kBarWidth, '.');
    char percent[8];
    std::snprintf(percent, sizeof percent, "%3d %%", run.percent);
    std::string tail = " [" + bar + "] " + percent + " " + OneLine(run.step);
    std::string port = OneLine(printer.bridge.port);
    // The last column stays empty: some terminals wrap as soon as it is written.
    size_t room = columns > 1 ? columns - 1 : 1;
    std::string line = port + tail;
    if (line.size() > room) line.resize(room);
    return line;
}

void Station::Redraw(bool force) {
    if (!m_terminal) return;
    auto now = std::chrono::steady_clock::now();
    if (!force && now - m_drawnAt < std::chrono::milliseconds(100)) return;
    m_drawnAt = now;
    int columns = StderrColumns();
    size_t width = static_cast<size_t>(columns > 0 ? columns : kAssumedColumns);
    ClearLiveBlock();
    for (const auto& [port, printer] : m_running)
        std::fprintf(stderr, "%s\n", LiveLine(printer, width).c_str());
    std::string tally = Tally();
    if (tally.size() >= width) tally.resize(width - 1);
    std::fprintf(stderr, "%s\n", tally.c_str());
    m_drawnRows = m_running.size() + 1;
    std::fflush(stderr);
}

namespace {

// Every child programs the very bytes the station checked and records, even when the file
// is replaced or its stick pulled out during the day: they read this private copy.
class PackageSnapshot {
  public:
    ~PackageSnapshot() {
        std::error_code ignored;
        if (!m_folder.empty()) std::filesystem::remove_all(m_folder, ignored);
    }
    bool Make(const std::string& bytes) {
        std::error_code error;
        std::filesystem::path base = std::filesystem::temp_directory_path(error);
        if (error) return false;
        auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        for (int attempt = 0; attempt < 100 && m_folder.empty(); ++attempt) {
            auto folder = base / ("veldrane-station-" + std::to_string(stamp + attempt));
            if (std::filesystem::create_directory(folder, error)) m_folder = folder;
        }
        if (m_folder.empty()) return false;
        m_path = (m_folder / "package.vfp").string();
        std::ofstream out(m_path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        return static_cast<bool>(out);
    }
    const std::string& Path() const { return m_path; }

  private:
    std::filesystem::path m_folder;
    std::string m_path;
};

bool RefusePackage(const std::string& path, PackageResult result, int* exitStatus) {
    std::fprintf(stderr, "veldrane-flash: %s: %s\n", path.c_str(),
                 OneLine(BuiltInString(PackageMessageId(result))).c_str());
    *exitStatus = result == PackageUnavailable ? kExitPackageUnavailable : kExitPackageUnusable;
    return false;
}

// Reads the package once and checks the copy the children will read; false with the exit
// status when it cannot be used.
bool CheckPackageOnce(const std::string& path, PackageSnapshot* snapshot, PackageFacts* facts,
                      int* exitStatus) {
    PackageResult result = LoadFirmwarePackage(path.c_str(), false);
    if (result != PackageOk) return RefusePackage(path, result, exitStatus);
    std::ifstream file(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (!snapshot->Make(bytes)) {
        std::fprintf(stderr, "veldrane-flash: cannot copy %s into the temporary folder\n",
                     path.c_str());
        *exitStatus = kExitPackageUnavailable;
        return false;
    }
    // Read again from the copy: the file may have changed since the first look.
    result = LoadFirmwarePackage(snapshot->Path().c_str(), false);
    if (result != PackageOk) return RefusePackage(path, result, exitStatus);
    std::error_code error;
    facts->path = std::filesystem::absolute(path, error).string();
    if (error) facts->path = path;
    facts->revision = PackageTextAsUtf8(GetRevisionText());
    facts->sha256 = Sha256Hex(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    return true;
}

int RunStation(const StationOptions& options) {
    PackageFacts facts;
    PackageSnapshot snapshot;
    int exitStatus = kExitSuccess;
    if (!CheckPackageOnce(options.package, &snapshot, &facts, &exitStatus)) return exitStatus;
    StationOptions forChildren = options;
    forChildren.package = snapshot.Path();
    StationRecord record;
    std::string why;
    if (!options.record.empty() && !record.Open(options.record, &why)) {
        std::fprintf(stderr, "veldrane-flash: cannot keep the record in %s: %s\n",
                     options.record.c_str(), why.c_str());
        return kExitUsage;
    }
    std::unique_ptr<BridgeMonitor> monitor = OpenBridgeMonitor(kBridgeDescription, &why);
    if (!monitor) {
        std::fprintf(stderr, "veldrane-flash: cannot watch for printers: %s\n", why.c_str());
        return kExitNoPort;
    }
    Station station(forChildren, facts, record, StderrIsTerminal());
    station.OnPresent(monitor->Present());
    return RunStationLoop(station, *monitor);
}

}  // namespace

void AddStationCommand(CLI::App& app, int& exitCode) {
    auto options = std::make_shared<StationOptions>();
    CLI::App* station = app.add_subcommand(
        "station", "Program every printer as it is plugged in (a factory station).");
    station->add_option("--record", options->record,
                        "append one JSON line per printer to FILE (kept across days)");
    station
        ->add_option("--bit-rate", options->bitRate,
                     "working bit rate to ask each printer for, in bit/s (default 115200)")
        ->check(CLI::Range(100, 6553500));
    station->add_option(
        "--program-folder", options->programFolder,
        "folder of the kernel module files and the logs (default: the program's folder)");
    station->add_option("--max", options->max, "end after N printers")
        ->check(CLI::Range(1, 1000000));
    station->add_flag("--json", options->json, "one JSON object per line for every event");
    station->add_flag("--skip-present", options->skipPresent,
                      "leave the printers plugged in at the start alone until plugged in again");
    station->add_option("PACKAGE", options->package, "the firmware package (.vfp)")->required();
    station->callback([options, &exitCode] { exitCode = RunStation(*options); });
}
