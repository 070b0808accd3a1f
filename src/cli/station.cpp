#include "station.h"

#include <algorithm>
#include <cstdio>

#include "checked_package.h"
#include "exit_codes.h"
#include "log_folder.h"
#include "port_diagnosis.h"
#include "station_record.h"
#include "stop_requests.h"
#include "terminal.h"
#include "terminal_text.h"

namespace {

// A bridge that goes and comes back within this time on the same USB port with the same
// serial number is the same plug-in (a re-enumeration, a replayed udev event): a person
// takes longer to pull a printer out and plug the next one in.
constexpr auto kSamePlugIn = std::chrono::milliseconds(1500);
// How often a port busy with another station's run is looked at again.
constexpr int kEarlierRunLookMs = 500;
// How long a failed run's outcome waits for its bridge's departure to be reported.
constexpr auto kUnplugSettle = std::chrono::milliseconds(1000);
// How long an ending station waits for the database to take its last lines; whatever is
// left is sent when the station runs again.
constexpr auto kLastLinesLimit = std::chrono::seconds(5);

JsonObject OrNull(const std::string& text) {
    return text.empty() ? JsonObject() : JsonObject(text);
}

// What another run left the printer with, from its record line: " - The printer has ...".
std::string VerdictOfRecord(const JsonObject& line) {
    const JsonObject& text = line.contains("verdictText") ? line["verdictText"] : JsonObject();
    return text.is_string() ? " - " + text.get<std::string>() : "";
}

std::string Seconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", seconds);
    return text;
}

// A file name's part from a USB serial string: anything but letters, digits, '.', '-'
// and '_' becomes '_', and it is kept short.
std::string FileNamePart(const std::string& text) {
    std::string part;
    for (char c : text.substr(0, 32)) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                     c == '.' || c == '-' || c == '_';
        part += plain ? c : '_';
    }
    return part;
}

// "20261216T154502.113Z": sorts by time, and has no colon, which Windows file names lack.
std::string CompactTime(std::chrono::system_clock::time_point at) {
    std::string text = UtcTimestamp(at);
    std::string compact;
    for (char c : text)
        if (c != '-' && c != ':') compact += c;
    return compact;
}

}  // namespace

Station::Station(const StationOptions& options, const PackageFacts& package, RecordFile& record,
                 ChildRuns& children, RecordSender* sender)
    : m_options(options),
      m_package(package),
      m_record(record),
      m_children(children),
      m_sender(sender),
      m_view(StderrIsTerminal() && !options.json, !options.json),
      m_host(HostName()),
      m_startedAt(UtcTimestamp(std::chrono::system_clock::now())) {
    if (m_options.stationId.empty()) m_options.stationId = m_host;
}

bool Station::TakesMore() const {
    return m_stops == 0 && (m_options.max <= 0 || m_taken < m_options.max);
}

// The run on `port` in progress or still ending; end() when there is none.
std::map<int, Station::Printer>::iterator Station::RunningOn(const std::string& port) {
    return std::find_if(m_running.begin(), m_running.end(),
                        [&](const auto& entry) { return entry.second.bridge.port == port; });
}

bool Station::Finished() const {
    return m_running.empty() && !TakesMore() && !SendsLastLines();
}

// A second stop request, or a database out of reach, ends the station at once.
bool Station::SendsLastLines() const {
    return m_sender && m_stops < 2 && m_sender->Reachable() && !m_sender->AllSent() &&
           (!m_sendBy || std::chrono::steady_clock::now() < *m_sendBy);
}

SocketWait Station::Socket() const {
    return m_sender ? m_sender->Socket() : SocketWait();
}

void Station::OnSocketReady() {
    PumpSender(true);
}

