// Several printers at once. The engine keeps one run per process, so each port runs in
// a child veldrane-flash of its own that reports over a pipe in JSON lines; a child's
// failure (or crash) never touches the others.
#include <algorithm>
#include <cstdio>
#include <deque>

#include "checked_package.h"
#include "exit_codes.h"
#include "json_output.h"
#include "live_view.h"
#include "log_folder.h"
#include "multi_run.h"
#include "program_options.h"
#include "stop_requests.h"
#include "terminal.h"
#include "terminal_text.h"

namespace {

std::string LogColumn(const PortRun& run) {
    std::string log = VisibleLine(run.Log());
    if (log.empty()) return "(not logged)";
    return run.LogIncomplete() ? log + " (incomplete)" : log;
}

// One line per port: its name, its result, its log and, for a failed port, its error.
void PrintSummary(const std::deque<PortRun>& runs, bool interrupted) {
    size_t portWidth = 4, logWidth = 3;
    for (const PortRun& r : runs) {
        portWidth = std::max(portWidth, VisibleLine(r.Port()).size());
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
    size_t failed = 0;
    for (const PortRun& r : runs) {
        bool ok = r.Succeeded();
        failed += ok ? 0 : 1;
        row(VisibleLine(r.Port()), ok ? "ok" : "FAILED", LogColumn(r),
            ok ? "" : VisibleLine(r.ErrorWithAdvice()));
    }
    std::string why = interrupted && *FirstStopName()
                          ? std::string("; interrupted by ") + FirstStopName()
                          : std::string();
    std::printf("%zu of %zu printers programmed%s%s\n", runs.size() - failed, runs.size(),
                why.c_str(), failed ? "; see the failed ports above" : ".");
}

const char* OutcomeName(int exitStatus) {
    return exitStatus == kExitSuccess       ? "success"
           : exitStatus == kExitInterrupted ? "interrupted"
                                            : "runFailed";
}

void PrintJsonSummary(const std::deque<PortRun>& runs, int exitStatus,
                      const SignatureCheck& signature) {
    JsonObject ports = JsonObject::array();
    size_t failed = 0;
    for (const PortRun& r : runs) {
        ports.push_back(r.Result());
        failed += r.Succeeded() ? 0 : 1;
    }
    std::string error;
    if (failed)
        error = std::to_string(failed) + " of " + std::to_string(runs.size()) +
                " printers not programmed";
    JsonObject last = OutcomeObject(OutcomeName(exitStatus), exitStatus, error);
    last["signature"] = SignatureJson(signature);
    last["ports"] = ports;
    WriteJsonLine(last);
}

// The several-port run: every named port started at once, the first stop request passed
// on to all of them, done when the last one has ended.
class SeveralPorts : public MultiRun {
  public:
    SeveralPorts(const ProgramOptions& options, ChildRuns& children,
                 const SignatureCheck& signature)
        : m_options(options),
          m_signature(signature),
          m_children(children),
          m_view(StderrIsTerminal() && !options.json && !options.quiet,
                 !options.json && !options.quiet) {}

    void OnPresent(const std::vector<BridgeInfo>& ports) override {
        for (const BridgeInfo& port : ports) {
            PortRun& run = m_runs.emplace_back(port.port);
            m_view.Show(run);
            int id = static_cast<int>(m_runs.size() - 1);
            if (!m_children.Start(id, ChildArguments(m_options, port.port)))
                run.End(-1, "could not be started");
        }
        m_view.Redraw(true);
    }
    void OnPortEvent(const BridgeEvent&) override {}

    void OnChildEvent(const ChildEvent& event) override {
        PortRun& run = m_runs[static_cast<size_t>(event.id)];
        if (event.kind == ChildEvent::kEnded) {
            std::string logLeft =
                run.HasOutcome() ? ""
                                 : LogLeftBehind(RunFolder(m_options), PortLogName(run.Port()));
            run.End(event.exitStatus, event.ended, logLeft);
            m_view.Redraw(true);
            return;
        }
        for (JsonObject& object : run.Feed(event.bytes)) {
            if (!object.contains("outcome"))
                m_view.OnMessage(run, object.value("level", 0), object.value("text", ""));
            if (m_options.json) {
                object["port"] = run.Port();
                WriteJsonLine(object);
            }
        }
        m_view.Redraw(false);
    }

    // A stop request for the parent is one for every child; each ends its run at a frame
    // boundary and still reports.
    void OnStopRequest(int) override {
        // Two requests may come before the loop looks: the first look passes them on.
        if (m_stopsPassed) return;
        m_stopsPassed = true;
        for (size_t id = 0; id < m_runs.size(); ++id)
            if (!m_runs[id].Ended()) m_children.Stop(static_cast<int>(id));
    }
    bool Finished() const override { return true; }  // the list never grows
    bool WatchesPorts() const override { return false; }

    int Finish() {
        m_view.Redraw(true);
        bool allOk = true, interrupted = StopRequestCount() > 0;
        for (const PortRun& run : m_runs) {
            allOk = allOk && run.Succeeded();
            interrupted = interrupted || run.Interrupted();
        }
        int exitStatus = allOk ? kExitSuccess : interrupted ? kExitInterrupted : kExitRunFailed;
        m_options.json ? PrintJsonSummary(m_runs, exitStatus, m_signature)
                       : PrintSummary(m_runs, interrupted);
        return exitStatus;
    }

  private:
    const ProgramOptions& m_options;
    const SignatureCheck& m_signature;
    ChildRuns& m_children;
    std::deque<PortRun> m_runs;  // by child id; a deque keeps them in place as it grows
    LiveView m_view;
    bool m_stopsPassed = false;
};

}  // namespace

int RunSeveralPorts(const ProgramOptions& options, const std::vector<std::string>& ports,
                    const SignatureCheck& signature) {
    if (options.json) KeepOutputFromWaiting();
    FixedPorts source(ports);
    ChildRuns children;
    SeveralPorts run(options, children, signature);
    RunUntilFinished(run, source, children);
    return run.Finish();
}
