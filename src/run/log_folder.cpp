/*
 * Tries to open the run log where the folder choice points, falls back once, and words the outcome
 * for the user. The LogFolder carries the state: each failed open adds to its `why`, which
 * LogFolderNotice later turns into one line. PortLogName works apart from this, on text alone.
 */
#include "log_folder.h"

#include "program_run.h"

namespace {

// Reads the failure from `log`, so call it before another Open is tried.
std::string WithOpenFailure(const LogFolder& place, const std::string& logName,
                            const StatusLog& log) {
    std::string where = place.inStateFolder ? place.folder : std::string("the program folder");
    return place.why + (place.why.empty() ? "" : "; ") + logName + " in " + where + " " +
           log.OpenFailure();
}

}  // namespace

LogFolder OpenRunLog(StatusLog& log, const std::string& programFolder, const std::string& logName) {
    LogFolder place = ChooseLogFolder(programFolder, logName);
    if (!place.usable || log.Open(place.folder, logName)) return place;
    if (!place.inStateFolder) {
        // Another wizard in the same program folder holds its log: this one logs beside it.
        place = StateLogFolder(programFolder, logName, WithOpenFailure(place, logName, log));
        if (!place.usable || log.Open(place.folder, logName)) return place;
    }
    place.why = WithOpenFailure(place, logName, log);
    place.usable = false;
    return place;
}

std::string LogFolderNotice(const LogFolder& place, const std::string& logName) {
    if (place.usable && !place.inStateFolder) return {};
    // Only a plain read-only refusal gets here; a fallback after a failed open leaves the flag
    // false and shows its reason below.
    if (place.usable && place.readOnlyProgramFolder) return "The log is " + place.folder + logName;
    std::string why = place.why.empty() ? "The program folder cannot be written" : place.why;
    if (!place.usable) return why + "; the run is not logged";
    return why + "; the log is " + place.folder + logName;
}

std::string PortLogName(const std::string& port) {
    // "/dev/pts/3" becomes "pts/3", then "Status-pts_3.log"; "COM3:" loses its trailing underscore
    // and gives "Status-COM3.log".
    std::string name = port.rfind("/dev/", 0) == 0 ? port.substr(5) : port;
    // Port names may hold separators (pts/3) or a colon (COM3:); a file name may not.
    for (char& c : name)
        if (c == '/' || c == '\\' || c == ':') c = '_';
    while (!name.empty() && name.back() == '_') name.pop_back();
    return "Status-" + name + ".log";
}
