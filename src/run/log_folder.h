// Where the run log goes: the program folder when it can be written, otherwise the
// user's state folder, so that an installed, read-only program still keeps its log.
#pragma once

#include <string>

struct LogFolder {
    std::string folder;          // ends in a separator
    bool inStateFolder = false;  // the program folder, or its log file, could not be written
    std::string why;             // what was wrong there; "" for an unwritable folder
};

// The program folder if this user may write there and `logName` in it is either missing
// or a regular file (not a link) that this user may write; else $XDG_STATE_HOME/veldrane-loader/
// (default ~/.local/state/veldrane-loader/; on Windows %LOCALAPPDATA%\veldrane-loader\),
// created when missing. When that cannot be made either, the program folder (the log
// then fails to open and says so).
LogFolder ChooseLogFolder(const std::string& programFolder,
                          const std::string& logName = "Status.log");

// One line for the user when the log is not in the program folder; "" when it is.
std::string LogFolderNotice(const LogFolder& place, const std::string& logName);

// The log file of one port of a several-printer run: "Status-ttyUSB0.log".
std::string PortLogName(const std::string& port);
