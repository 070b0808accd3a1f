// Several printers at once, the part both platforms share: what each port's child is
// told, what its JSON lines show, and the summary. The platform files start the
// children, read their output and collect their exit.
#pragma once

#include <chrono>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "program_options.h"

using SeveralJson = nlohmann::ordered_json;

struct PortRun {
    std::string port;
    std::string pending;  // output after its last complete line
    int percent = 0;
    std::string step;     // its last step message
    int plainTenth = -1;  // the write phase's tenth last printed as a plain line
    SeveralJson last;     // its outcome object; null when it ended without one
    int exitStatus = -1;
    std::string ended;  // why it ended without an outcome
    std::string logLeft;  // the log file a child without an outcome left behind
};

std::vector<PortRun> PortRuns(const std::vector<std::string>& ports);

// The child's argument list, argv[0] first.
std::vector<std::string> ChildArguments(const ProgramOptions& options, const std::string& port);

// Sets `ended` for a child that exited without its outcome object.
void NoteExit(PortRun& run, int exitStatus);


class SeveralPortsView {
  public:
    // `quiet`: no live lines at all, the summary only.
    SeveralPortsView(std::vector<PortRun>& runs, bool json, bool terminal, bool quiet = false);

    // Output of `run`'s child as it arrives; every complete line is one JSON object.
    void OnOutput(PortRun& run, const char* data, size_t size);
    void Redraw(bool force);

  private:
    void OnObject(PortRun& run, SeveralJson object);
    static void PrintPlain(PortRun& run, int level, const std::string& text);
    // A port's live line in at most `columns` - 1 columns: the port and the message give
    // way, the percentage never does.
    std::string StatusLine(const PortRun& run, size_t columns) const;

    static constexpr size_t kBarWidth = 20;
    static constexpr size_t kShortPortWidth = 12;  // "...usb0-port0" still tells ports apart
    static constexpr int kAssumedColumns = 80;     // a terminal that does not say

    std::vector<PortRun>& m_runs;
    bool m_json, m_terminal, m_quiet;
    size_t m_width = 4;
    bool m_drawn = false;
    std::chrono::steady_clock::time_point m_drawnAt{};
};

// Prints the summary (table or JSON) once every child has ended; the exit status.
int FinishSeveralPorts(std::vector<PortRun>& runs, const ProgramOptions& options);
