// Where the run log goes: the program folder when it can be written, otherwise the
// user's state folder, so that an installed, read-only program still keeps its log.
#pragma once

#include <string>

class StatusLog;

struct LogFolder {
    std::string folder;          // ends in a separator
    bool inStateFolder = false;  // the program folder, or its log file, could not be used
    std::string why;             // what was wrong at the places passed over; "" for an
                                 // unwritable program folder that gave no reason
    bool usable = true;          // false: no place could take the log
    // The program folder is read-only for this user, as an installed one is, and the first
    // state folder took the log: nothing is wrong, the user only needs to know where it is.
    bool readOnlyProgramFolder = false;
};

// The program folder if this user may write there and `logName` in it is either missing
// or a regular file (not a link) that this user may write and no program holds; else the
// first state folder that takes it: $XDG_STATE_HOME/veldrane-loader/, then
// ~/.local/state/veldrane-loader/ (on Windows %LOCALAPPDATA%\veldrane-loader\), created when
// missing. When none can be used, the program folder with `usable` false and every reason.
LogFolder ChooseLogFolder(const std::string& programFolder,
                          const std::string& logName = "Status.log");

// The state folder part of ChooseLogFolder: the first state folder that takes `logName`,
// `why` saying what was wrong with the program folder; when none can be used, the program
// folder with `usable` false and every reason.
LogFolder StateLogFolder(const std::string& programFolder, const std::string& logName,
                         std::string why);

// Opens `log` as `logName` in the folder ChooseLogFolder gives. When the file will not open
// in the program folder after all (another wizard has it, a race), the state folder is
// tried; when it will not open anywhere, every reason is kept and the run goes unlogged.
LogFolder OpenRunLog(StatusLog& log, const std::string& programFolder,
                     const std::string& logName = "Status.log");

// One line for the user when the log is not in the program folder, or nowhere; "" when it
// is in the program folder. A read-only program folder gets a short note naming the log.
std::string LogFolderNotice(const LogFolder& place, const std::string& logName);

// The log file of one port of a several-printer run: "Status-ttyUSB0.log".
std::string PortLogName(const std::string& port);
