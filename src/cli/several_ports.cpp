#include "several_ports.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "engine.h"
#include "exit_codes.h"
#include "interruption.h"
#include "json_output.h"
#include "log_folder.h"
#include "program_folder.h"
#include "progress_display.h"
#include "terminal.h"
#include "terminal_text.h"

namespace {

// A text member of a child's object; "" when it is missing or not a text (null).
std::string TextOf(const SeveralJson& object, const char* key) {
    auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : "";
}

// `text` in at most `width` columns, cut with "..." at its start (a device path differs
// at its end) or at its end (a message says most first).
std::string FitText(const std::string& text, size_t width, bool keepEnd) {
    static const std::string kCut = "...";
    if (text.size() <= width) return text;
    if (width <= kCut.size()) return text.substr(keepEnd ? text.size() - width : 0, width);
    size_t keep = width - kCut.size();
    return keepEnd ? kCut + text.substr(text.size() - keep) : text.substr(0, keep) + kCut;
}

bool Succeeded(const PortRun& run) {
    return run.exitStatus == kExitSuccess && run.last.is_object() &&
           run.last.value("exitStatus", -1) == kExitSuccess;
}

bool WasInterrupted(const PortRun& run) {
    return run.last.is_object() && run.last.value("outcome", "") == "interrupted";
}

// A child that ended without its outcome (killed, crashed) said last where it was.
std::string AbnormalEnd(const PortRun& run) {
    if (run.step.empty()) return run.ended;
    return run.ended + " during \"" + run.step + "\"";
}

// The child's own error: for an interrupted run what it left behind.
std::string OwnError(const PortRun& run) {
    if (!run.ended.empty()) return AbnormalEnd(run);
    if (!run.last.is_object() || Succeeded(run)) return "";
    if (WasInterrupted(run)) return TextOf(run.last, "message");
    std::string error = TextOf(run.last, "error");
    return error.empty() ? TextOf(run.last, "message") : error;
}

// The error with what the child added about the port and the printer, for the table.
std::string ErrorText(const PortRun& run) {
    std::string text = OwnError(run);
    if (!run.ended.empty() || !run.last.is_object() || Succeeded(run)) return text;
    for (const char* key : {"portDiagnosis", "advice"}) {
        std::string more = TextOf(run.last, key);
        if (!more.empty()) text += " - " + more;
    }
    return text;
}

std::string ErrorOf(const PortRun& run) {
    return VisibleLine(ErrorText(run));
}

// The log a child named in its outcome, else the one it left behind when it ended
// without an outcome (killed, crashed): "" when there is none.
std::string LogOf(const PortRun& run) {
    if (run.last.is_object()) {
        SeveralJson log = run.last.value("log", SeveralJson());
        return log.is_string() ? log.get<std::string>() : "";
    }
    return run.logLeft;
}

// A log that lacks lines of the run: the child said so, or it never finished.
bool LogIncomplete(const PortRun& run) {
    if (LogOf(run).empty()) return false;
    return !run.last.is_object() || run.last.value("logIncomplete", false);
}

std::string LogColumn(const PortRun& run) {
    std::string log = VisibleLine(LogOf(run));
    if (log.empty()) return "(not logged)";
    return LogIncomplete(run) ? log + " (incomplete)" : log;
}

// One line per port: its name, its result, its log and, for a failed port, its error.
void PrintSummary(const std::vector<PortRun>& runs, bool interrupted) {
    size_t portWidth = 4, logWidth = 3;
    for (const PortRun& r : runs) {
        portWidth = std::max(portWidth, VisibleLine(r.port).size());
        logWidth = std::max(logWidth, LogColumn(r).size());
    }
    auto row = [&](const std::string& port, const char* result, const std::string& log,
                   const std::string& error) {
        std::string line = FitText(port, portWidth, false);
        line.resize(portWidth + 2, ' ');
        line += result;
        line.resize(portWidth + 2 + 7 + 2, ' ');
        line += log;
        if (!error.empty()) {
            line.resize(portWidth + 2 + 7 + 2 + logWidth + 2, ' ');
            line += error;
        }
        std::printf("%s\n", line.c_str());
    };
    row("PORT", "RESULT", "LOG", "ERROR");
    int failed = 0;
    for (const PortRun& r : runs) {
        bool ok = Succeeded(r);
        failed += ok ? 0 : 1;
        row(VisibleLine(r.port), ok ? "ok" : "FAILED", LogColumn(r), ok ? "" : ErrorOf(r));
    }
    std::string why = interrupted && *InterruptionName()
                          ? std::string("; interrupted by ") + InterruptionName()
                          : std::string();
    std::printf("%zu of %zu printers programmed%s%s\n", runs.size() - static_cast<size_t>(failed),
                runs.size(), why.c_str(), failed ? "; see the failed ports above" : ".");
}

// A child that ended without its outcome (killed, crashed) still wrote its log where
// every child does: the folder it chose by the same rule.
void FindLogLeft(PortRun& run, const ProgramOptions& options) {
    std::string folder = options.programFolder.empty() ? ProgramFolder()
                                                       : EndWithSeparator(options.programFolder);
    std::string name = PortLogName(run.port);
    std::string path = ChooseLogFolder(folder, name).folder + name;
    std::error_code error;  // never opened: a FIFO there would block
    if (std::filesystem::is_regular_file(path, error)) run.logLeft = path;
}

const char* OutcomeName(int exitStatus) {
    return exitStatus == kExitSuccess       ? "success"
           : exitStatus == kExitInterrupted ? "interrupted"
                                            : "runFailed";
}

// One port's result in the shape of a one-port run's last object.
SeveralJson PortResult(const PortRun& r) {
    SeveralJson entry = {{"port", r.port}};
    std::string outcome = r.ended.empty() ? TextOf(r.last, "outcome") : "";
    if (outcome.empty()) outcome = "runFailed";  // it ended without saying
    entry.update(OutcomeObject(outcome, r.exitStatus, Succeeded(r) ? "" : OwnError(r)));
    std::string log = LogOf(r);
    entry["log"] = log.empty() ? SeveralJson() : SeveralJson(log);
    if (LogIncomplete(r)) entry["logIncomplete"] = true;
    entry["bitRate"] = r.last.is_object() ? r.last.value("bitRate", SeveralJson()) : SeveralJson();
    for (const char* key : {"portDiagnosis", "advice", "flashChanged"})
        if (r.last.is_object() && r.last.contains(key)) entry[key] = r.last[key];
    return entry;
}

void PrintJsonSummary(const std::vector<PortRun>& runs, int exitStatus) {
    SeveralJson ports = SeveralJson::array();
    size_t failed = 0;
    for (const PortRun& r : runs) {
        ports.push_back(PortResult(r));
        failed += Succeeded(r) ? 0 : 1;
    }
    std::string error;
    if (failed)
        error = std::to_string(failed) + " of " + std::to_string(runs.size()) +
                " printers not programmed";
    SeveralJson last = OutcomeObject(OutcomeName(exitStatus), exitStatus, error);
    last["ports"] = ports;
    WriteJsonLine(last);
}

}  // namespace

