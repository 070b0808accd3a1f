// The options of a programming run: declared once for every command that runs printers
// (program, its several-port form, the station), and what each port's child is told.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "package_check.h"

namespace CLI {
class App;
}

// What every run of a printer is given, whichever command starts it.
struct RunOptions {
    std::string programFolder;
    int32_t bitRate = 115200;    // the working bit rate to ask the printer's kernel for
    bool allowUnsigned = false;  // a package without a signature file passes, with a warning
};

// Declares --program-folder, --bit-rate and --allow-unsigned on `command`; `logs` says
// where its logs go.
void AddRunOptions(CLI::App* command, RunOptions& options, const std::string& logs);

// Declares --program-folder where it only says where the trusted keys are (check).
void AddKeyFolderOption(CLI::App* command, std::string& programFolder);

// The folder a run takes the module files from and logs to, with its separator: the
// --program-folder given, else the program's own folder.
std::string RunFolder(const RunOptions& options);

// The keys of the run folder, and whether an unsigned package may pass.
PackageTrust TrustOf(const RunOptions& options);

struct ProgramOptions : RunOptions {
    std::vector<std::string> ports;
    bool allBridges = false;  // every attached printer bridge instead of --port
    bool bootMode = false;
    std::string microKernel;
    std::string package;
    int verbosity = 0;
    bool quiet = false;  // the outcome only
    bool json = false;
    // How a front end of several runs starts its children; not for people.
    bool portLog = false;       // log to Status-<port>.log
    std::string logName;        // log to this file instead (a station's run)
    std::string stationRecord;  // the station's record, for a run whose station is gone
    std::string stationFacts;   // the station's part of this run's record line (JSON)
};

// The child's argument list for `port`, argv[0] first.
std::vector<std::string> ChildArguments(const ProgramOptions& options, const std::string& port);

// One port, in this process, programming the current package `package` checked (the
// check of options.package). Returns the exit status.
int RunOnePort(const ProgramOptions& options, const std::string& port, const PackageCheck& package);

// Every port in a child process of its own; 0 only when all of them succeeded.
// `signature` is what the check of the package the children read found.
int RunSeveralPorts(const ProgramOptions& options, const std::vector<std::string>& ports,
                    const SignatureCheck& signature);
