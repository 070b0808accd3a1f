// What veldrane-flash program shows while a run lasts: on a terminal lasting lines for the
// steps and a bar redrawn in place for the blocks, with the write rate and the time left;
// otherwise plain lines, each with its time.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

// Rate and time left of the write phase, from the percent the engine reports.
class WriteRate {
  public:
    // Called with every message; the write phase starts with its first block.
    void Update(int percent, const char* text, int64_t imageSize);
    bool Known() const { return m_bytesPerSecond > 0; }
    double BytesPerSecond() const { return m_bytesPerSecond; }
    int SecondsLeft() const { return m_secondsLeft; }
    // " 12.3 KiB/s  0:17 left", or "" before the rate is known.
    std::string Describe() const;

  private:
    bool m_writing = false;
    int m_startPercent = 0;
    std::chrono::steady_clock::time_point m_start;
    double m_bytesPerSecond = 0;
    int m_secondsLeft = 0;
};

// True for the engine's messages of the write phase.
bool IsWriteMessage(const char* text);

// The bar's line in at most `columns` - 1 columns (the last one stays empty: some terminals
// wrap as soon as it is written): the rate gives way first, then the bar; the percentage
// always shows.
std::string BarLine(int percent, const std::string& rate, int columns);

class ProgressDisplay {
  public:
    static constexpr int kQuiet = -1;  // a verbosity that shows errors only

    // `imageSize` gives bytes per second; 0 while it is not known.
    ProgressDisplay(int verbosity, bool terminal);

    // `progressItem` non-zero: one of the engine's per-block messages.
    void OnMessage(int percent, int level, int progressItem, const char* text, int64_t imageSize);
    void Finish();

  private:
    void DrawBar(int percent);
    void ClearBar();
    void PrintPlainProgress(int percent);

    int m_verbosity;
    bool m_terminal;
    bool m_drawn = false;
    int m_percent = -1;
    int m_plainTenth = 0;  // last tenth of the write phase printed as a plain line
    WriteRate m_rate;
};
