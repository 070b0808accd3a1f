#include <chrono>

#include "station_record.h"
#include "terminal.h"

std::string LineStamp() {
    // Where stderr goes does not change during a run.
    static const bool stamped = !StderrIsTerminal() && !StderrIsJournal();
    return stamped ? UtcTimestamp(std::chrono::system_clock::now()) + " " : std::string();
}