// What the database did is said as it happens; the time to look at it again.
int Station::PumpSender(bool socketReady) {
    if (!m_sender) return -1;
    m_sender->Pump(socketReady);
    for (const DatabaseNotice& notice : m_sender->TakeNotices()) {
        Emit({{"event", notice.event},
              {"text", notice.text},
              {"linesWaiting", m_sender->Waiting()}});
        Say(notice.text);
    }
    if (m_running.empty() && !TakesMore() && !m_sendBy)
        m_sendBy = std::chrono::steady_clock::now() + kLastLinesLimit;
    int wake = m_sender->WakeAfterMs();
    if (m_sendBy && SendsLastLines()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            *m_sendBy - std::chrono::steady_clock::now());
        int ms = static_cast<int>(std::max<long long>(0, left.count())) + 1;
        wake = wake < 0 ? ms : std::min(wake, ms);
    }
    return wake;
}

bool Station::WatchesPorts() const {
    return TakesMore() || !m_running.empty();
}

void Station::OnPresent(const std::vector<BridgeInfo>& bridges) {
    std::string ports;
    JsonObject present = JsonObject::array();
    for (const BridgeInfo& b : bridges) {
        ports += (ports.empty() ? "" : ", ") + b.port;
        present.push_back({{"port", b.port}, {"serial", OrNull(b.serial)}});
    }
    Emit({{"event", "started"},
          {"package", m_package.path},
          {"signature", SignatureJson(m_package.signature)},
          {"present", present},
          {"skipPresent", m_options.skipPresent},
          {"stationId", m_options.stationId}});
    // Only a person at the station's terminal can press Ctrl-C; a service (its input is
    // /dev/null) is stopped by its manager.
    std::string stops = StdinIsTerminal() ? " (Ctrl-C stops)" : "";
    if (bridges.empty())
        Say("waiting for printers" + stops);
    else if (m_options.skipPresent)
        Say("left alone until plugged in again (--skip-present): " + ports +
            "; waiting for printers" + stops);
    else
        Say("programming the printers already plugged in: " + ports + "; then waiting for more" +
            stops);
    for (const BridgeInfo& b : bridges) {
        if (m_options.skipPresent)
            m_done[b.port] = b;
        else
            OnArrived(b);
    }
    m_view.SetFooter(RunningTally());
    m_view.Redraw(true);
}

void Station::OnPortEvent(const BridgeEvent& event) {
    event.kind == BridgeEvent::kArrived ? OnArrived(event.bridge) : OnGone(event.bridge);
    m_view.SetFooter(RunningTally());
    m_view.Redraw(true);
}

bool Station::CameBackAtOnce(const BridgeInfo& bridge) {
    auto gone = m_justGone.find(bridge.port);
    if (gone == m_justGone.end()) return false;
    bool same = gone->second.bridge.serial == bridge.serial && !bridge.serial.empty() &&
                gone->second.bridge.usbLocation == bridge.usbLocation &&
                std::chrono::steady_clock::now() - gone->second.at < kSamePlugIn;
    m_justGone.erase(gone);
    return same;
}

