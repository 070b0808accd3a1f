// The options of veldrane-flash program, shared by the one-port run and the
// several-port run that starts one child per port.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ProgramOptions {
    std::vector<std::string> ports;
    bool allBridges = false;  // every attached printer bridge instead of --port
    bool bootMode = false;
    std::string microKernel;
    std::string programFolder;
    std::string package;
    int32_t bitRate = 115200;  // the working bit rate to ask the printer's kernel for
    int verbosity = 0;
    bool quiet = false;  // the outcome only
    bool json = false;
    bool portLog = false;  // log to Status-<port>.log (a child of a several-port run)
};

// One port, in this process. Returns the exit status.
int RunOnePort(const ProgramOptions& options, const std::string& port);

// Every port in a child process of its own; 0 only when all of them succeeded.
int RunSeveralPorts(const ProgramOptions& options, const std::vector<std::string>& ports);