std::vector<PortRun> PortRuns(const std::vector<std::string>& ports) {
    std::vector<PortRun> runs(ports.size());
    for (size_t i = 0; i < ports.size(); ++i) runs[i].port = ports[i];
    return runs;
}

std::vector<std::string> ChildArguments(const ProgramOptions& options, const std::string& port) {
    std::vector<std::string> args = {"veldrane-flash", "program", "--json",
                                     "--port-log",     "--port",  port};
    if (!options.programFolder.empty())
        args.insert(args.end(), {"--program-folder", options.programFolder});
    if (options.bootMode)
        args.insert(args.end(), {"--boot-mode", "--micro-kernel", options.microKernel});
    args.insert(args.end(), {"--bit-rate", std::to_string(options.bitRate)});
    args.push_back("--");
    args.push_back(options.package);
    return args;
}

void NoteExit(PortRun& run, int exitStatus) {
    run.exitStatus = exitStatus;
    if (run.last.is_null())
        run.ended = "ended without an outcome (exit " + std::to_string(exitStatus) + ")";
}

SeveralPortsView::SeveralPortsView(std::vector<PortRun>& runs, bool json, bool terminal,
                                   bool quiet)
    : m_runs(runs), m_json(json), m_terminal(terminal && !quiet), m_quiet(quiet) {
    for (const PortRun& r : runs) m_width = std::max(m_width, VisibleLine(r.port).size());
}

void SeveralPortsView::OnOutput(PortRun& run, const char* data, size_t size) {
    run.pending.append(data, size);
    for (size_t end; (end = run.pending.find('\n')) != std::string::npos;) {
        SeveralJson object = SeveralJson::parse(run.pending.substr(0, end), nullptr, false);
        run.pending.erase(0, end + 1);
        if (object.is_object()) OnObject(run, std::move(object));
    }
}