void Station::OnArrived(const BridgeInfo& bridge) {
    auto found = RunningOn(bridge.port);
    Printer* running = found == m_running.end() ? nullptr : &found->second;
    const char* notTaken = m_done.count(bridge.port)      ? "alreadyProgrammed"
                           : m_earlier.count(bridge.port) ? "busyWithEarlierRun"
                           : running && !running->gone    ? "alreadyProgrammed"
                           : CameBackAtOnce(bridge)       ? "cameBackAtOnce"
                           : !TakesMore()                 ? "stationEnding"
                                                          : nullptr;
    // A run this station did not start (one whose station died) still holds it: that run
    // writes its own line. Our own run on the port is the one still ending. Its run lock
    // tells at once; a run that went without the lock is found when the port proves busy.
    int other = notTaken || running ? 0 : PortRunOfOurs(bridge.port, RunLook::LockOnly);
    if (other) notTaken = "busyWithEarlierRun";
    JsonObject arrived = {{"event", "arrived"},
                          {"port", bridge.port},
                          {"serial", OrNull(bridge.serial)},
                          {"usbLocation", OrNull(bridge.usbLocation)},
                          {"slot", OrNull(SlotOf(bridge))},
                          {"taken", notTaken == nullptr}};
    if (notTaken) arrived["reason"] = notTaken;
    if (Unnamed(bridge)) arrived["unnamedLocation"] = true;
    Emit(arrived);
    if (Unnamed(bridge))
        Say(Label(bridge) + ": arrived at USB location " +
            VisibleLine(bridge.usbLocation.empty() ? "(unknown)" : bridge.usbLocation) +
            ", which the slots file does not name");
    std::string label = Label(bridge);
    std::string why = notTaken ? notTaken : "";
    if (other) {
        WaitForOtherRun(bridge, other, "an earlier station");
    } else if (why == "cameBackAtOnce") {
        m_done[bridge.port] = bridge;
        Say(label + ": came back at once (the same printer); unplug it first");
    } else if (why == "alreadyProgrammed") {
        Say(label + ": already programmed; unplug it first");
    } else if (why == "stationEnding") {
        Say(label + ": arrived, not taken (the station is ending)");
    }
    if (notTaken) return;
    if (running) {
        // Plugged in again while its old run is still ending: its turn comes after.
        running->replug = bridge;
        return;
    }
    Take(bridge);
}

void Station::WaitForOtherRun(const BridgeInfo& bridge, int pid, const std::string& whose) {
    m_earlier[bridge.port] = {bridge, pid};
    Say(Label(bridge) + ": busy with a run " + whose + " started (pid " + std::to_string(pid) +
        "); waiting for it to end");
}

void Station::OnGone(const BridgeInfo& bridge) {
    auto running = RunningOn(bridge.port);
    bool duringRun = running != m_running.end() && !running->second.gone;
    Emit({{"event", "gone"},
          {"port", bridge.port},
          {"serial", OrNull(bridge.serial)},
          {"slot", OrNull(SlotOf(bridge))},
          {"duringRun", duringRun}});
    if (duringRun) {
        // The run ends on its own as for any unplugged printer; the record says when.
        Printer& printer = running->second;
        printer.gone = true;
        Say(Label(bridge) + ": unplugged during \"" + printer.run.LiveText() + "\"");
        if (printer.settleBy) Settle(running->first);  // may end it: `printer` goes
        return;
    }
    if (running != m_running.end()) {  // plugged in after its run's end, and gone again
        running->second.replug.reset();
        return;
    }
    m_earlier.erase(bridge.port);
    auto done = m_done.find(bridge.port);
    if (done == m_done.end()) return;
    m_justGone[bridge.port] = {done->second, std::chrono::steady_clock::now()};
    m_done.erase(done);
    Say(Label(bridge) + ": unplugged; the port is free again");
}

JsonObject Station::Facts(const BridgeInfo& bridge) const {
    return {{"recordId", NewRecordId()},
            {"start", UtcTimestamp(std::chrono::system_clock::now())},
            {"stationId", m_options.stationId},
            {"host", m_host},
            {"loaderVersion", VELDRANE_VERSION},
            {"port", bridge.port},
            {"serial", OrNull(bridge.serial)},
            {"usbLocation", OrNull(bridge.usbLocation)},
            {"slot", OrNull(SlotOf(bridge))},
            {"package", m_package.path},
            {"packageSha256", m_package.sha256},
            {"imageSha256", m_package.imageSha256},
            {"revision", m_package.revision},
            {"signature", SignatureJson(m_package.signature)},
            {"bitRateAsked", m_options.bitRate}};
}

// One log per run, kept: the next printer on the port must not overwrite it.
std::string Station::LogName(const BridgeInfo& bridge) const {
    std::string name = PortLogName(bridge.port);
    name.resize(name.size() - 4);  // ".log"
    if (!bridge.serial.empty()) name += "-" + FileNamePart(bridge.serial);
    return name + "-" + CompactTime(std::chrono::system_clock::now()) + ".log";
}

