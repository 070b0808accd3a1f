/*
 * Puts a UTC time before stderr lines when neither a terminal nor the journal receives them;
 * otherwise the text passes unchanged.
 */
#include <algorithm>
#include <chrono>

#include "station_record.h"
#include "terminal.h"

std::string LineStamp() {
    // Where stderr goes does not change during a run.
    static const bool stamped = !StderrIsTerminal() && !StderrIsJournal();
    return stamped ? UtcTimestamp(std::chrono::system_clock::now()) + " " : std::string();
}

std::string StampedLines(const std::string& text) {
    std::string stamp = LineStamp();
    if (stamp.empty()) return text;
    std::string stamped;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = std::min(text.find('\n', start), text.size());
        // Empty lines stay bare: "a\n\nb\n" gets a stamp before a and before b, and none after the
        // final newline.
        if (end > start) stamped += stamp;
        stamped.append(text, start, end - start);
        if (end == text.size()) break;
        stamped += '\n';
        start = end + 1;
    }
    return stamped;
}