void SeveralPortsView::OnObject(PortRun& run, SeveralJson object) {
    if (object.contains("outcome")) {
        run.last = object;
        run.step = object.value("exitStatus", -1) == kExitSuccess
                       ? "done"
                       : "FAILED: " + (TextOf(object, "error").empty() ? TextOf(object, "message")
                                                                       : TextOf(object, "error"));
    } else {
        run.percent = object.value("percent", run.percent);
        int level = object.value("level", 0);
        std::string text = object.value("text", "");
        if (level <= 1) {
            if (!m_json && !m_terminal && !m_quiet) PrintPlain(run, level, text);
            run.step = text;
        }
    }
    if (m_json) {
        object["port"] = run.port;
        std::puts(object.dump(-1, ' ', false, SeveralJson::error_handler_t::replace).c_str());
        std::fflush(stdout);
    }
    if (m_terminal && !m_json) Redraw(false);
}

void SeveralPortsView::Redraw(bool force) {
    if (!m_terminal || m_json) return;
    auto now = std::chrono::steady_clock::now();
    if (!force && now - m_drawnAt < std::chrono::milliseconds(100)) return;
    m_drawnAt = now;
    // The cursor goes back one row per port: a line that wrapped would leave a stale row.
    int columns = StderrColumns();
    size_t width = static_cast<size_t>(columns > 0 ? columns : kAssumedColumns);
    if (m_drawn) std::fprintf(stderr, "\033[%zuA", m_runs.size());
    for (const PortRun& r : m_runs)
        std::fprintf(stderr, "\r\033[K%s\n", StatusLine(r, width).c_str());
    std::fflush(stderr);
    m_drawn = true;
}

std::string SeveralPortsView::StatusLine(const PortRun& run, size_t columns) const {
    // The last column stays empty: some terminals wrap as soon as it is written.
    size_t room = columns > 1 ? columns - 1 : 1;
    char percent[8];
    std::snprintf(percent, sizeof percent, "%3d %%", run.percent);
    const size_t kPercentWidth = std::strlen(percent);  // never shortened
    const size_t kAroundBar = 4;                        // " [" and "] "
    const size_t kStepWanted = 21;                      // " " and 20 of the message
    size_t portWidth = m_width, barWidth = kBarWidth;
    auto fixed = [&] { return portWidth + kAroundBar + barWidth + kPercentWidth; };
    // Give way in this order: the port down to a short tail, the bar, then the port.
    while (fixed() + kStepWanted > room && portWidth > kShortPortWidth) --portWidth;
    while (fixed() > room && barWidth > 0) --barWidth;
    while (fixed() > room && portWidth > 0) --portWidth;

    std::string line = FitText(VisibleLine(run.port), portWidth, true);
    line.resize(portWidth, ' ');
    std::string bar(barWidth * static_cast<size_t>(std::clamp(run.percent, 0, 100)) / 100, '#');
    bar.resize(barWidth, '.');
    line += " [" + bar + "] " + percent;
    if (room > line.size() + 1) {
        // Two appends: `" " + temporary` inserts in place, which GCC 12 at -O3 takes for an
        // overlapping copy (-Wrestrict).
        size_t left = room - line.size() - 1;
        line += ' ';
        line += FitText(VisibleLine(run.step), left, false);
    }
    return line;
}

void SeveralPortsView::PrintPlain(PortRun& run, int level, const std::string& text) {
    // "COM6: Erasing", not "COM6:: Erasing".
    std::string label = VisibleLine(run.port);
    if (!label.empty() && label.back() == ':') label.pop_back();
    if (!IsWriteMessage(text.c_str())) {
        std::fprintf(stderr, "%s: %s%s\n", label.c_str(), level == 0 ? "error: " : "",
                     VisibleLine(text).c_str());
        return;
    }
    // The blocks' own lines would drown the others; a line at every tenth instead.
    if (run.percent / 10 == run.plainTenth) return;
    run.plainTenth = run.percent / 10;
    std::fprintf(stderr, "%s: Writing %d %%\n", label.c_str(), run.percent);
}

int FinishSeveralPorts(std::vector<PortRun>& runs, const ProgramOptions& options) {
    bool allOk = true, interrupted = RunInterruptionRequested();
    for (PortRun& run : runs) {
        if (run.last.is_null()) FindLogLeft(run, options);
        allOk = allOk && Succeeded(run);
        interrupted = interrupted || WasInterrupted(run);
    }
    int exitStatus = allOk ? kExitSuccess : interrupted ? kExitInterrupted : kExitRunFailed;
    options.json ? PrintJsonSummary(runs, exitStatus) : PrintSummary(runs, interrupted);
    return exitStatus;
}
