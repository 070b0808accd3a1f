#include "live_view.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "port_discovery.h"
#include "progress_display.h"
#include "terminal.h"
#include "terminal_text.h"

namespace {

constexpr size_t kBarWidth = 20;
constexpr size_t kShortPortWidth = 12;  // "...usb0-port0" still tells ports apart
constexpr int kAssumedColumns = 80;     // a terminal that does not say
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);

}  // namespace

std::string FitText(const std::string& text, size_t width, bool keepEnd) {
    static const std::string kCut = "...";
    if (text.size() <= width) return text;
    if (width <= kCut.size()) return text.substr(keepEnd ? text.size() - width : 0, width);
    size_t keep = width - kCut.size();
    return keepEnd ? kCut + text.substr(text.size() - keep) : text.substr(0, keep) + kCut;
}

LiveView::LiveView(bool terminal, bool plain) : m_terminal(terminal), m_plain(plain && !terminal) {}

void LiveView::Show(const PortRun& run) {
    if (std::find(m_shown.begin(), m_shown.end(), &run) == m_shown.end()) m_shown.push_back(&run);
}

void LiveView::Hide(const PortRun& run) {
    m_shown.erase(std::remove(m_shown.begin(), m_shown.end(), &run), m_shown.end());
    m_tenths.erase(std::remove_if(m_tenths.begin(), m_tenths.end(),
                                  [&](const Plain& p) { return p.run == &run; }),
                   m_tenths.end());
}

void LiveView::SetFooter(const std::string& footer) {
    m_footer = VisibleLine(footer);
}

int& LiveView::PlainTenth(const PortRun& run) {
    for (Plain& p : m_tenths)
        if (p.run == &run) return p.tenth;
    m_tenths.push_back({&run, -1});
    return m_tenths.back().tenth;
}

void LiveView::OnMessage(PortRun& run, int level, const std::string& text) {
    if (!m_plain || level > 1) return;
    std::string label = PortLabel(run.Label());
    if (!IsWriteMessage(text.c_str())) {
        std::fprintf(stderr, "%s%s: %s%s\n", LineStamp().c_str(), label.c_str(),
                     level == 0 ? "error: " : "", VisibleLine(text).c_str());
        return;
    }
    // The blocks' own lines would drown the others; a line at every tenth instead.
    int& tenth = PlainTenth(run);
    if (run.Percent() / 10 == tenth) return;
    tenth = run.Percent() / 10;
    std::fprintf(stderr, "%s%s: Writing %d %%\n", LineStamp().c_str(), label.c_str(),
                 run.Percent());
}

void LiveView::Say(const std::string& line) {
    Clear();
    // A lasting line on a terminal is seen when it comes; in a service log it needs its time.
    std::fprintf(stderr, "%s%s\n", LineStamp().c_str(), VisibleLine(line).c_str());
    std::fflush(stderr);
    Redraw(true);
}

void LiveView::Clear() {
    if (!m_terminal || m_drawnRows == 0) return;
    std::fprintf(stderr, "\033[%zuA\r\033[J", m_drawnRows);
    m_drawnRows = 0;
}

void LiveView::Redraw(bool force) {
    if (!m_terminal) return;
    auto now = std::chrono::steady_clock::now();
    if (!force && now - m_drawnAt < kRedrawEvery) return;
    m_drawnAt = now;
    // The cursor goes back one row per line: a line that wrapped would leave a stale row.
    int columns = StderrColumns();
    size_t width = static_cast<size_t>(columns > 0 ? columns : kAssumedColumns);
    std::vector<const PortRun*> shown = m_shown;
    std::stable_sort(shown.begin(), shown.end(), [](const PortRun* a, const PortRun* b) {
        return NaturalNameLess(a->Label(), b->Label());
    });
    size_t portWidth = 4;
    for (const PortRun* r : shown) portWidth = std::max(portWidth, VisibleLine(r->Label()).size());
    size_t rows = shown.size() + (m_footer.empty() ? 0 : 1);
    if (m_drawnRows) std::fprintf(stderr, "\033[%zuA", m_drawnRows);
    for (const PortRun* r : shown)
        std::fprintf(stderr, "\r\033[K%s\n", StatusLine(*r, portWidth, width).c_str());
    if (!m_footer.empty())
        std::fprintf(stderr, "\r\033[K%s\n", FitText(m_footer, width - 1, false).c_str());
    if (rows < m_drawnRows) std::fputs("\033[J", stderr);
    m_drawnRows = rows;
    std::fflush(stderr);
}

std::string LiveView::StatusLine(const PortRun& run, size_t portWidth, size_t columns) {
    // The last column stays empty: some terminals wrap as soon as it is written.
    size_t room = columns > 1 ? columns - 1 : 1;
    char percent[8];
    std::snprintf(percent, sizeof percent, "%3d %%", std::clamp(run.Percent(), 0, 100));
    const size_t kPercentWidth = std::strlen(percent);  // never shortened
    const size_t kAroundBar = 4;                        // " [" and "] "
    const size_t kStepWanted = 21;                      // " " and 20 of the message
    size_t barWidth = kBarWidth;
    auto fixed = [&] { return portWidth + kAroundBar + barWidth + kPercentWidth; };
    // Give way in this order: the port down to a short tail, the bar, then the port.
    while (fixed() + kStepWanted > room && portWidth > kShortPortWidth) --portWidth;
    while (fixed() > room && barWidth > 0) --barWidth;
    while (fixed() > room && portWidth > 0) --portWidth;

    std::string line = FitText(VisibleLine(run.Label()), portWidth, true);
    line.resize(portWidth, ' ');
    std::string bar(barWidth * static_cast<size_t>(std::clamp(run.Percent(), 0, 100)) / 100, '#');
    bar.resize(barWidth, '.');
    line += " [" + bar + "] " + percent;
    if (room > line.size() + 1) {
        // Two appends: `" " + temporary` inserts in place, which GCC 12 at -O3 takes for an
        // overlapping copy (-Wrestrict).
        size_t left = room - line.size() - 1;
        line += ' ';
        line += FitText(VisibleLine(run.LiveText()), left, false);
    }
    return line;
}