void Station::Take(const BridgeInfo& bridge) {
    ++m_taken;
    int id = m_nextId++;
    Printer& printer = m_running.try_emplace(id, bridge).first->second;
    printer.run.SetLabel(Label(bridge));
    printer.facts = Facts(bridge);
    printer.startedClock = std::chrono::steady_clock::now();
    std::string serial = bridge.serial.empty() ? "" : " (serial " + bridge.serial + ")";
    Say(Label(bridge) + ": printer arrived" + serial + ", programming");
    ProgramOptions child;
    static_cast<RunOptions&>(child) = m_options;
    child.package = m_package.snapshot;
    child.json = true;
    printer.logName = child.logName = LogName(bridge);
    if (m_record.IsOpen()) {
        child.stationRecord = m_options.record;
        child.stationFacts = JsonLine(printer.facts);
    }
    m_view.Show(printer.run);
    if (!m_children.Start(id, ChildArguments(child, bridge.port)))
        OnEnded(id, {ChildEvent::kEnded, id, {}, -1, "could not be started"});
}

JsonObject Station::LineOf(const Printer& printer) const {
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - printer.startedClock)
            .count();
    RecordEnd end{std::chrono::system_clock::now(), seconds, printer.gone, false};
    return RecordLine(printer.facts, printer.run, end);
}

void Station::OnChildEvent(const ChildEvent& event) {
    auto found = m_running.find(event.id);
    if (found == m_running.end()) return;
    if (event.kind == ChildEvent::kEnded) return OnEnded(event.id, event);
    Printer& printer = found->second;
    OnOutput(printer, event.bytes);
    if (!printer.run.HasOutcome() || printer.recorded || printer.settleBy) return;
    // A failure may be the bridge going away: its departure comes a moment later.
    if (!printer.run.Succeeded() && !printer.gone && !printer.run.Interrupted())
        printer.settleBy = std::chrono::steady_clock::now() + kUnplugSettle;
    else
        Settle(event.id);
}

// The run's outcome is final: its line goes to the record, and only then may the child
// end (it writes the line itself when no confirmation comes: the station died).
void Station::Settle(int id) {
    Printer& printer = m_running.at(id);
    printer.settleBy.reset();
    int other = printer.run.ErrorCode() == "portBusy" ? PortRunOfOurs(printer.bridge.port) : 0;
    if (other) {
        // Another station's run has the printer: its line is that station's to write.
        printer.otherRun = other;
        printer.recorded = JsonObject();
    } else {
        printer.recorded = LineOf(printer);
        Record(*printer.recorded);
    }
    m_children.Confirm(id);
    if (printer.ended) EndRun(id);
}

void Station::OnEnded(int id, const ChildEvent& event) {
    Printer& printer = m_running.at(id);
    std::string logLeft =
        printer.run.HasOutcome() ? "" : LogLeftBehind(RunFolder(m_options), printer.logName);
    printer.run.End(event.exitStatus, event.ended, logLeft);
    printer.ended = event;
    if (printer.settleBy && std::chrono::steady_clock::now() < *printer.settleBy) return;
    if (!printer.recorded) return Settle(id);  // no outcome came (killed, crashed)
    EndRun(id);
}

