/*
 * Turns the engine's messages into lines and a progress bar on stderr. Each message first updates
 * the write rate, then may print a lasting line, and last redraws the bar or, without a terminal,
 * prints a tenth of the write phase. A drawn bar has to be cleared before other text is written,
 * which OnMessage and Finish do through ClearBar.
 */
#include "progress_display.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "terminal.h"
#include "terminal_text.h"

bool IsWriteMessage(const char* text) {
    return text && std::strncmp(text, "Writing block", 13) == 0;
}

void WriteRate::Update(int percent, const char* text, int64_t imageSize) {
    auto now = std::chrono::steady_clock::now();
    if (!IsWriteMessage(text)) return;
    // The first block only sets the starting point; a rate needs a later message with a higher
    // percent.
    if (!m_writing) {
        m_writing = true;
        m_start = now;
        m_startPercent = percent;
        return;
    }
    double seconds = std::chrono::duration<double>(now - m_start).count();
    int done = percent - m_startPercent;
    if (seconds <= 0 || done <= 0 || imageSize <= 0) return;
    // The image size counts as the full 100 percent. From 10 to 30 percent in 10 s, an image of
    // 1000000 bytes gives 20000 bytes/s and 10 * 70 / 20 = 35 s left; the 0.5 rounds to the
    // nearest second.
    m_bytesPerSecond = static_cast<double>(imageSize) * done / 100.0 / seconds;
    m_secondsLeft = static_cast<int>(seconds * (100 - percent) / done + 0.5);
}

std::string WriteRate::Describe() const {
    if (!Known()) return {};
    char text[64];
    std::snprintf(text, sizeof text, " %6.1f KiB/s %3d:%02d left", m_bytesPerSecond / 1024,
                  m_secondsLeft / 60, m_secondsLeft % 60);
    return text;
}

std::string BarLine(int percent, const std::string& rate, int columns) {
    constexpr size_t kMostBar = 40, kLeastBar = 10;
    char number[8];
    std::snprintf(number, sizeof number, "%3d %%", std::clamp(percent, 0, 100));
    size_t room = static_cast<size_t>(columns > 1 ? columns - 1 : 1);
    size_t fixed = std::strlen("[] ") + std::strlen(number);
    // The rate shows only if a bar of 10 still fits. With a rate of 25 characters and 8 fixed ones
    // that takes 44 columns; at 43 the rate goes and the bar grows to 34.
    std::string shownRate = fixed + kLeastBar + rate.size() <= room ? rate : "";
    size_t used = fixed + shownRate.size();
    // The comparison keeps the unsigned subtraction from wrapping around.
    size_t width = std::min(kMostBar, room > used ? room - used : 0);
    std::string bar(width * static_cast<size_t>(std::clamp(percent, 0, 100)) / 100, '#');
    bar.resize(width, '.');
    return "[" + bar + "] " + number + shownRate;
}

ProgressDisplay::ProgressDisplay(int verbosity, bool terminal)
    : m_verbosity(verbosity), m_terminal(terminal && verbosity != kQuiet) {}

void ProgressDisplay::OnMessage(int percent, int level, int progressItem, const char* text,
                                int64_t imageSize) {
    m_rate.Update(percent, text, imageSize);
    // A line per block would push the steps out of sight: on a terminal the bar stands for
    // the blocks, elsewhere the write phase has its tenths.
    bool quiet = m_verbosity == kQuiet;
    bool perBlock = m_terminal ? progressItem != 0 : IsWriteMessage(text);
    // Errors show even when quiet; level 1 steps show unless they are per block; a verbosity above
    // 0 shows everything.
    bool shown = level == 0 || (!quiet && ((level <= 1 && !perBlock) || m_verbosity > 0));
    if (shown) {
        ClearBar();
        std::fprintf(stderr, "%s%s%s\n", LineStamp().c_str(), level == 0 ? "error: " : "",
                     VisibleText(text ? text : "").c_str());
    }
    if (m_terminal && (shown || percent != m_percent || m_rate.Known())) DrawBar(percent);
    if (!m_terminal && !quiet && IsWriteMessage(text)) PrintPlainProgress(percent);
    m_percent = percent;
}

void ProgressDisplay::Finish() {
    ClearBar();
    std::fflush(stderr);
}

void ProgressDisplay::DrawBar(int percent) {
    constexpr int kAssumedColumns = 80;  // a terminal that does not say
    int columns = StderrColumns();
    std::string line = BarLine(percent, m_rate.Describe(), columns > 0 ? columns : kAssumedColumns);
    // Erases to the end of the line, since the line drawn before may have been longer.
    std::fprintf(stderr, "\r%s\033[K", line.c_str());
    std::fflush(stderr);
    m_drawn = true;
}

void ProgressDisplay::ClearBar() {
    if (m_drawn) std::fprintf(stderr, "\r\033[K");
    m_drawn = false;
}

// Without a terminal: one line at every tenth of the write phase.
void ProgressDisplay::PrintPlainProgress(int percent) {
    int tenth = percent / 10;
    // A jump from 12 to 35 percent prints one line, and nothing is printed below 10.
    if (tenth <= m_plainTenth) return;
    m_plainTenth = tenth;
    std::fprintf(stderr, "%sWriting: %3d %%%s\n", LineStamp().c_str(), percent,
                 m_rate.Describe().c_str());
    std::fflush(stderr);
}
