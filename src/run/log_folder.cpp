#include "log_folder.h"

std::string LogFolderNotice(const LogFolder& place, const std::string& logName) {
    if (!place.inStateFolder) return {};
    std::string why = place.why.empty() ? "The program folder cannot be written" : place.why;
    return why + "; the log is " + place.folder + logName;
}

std::string PortLogName(const std::string& port) {
    std::string name = port.rfind("/dev/", 0) == 0 ? port.substr(5) : port;
    // Port names may hold separators (pts/3) or a colon (COM3:); a file name may not.
    for (char& c : name)
        if (c == '/' || c == '\\' || c == ':') c = '_';
    while (!name.empty() && name.back() == '_') name.pop_back();
    return "Status-" + name + ".log";
}