void Station::EndRun(int id) {
    Printer& printer = m_running.at(id);
    BridgeInfo bridge = printer.bridge;
    std::optional<BridgeInfo> replug = printer.replug;
    bool gone = printer.gone;
    if (printer.otherRun) {
        int other = printer.otherRun;
        m_view.Hide(printer.run);
        m_running.erase(id);
        --m_taken;  // the printer is not this station's
        Emit({{"event", "busyWithOtherRun"}, {"port", bridge.port}, {"pid", other}});
        if (!gone) WaitForOtherRun(bridge, other, "of another station");
        m_view.SetFooter(RunningTally());
        m_view.Redraw(true);
        return;
    }
    JsonObject finished = {{"event", "finished"}};
    finished.update(*printer.recorded);
    Emit(finished);
    Count(printer);
    std::string label = Label(bridge);
    std::string duration = Seconds(finished.value("durationSeconds", 0.0));
    std::string step = printer.run.FailedStep();
    if (printer.run.Succeeded())
        Say(label + ": ok in " + duration + "; unplug it");
    else
        Say(label + ": FAILED in " + duration + ": " + printer.run.ErrorWithAdvice() +
            (gone ? " (the printer was unplugged during \"" + step + "\")" : ""));
    m_view.Hide(printer.run);
    m_running.erase(id);
    if (!gone)
        m_done[bridge.port] = bridge;
    else if (replug && TakesMore())
        Take(*replug);
    if (!m_view.OnTerminal() && !m_options.json) Say(RunningTally());
    m_view.SetFooter(RunningTally());
    m_view.Redraw(true);
}

void Station::OnOutput(Printer& printer, const std::string& bytes) {
    for (JsonObject& object : printer.run.Feed(bytes)) {
        if (object.contains("outcome")) continue;
        m_view.OnMessage(printer.run, object.value("level", 0), object.value("text", ""));
        if (m_options.json) {
            JsonObject progress = {{"event", "progress"},
                                   {"port", printer.bridge.port},
                                   {"serial", OrNull(printer.bridge.serial)}};
            progress.update(object);
            Emit(progress);
        }
    }
    m_view.Redraw(false);
}

// One line and one flush to the disk per printer. A line that cannot be written is said
// at once: the printers are fine, the record is not, and the tally will say so.
void Station::Record(const JsonObject& line) {
    if (!m_record.IsOpen()) return;
    std::string why;
    if (m_record.Append(JsonLine(line), &why)) return;
    ++m_linesLost;
    Emit({{"event", "recordFailed"},
          {"port", line.value("port", "")},
          {"serial", line.value("serial", JsonObject())},
          {"why", why},
          {"linesLost", m_linesLost}});
    Say("the record could not take the line of " + line.value("port", std::string()) + ": " + why +
        "; the station goes on, the record is incomplete");
}

// Printers are told apart by their serial number; one without is a printer of its own.
void Station::Count(const Printer& printer) {
    ++m_runs;
    std::string key =
        printer.bridge.serial.empty() ? "\x01run " + std::to_string(m_runs) : printer.bridge.serial;
    std::string outcome = printer.run.Succeeded()     ? "success"
                          : printer.run.Interrupted() ? "interrupted"
                                                      : "failed";
    auto [entry, first] = m_printers.try_emplace(key, PrinterRuns{outcome, outcome == "success"});
    if (!first) entry->second.lastOutcome = outcome;
}

Station::Tally Station::Counts() const {
    Tally tally;
    tally.runs = m_runs;
    tally.linesLost = m_linesLost;
    tally.printers = static_cast<int>(m_printers.size());
    for (const auto& [serial, printer] : m_printers) {
        tally.programmedFirstTime += printer.firstSucceeded ? 1 : 0;
        tally.programmed += printer.lastOutcome == "success" ? 1 : 0;
        tally.failed += printer.lastOutcome == "failed" ? 1 : 0;
        tally.interrupted += printer.lastOutcome == "interrupted" ? 1 : 0;
    }
    return tally;
}

std::string Station::RunningTally() const {
    Tally t = Counts();
    std::string tally =
        std::to_string(t.programmed) + " programmed, " + std::to_string(t.failed) + " failed";
    if (t.interrupted) tally += ", " + std::to_string(t.interrupted) + " interrupted";
    tally += ", " + std::to_string(m_running.size()) + " running, " +
             std::to_string(m_done.size()) + " waiting to be unplugged";
    if (t.linesLost) tally += "; RECORD INCOMPLETE (" + std::to_string(t.linesLost) + " lost)";
    return tally;
}

