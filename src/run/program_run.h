// The program page's run, shared by both front ends: its fixed parameters, the
// Status.log writer and the "Program" flow from the package to the trailer.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "engine.h"
#include "firmware_package.h"
#include "package_check.h"

// The printer's microcontroller, as the run selects it and as a package's signature names it.
constexpr const char* kPrinterDeviceCode = "2329";

// The program page's working bit rate.
constexpr int32_t kPageBitRate = 115200;

// The page's fixed ProgramParams; owns the texts the record points into, so it is
// neither copied nor moved.
class FixedProgramParams {
  public:
    // Kernel module paths are formed from `programFolder`, which ends in a separator.
    explicit FixedProgramParams(const std::string& programFolder);
    FixedProgramParams(const FixedProgramParams&) = delete;
    FixedProgramParams& operator=(const FixedProgramParams&) = delete;

    void SetPortName(const std::string& portName);
    // The working bit rate to ask the kernel for in place of the page's (the command
    // line's --bit-rate; the wizard keeps the page's).
    void SetBitRate(int32_t bitRate);
    // Resets the target into its boot program and loads `microKernelPath` first (the
    // wizard never does; technicians can from the command line).
    void SelectBootMode(const std::string& microKernelPath);
    const ProgramParams& Params() const { return m_params; }

  private:
    std::string m_portName, m_mainKernelPath, m_writeModulePath, m_eraseModulePath,
        m_microKernelPath;
    ProgramParams m_params;
};

struct UnusableModuleFile {
    std::string path;
    std::string fault;  // what the run would fail with, before sending anything
};

// The module files of `params` that a run could not send (missing, not a regular file,
// empty), in the order the run needs them; empty when all are there.
std::vector<UnusableModuleFile> UnusableModuleFiles(const ProgramParams& params);

// "Status.log" in the program folder: one "%d: %s" line per engine message and a
// trailer after every run that reached the engine. Lines end with CR LF everywhere.
class StatusLog {
  public:
    StatusLog() = default;
    ~StatusLog() { Close(); }
    StatusLog(const StatusLog&) = delete;
    StatusLog& operator=(const StatusLog&) = delete;

    // Creates the file or empties it; when it cannot be created the log stays closed
    // and writes nothing.
    bool Open(const std::string& programFolder);
    // The same with another file name, e.g. one log per port when several printers run.
    bool Open(const std::string& folder, const std::string& fileName);
    bool IsOpen() const { return m_file != nullptr; }
    // What went wrong with the last Open that failed ("is in use by another program").
    const std::string& OpenFailure() const { return m_openFailure; }
    void Close();

    void WriteMessage(int level, const char* text);
    void WriteTrailer();
    // Lines that could not be written to an open log (a full disk); they are lost.
    unsigned LostLines() const { return m_lostLines; }

  private:
    void WriteLine(const std::string& line);
    std::FILE* m_file = nullptr;
    unsigned m_lostLines = 0;
    std::string m_openFailure;
};

constexpr const char* kStatusLogName = "Status.log";
constexpr const char* kRunTrailer = "****** END OF CURRENT UPDATE ******";

// What a front end hears of every engine message, after its log line is written.
// It may store non-zero in *abortRequested to stop the write phase.
using RunObserver = std::function<void(int percent, int level, int progressItem, const char* text,
                                       uint8_t* abortRequested)>;

enum class ProgramOutcome {
    Success,
    PackageUnavailable,  // the package could not be read: nothing was sent
    PackageUnusable,     // a required part is missing or the image is empty: nothing was sent
    RunFailed,           // the engine's run failed; its error is the log's last message line
};

// What a front end tells the user beside the outcome.
struct RunDetails {
    std::string lastError;       // the engine's error message of a failed run
    std::string packageProblem;  // why the package was refused, for a person
    bool logIncomplete = false;  // a line of this run could not be written to Status.log
    RunEnding ending;            // whether it was interrupted, and what that left behind
    SignatureCheck signature;    // what the package's check found of its signature
};

// After a failed run whose printer took another bit rate: the printer's kernel listens
// at that rate until the printer is switched off, so every later run fails until then.
// The advice for the outcome's details; "" when there is none.
std::string PowerCycleAdvice(ProgramOutcome outcome, const RunEnding& ending);

// The "Program" button: reads and checks the package in full (CheckPackageFile, with its
// signature), hands a copy of that image to ProgramTarget with `params`, logs every
// message and the trailer. A package the check refuses never reaches the target: an empty
// image would leave the printer without firmware, an unsigned one may not be the maker's.
ProgramOutcome RunProgram(const std::string& packagePath, const PackageTrust& trust,
                          const ProgramParams& params, StatusLog& log, const RunObserver& observer,
                          RunDetails* details = nullptr);

// The same after the check: `check` is the CheckPackageFile that made the current package,
// and a package it refused is not programmed. For a front end that refuses a package
// before it touches a port or a log, and then programs what it checked.
ProgramOutcome ProgramCheckedPackage(const PackageCheck& check, const ProgramParams& params,
                                     StatusLog& log, const RunObserver& observer,
                                     RunDetails* details = nullptr);
