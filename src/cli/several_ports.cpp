#include "several_ports.h"

#include <algorithm>
#include <cstdio>

#include "engine.h"
#include "exit_codes.h"
#include "interruption.h"
#include "progress_display.h"

namespace {

bool Succeeded(const PortRun& run) {
    return run.exitStatus == kExitSuccess && run.last.is_object() &&
           run.last.value("exitStatus", -1) == kExitSuccess;
}

bool WasInterrupted(const PortRun& run) {
    return run.last.is_object() && run.last.value("outcome", "") == "interrupted";
}

std::string ErrorOf(const PortRun& run) {
    if (!run.ended.empty()) return run.ended;
    if (!run.last.is_object() || Succeeded(run)) return "";
    if (WasInterrupted(run)) return run.last.value("message", "");  // what it left behind
    std::string text = run.last.value("error", run.last.value("message", ""));
    if (run.last.contains("portDiagnosis")) text += " - " + run.last.value("portDiagnosis", "");
    return text;
}

void PrintSummary(const std::vector<PortRun>& runs, bool interrupted) {
    size_t width = 4;
    for (const PortRun& r : runs) width = std::max(width, r.port.size());
    std::printf("%-*s  %-7s  %s\n", static_cast<int>(width), "PORT", "RESULT", "LOG / ERROR");
    int failed = 0;
    for (const PortRun& r : runs) {
        bool ok = Succeeded(r);
        failed += ok ? 0 : 1;
        std::string log = r.last.is_object() && r.last.value("log", SeveralJson()).is_string()
                              ? r.last["log"].get<std::string>()
                              : "(not logged)";
        std::printf("%-*s  %-7s  %s\n", static_cast<int>(width), r.port.c_str(),
                    ok ? "ok" : "FAILED", log.c_str());
        if (!ok)
            std::printf("%-*s  %-7s  %s\n", static_cast<int>(width), "", "", ErrorOf(r).c_str());
    }
    std::string why = interrupted && *InterruptionName()
                          ? std::string("; interrupted by ") + InterruptionName()
                          : std::string();
    std::printf("%zu of %zu printers programmed%s%s\n", runs.size() - static_cast<size_t>(failed),
                runs.size(), why.c_str(), failed ? "; see the failed ports above" : ".");
}

void PrintJsonSummary(const std::vector<PortRun>& runs, int exitStatus) {
    SeveralJson ports = SeveralJson::array();
    for (const PortRun& r : runs) {
        SeveralJson entry = {
            {"port", r.port}, {"success", Succeeded(r)}, {"exitStatus", r.exitStatus}};
        if (r.last.is_object()) entry["log"] = r.last.value("log", SeveralJson());
        if (!Succeeded(r)) entry["error"] = ErrorOf(r);
        ports.push_back(entry);
    }
    const char* outcome = exitStatus == kExitSuccess       ? "success"
                          : exitStatus == kExitInterrupted ? "interrupted"
                                                           : "runFailed";
    SeveralJson last = {{"outcome", outcome},
                        {"exitStatus", exitStatus},
                        {"ports", ports}};
    std::puts(last.dump(-1, ' ', false, SeveralJson::error_handler_t::replace).c_str());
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
    args.push_back("--");
    args.push_back(options.package);
    return args;
}

void NoteExit(PortRun& run, int exitStatus) {
    run.exitStatus = exitStatus;
    if (run.last.is_null())
        run.ended = "ended without an outcome (exit " + std::to_string(exitStatus) + ")";
}

SeveralPortsView::SeveralPortsView(std::vector<PortRun>& runs, bool json, bool terminal)
    : m_runs(runs), m_json(json), m_terminal(terminal) {
    for (const PortRun& r : runs) m_width = std::max(m_width, r.port.size());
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
                       : "FAILED: " + object.value("error", object.value("message", ""));
    } else {
        run.percent = object.value("percent", run.percent);
        int level = object.value("level", 0);
        std::string text = object.value("text", "");
        if (level <= 1) {
            if (!m_json && !m_terminal) PrintPlain(run, level, text);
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
    if (m_drawn) std::fprintf(stderr, "\033[%zuA", m_runs.size());
    for (const PortRun& r : m_runs) {
        constexpr int kWidth = 20;
        std::string bar(static_cast<size_t>(kWidth * r.percent / 100), '#');
        bar.resize(kWidth, '.');
        std::fprintf(stderr, "\r\033[K%-*s [%s] %3d %% %.60s\n", static_cast<int>(m_width),
                     r.port.c_str(), bar.c_str(), r.percent, r.step.c_str());
    }
    std::fflush(stderr);
    m_drawn = true;
}

void SeveralPortsView::PrintPlain(PortRun& run, int level, const std::string& text) {
    // "COM6: Erasing", not "COM6:: Erasing".
    std::string label = run.port;
    if (!label.empty() && label.back() == ':') label.pop_back();
    if (!IsWriteMessage(text.c_str())) {
        std::fprintf(stderr, "%s: %s%s\n", label.c_str(), level == 0 ? "error: " : "",
                     text.c_str());
        return;
    }
    // The blocks' own lines would drown the others; a line at every tenth instead.
    if (run.percent / 10 == run.plainTenth) return;
    run.plainTenth = run.percent / 10;
    std::fprintf(stderr, "%s: Writing %d %%\n", label.c_str(), run.percent);
}

int FinishSeveralPorts(const std::vector<PortRun>& runs, bool json) {
    bool allOk = true, interrupted = RunInterruptionRequested();
    for (const PortRun& run : runs) {
        allOk = allOk && Succeeded(run);
        interrupted = interrupted || WasInterrupted(run);
    }
    int exitStatus = allOk ? kExitSuccess : interrupted ? kExitInterrupted : kExitRunFailed;
    json ? PrintJsonSummary(runs, exitStatus) : PrintSummary(runs, interrupted);
    return exitStatus;
}
