// Exit status of veldrane-flash; scripts depend on these values.
#pragma once

enum ExitCode : int {
    kExitSuccess = 0,
    kExitPackageUnavailable = 1,
    kExitPackageUnusable = 2,
    kExitRunFailed = 3,
    kExitNoPort = 4,
    kExitInterrupted = 5,        // SIGINT/SIGTERM (Ctrl-C/Ctrl-Break) ended the run early
    kExitRecordIncomplete = 6,   // the station could not write every line of its record
    kExitRecordUnavailable = 7,  // report: the record or the database could not be read
    kExitUsage = 64,
};
