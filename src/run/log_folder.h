// Where the run log goes: the program folder when it can be written, otherwise the
// user's state folder, so that an installed, read-only program still keeps its log.
#pragma once

#include <string>

struct LogFolder {
    std::string folder;          // ends in a separator
    bool inStateFolder = false;  // the program folder could not be written
};

// The program folder if this user may write there, else $XDG_STATE_HOME/veldrane-loader/
// (default ~/.local/state/veldrane-loader/), created when missing. When that cannot be
// made either, the program folder (the log then fails to open and says so).
LogFolder ChooseLogFolder(const std::string& programFolder);

// One line for the user when the log is not in the program folder; "" when it is.
std::string LogFolderNotice(const LogFolder& place, const std::string& logName);

// The log file of one port of a several-printer run: "Status-ttyUSB0.log".
std::string PortLogName(const std::string& port);
