// What a person sees of several runs at once. On a terminal: a live line per run shown
// and a footer line (the station's tally), redrawn in place at most ten times a second,
// with lasting lines (arrivals, results) above them. Elsewhere: plain lines, each with
// its port, the write phase once per tenth. Every text from outside (ports, USB strings,
// the printer's replies) is shown, never obeyed.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "port_outcome.h"

// `text` in at most `width` columns, cut with "..." at its start (`keepEnd`: a device path
// differs at its end) or at its end (a message says most first).
std::string FitText(const std::string& text, size_t width, bool keepEnd);

class LiveView {
  public:
    // `terminal`: stderr is a terminal that takes the cursor sequences. `plain`: print
    // the runs' messages as plain lines when it is not (false: quiet, or JSON).
    LiveView(bool terminal, bool plain);

    void Show(const PortRun& run);  // the run gets a live line
    void Hide(const PortRun& run);
    void SetFooter(const std::string& footer);

    // A message of `run`'s child (level, its text): a plain line where it is due.
    void OnMessage(PortRun& run, int level, const std::string& text);
    // A line that stays, above the live lines.
    void Say(const std::string& line);
    void Redraw(bool force);
    void Clear();  // the live lines go, before a summary
    bool OnTerminal() const { return m_terminal; }

    // A run's live line in at most `columns` - 1 columns, its port `portWidth` wide: the
    // port and the message give way, the percentage never does.
    static std::string StatusLine(const PortRun& run, size_t portWidth, size_t columns);

  private:
    struct Plain {
        const PortRun* run;
        int tenth;  // the write phase's tenth last printed
    };
    int& PlainTenth(const PortRun& run);

    bool m_terminal, m_plain;
    std::vector<const PortRun*> m_shown;
    std::vector<Plain> m_tenths;
    std::string m_footer;
    size_t m_drawnRows = 0;
    std::chrono::steady_clock::time_point m_drawnAt{};
};