void Station::OnStopRequest(int count) {
    if (count <= m_stops) return;
    int before = m_stops;
    m_stops = count;
    JsonObject running = JsonObject::array();
    for (const auto& [id, printer] : m_running) running.push_back(printer.bridge.port);
    Emit({{"event", "stopping"},
          {"stopRequests", count},
          {"by", FirstStopName()},
          {"running", running},
          {"stopsRuns", count >= 2}});
    // The second request ends the runs at their next frame, as it does for `program`.
    if (count >= 2 && before < 2)
        for (const auto& [id, printer] : m_running) m_children.Stop(id);
    if (before == 0 && !m_running.empty())
        Say("stopping: no new printer is taken; " + std::to_string(m_running.size()) +
            " running finish (stop again to end them now)");
    else if (before >= 1 && count >= 2 && !m_running.empty())
        Say("stopping the running printers at their next frame");
    m_view.SetFooter(RunningTally());
    m_view.Redraw(true);
}

// After a rotation the record's name is a new file: the next lines go there. Refused, the
// lines go on to the file they went to, and nothing is lost.
void Station::OnReopenRequest() {
    if (!m_record.IsOpen()) return;
    std::string why;
    bool moved = false;
    bool reopened = m_record.Reopen(m_options.record, &why, &moved);
    if (moved && m_sender) m_sender->RecordReopened();
    Emit({{"event", "recordReopened"},
          {"record", m_options.record},
          {"reopened", reopened},
          {"why", OrNull(why)}});
    if (reopened)
        Say("the record is open again: " + VisibleLine(m_options.record));
    else
        Say("the record cannot be opened again at " + VisibleLine(m_options.record) + ": " + why +
            "; the lines go on to the file they went to");
}

// Ports busy with another station's run: once that run has ended (it wrote its own line,
// in our record when its station died) the printer counts as done, waiting to be
// unplugged, and what became of it is said.
void Station::LookAtEarlierRuns() {
    for (auto it = m_earlier.begin(); it != m_earlier.end();) {
        const EarlierRun& earlier = it->second;
        if (ProcessExists(earlier.pid)) {
            ++it;
            continue;
        }
        JsonObject line = m_options.record.empty()
                              ? JsonObject::object()
                              : LastLineOf(m_options.record, it->first, m_startedAt);
        JsonObject event = {{"event", "earlierRunEnded"},
                            {"port", it->first},
                            {"outcome", line.value("outcome", JsonObject())},
                            {"error", line.value("error", JsonObject())},
                            {"errorCode", line.value("errorCode", JsonObject())}};
        Emit(event);
        std::string label = Label(earlier.bridge) + ": the other run has ended";
        if (line.empty())
            Say(label +
                "; what became of the printer is in that run's record and log, not here: "
                "unplug it, and plug it in again to program it");
        else if (line.value("outcome", "") == "success")
            Say(label + ": ok; unplug it");
        else
            Say(label + ": FAILED: " + line.value("error", std::string()) + VerdictOfRecord(line) +
                "; unplug it, and plug it in again to program it");
        m_done[it->first] = earlier.bridge;
        it = m_earlier.erase(it);
    }
}

int Station::OnWake() {
    int senderWake = PumpSender(false);
    LookAtEarlierRuns();
    auto now = std::chrono::steady_clock::now();
    // A port whose bridge went away just now is free for good once the time is over.
    for (auto it = m_justGone.begin(); it != m_justGone.end();)
        it = now - it->second.at >= kSamePlugIn ? m_justGone.erase(it) : std::next(it);
    int wake = m_earlier.empty() ? -1 : kEarlierRunLookMs;
    std::vector<int> settled;
    for (auto& [id, printer] : m_running) {
        if (!printer.settleBy) continue;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*printer.settleBy - now);
        if (left.count() <= 0) {
            settled.push_back(id);
            continue;
        }
        int ms = static_cast<int>(left.count()) + 1;
        wake = wake < 0 ? ms : std::min(wake, ms);
    }
    for (int id : settled) Settle(id);
    if (!settled.empty()) return 0;  // look again at once: the loop may be done
    if (senderWake >= 0) wake = wake < 0 ? senderWake : std::min(wake, senderWake);
    if (Finished()) return 0;  // the last line just went: the loop is done
    return wake;
}

int Station::Finish() {
    m_view.Clear();
    Tally t = Counts();
    int exitStatus = t.linesLost     ? kExitRecordIncomplete
                     : t.interrupted ? kExitInterrupted
                     : t.failed      ? kExitRunFailed
                                     : kExitSuccess;
    const char* outcome = exitStatus == kExitSuccess            ? "success"
                          : exitStatus == kExitInterrupted      ? "interrupted"
                          : exitStatus == kExitRecordIncomplete ? "recordIncomplete"
                                                                : "runFailed";
    std::string error;
    if (t.failed)
        error = std::to_string(t.failed) + " of " + std::to_string(t.printers) + " printers failed";
    if (t.interrupted)
        error += (error.empty() ? "" : "; ") + std::to_string(t.interrupted) + " interrupted";
    if (t.linesLost)
        error += (error.empty() ? "" : "; ") + std::string("the record lacks ") +
                 std::to_string(t.linesLost) + (t.linesLost == 1 ? " line" : " lines");
    if (m_options.json) {
        JsonObject tally = OutcomeObject(outcome, exitStatus, error);
        tally.update({{"event", "tally"},
                      {"printers", t.printers},
                      {"programmedFirstTime", t.programmedFirstTime},
                      {"programmed", t.programmed},
                      {"failed", t.failed},
                      {"interrupted", t.interrupted},
                      {"runs", t.runs},
                      {"recordIncomplete", t.linesLost > 0},
                      {"linesLost", t.linesLost}});
        if (m_sender)
            tally["database"] = {{"sent", m_sender->Sent()},
                                 {"waiting", m_sender->Waiting()},
                                 {"longestWaitSeconds", m_sender->LongestWaitSeconds()}};
        WriteJsonLine(tally);
    } else {
        std::string line = "station: " + std::to_string(t.programmed) + " of " +
                           std::to_string(t.printers) + " printers programmed (" +
                           std::to_string(t.programmedFirstTime) + " the first time), " +
                           std::to_string(t.failed) + " failed";
        if (t.interrupted) line += ", " + std::to_string(t.interrupted) + " interrupted";
        line += "; " + std::to_string(t.runs) + (t.runs == 1 ? " run" : " runs");
        if (t.linesLost)
            line += "; THE RECORD IS INCOMPLETE: " + std::to_string(t.linesLost) +
                    (t.linesLost == 1 ? " line lost" : " lines lost");
        if (m_sender)
            line += "; database: " + std::to_string(m_sender->Sent()) + " sent, " +
                    std::to_string(m_sender->Waiting()) + " waiting in the record";
        std::printf("%s\n", line.c_str());
    }
    FlushOutput();
    return exitStatus;
}

std::string Station::SlotOf(const BridgeInfo& bridge) const {
    auto slot = m_options.slots.find(bridge.usbLocation);
    return slot == m_options.slots.end() ? "" : slot->second;
}

bool Station::Unnamed(const BridgeInfo& bridge) const {
    return !m_options.slots.empty() && SlotOf(bridge).empty();
}

// "slot 3 (/dev/ttyUSB0)" where the slots file names the location, else the port.
std::string Station::Label(const BridgeInfo& bridge) const {
    std::string slot = SlotOf(bridge);
    std::string port = PortLabel(bridge.port);
    return slot.empty() ? port : VisibleLine(slot) + " (" + port + ")";
}

void Station::Emit(const JsonObject& object) {
    if (m_options.json) WriteJsonLine(object);
}

void Station::Say(const std::string& line) {
    if (!m_options.json) m_view.Say(line);
}
