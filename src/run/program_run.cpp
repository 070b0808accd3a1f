/*
 * Carries a firmware package to the engine and records how the run went. RunProgram checks the
 * package and passes the result to ProgramCheckedPackage, which refuses it or copies its image out
 * for ProgramImage. While ProgramTarget runs, its messages come back through OnEngineMessage into
 * the StatusLog, the run's context and the front end's observer. The parameter record holds bare
 * pointers into its FixedProgramParams, so that object has to outlive the run.
 */
#include "program_run.h"

#include <new>
#include <vector>

#include "log_file.h"
#include "package_check.h"
#include "run_under_way.h"

// The names are joined to the folder as it stands: "/opt/p/" gives "/opt/p/Genm2329.cde", but
// "/opt/p" would give "/opt/pGenm2329.cde".
FixedProgramParams::FixedProgramParams(const std::string& programFolder)
    : m_mainKernelPath(programFolder + "Genm2329.cde"),
      m_writeModulePath(programFolder + "Genw2329.cde"),
      m_eraseModulePath(programFolder + "Gene2329.cde") {
    m_params.residentKernel = 1;
    m_params.portName = m_portName.c_str();
    m_params.syncBitRate = 9600;
    m_params.bitRate = kPageBitRate;
    m_params.clockHz = 22118400;
    m_params.writeAddress = 0;
    m_params.eraseBlocks = nullptr;  // every block the target reports
    m_params.eraseBlockCount = 0;
    m_params.deviceCode = kPrinterDeviceCode;
    m_params.mainKernelPath = m_mainKernelPath.c_str();
    m_params.writeModulePath = m_writeModulePath.c_str();
    m_params.eraseModulePath = m_eraseModulePath.c_str();
}

void FixedProgramParams::SetPortName(const std::string& portName) {
    m_portName = portName;
    // Assigning may move the string's buffer, so the pointer is taken again; the old one could
    // dangle.
    m_params.portName = m_portName.c_str();
}

void FixedProgramParams::SelectBootMode(const std::string& microKernelPath) {
    m_microKernelPath = microKernelPath;
    // Replaces the 1 set by the constructor; no method sets it back, so the object stays in boot
    // mode.
    m_params.residentKernel = 0;
    m_params.microKernelPath = m_microKernelPath.c_str();
}

void FixedProgramParams::SetBitRate(int32_t bitRate) {
    m_params.bitRate = bitRate;
}

std::vector<UnusableModuleFile> UnusableModuleFiles(const ProgramParams& params) {
    std::vector<UnusableModuleFile> unusable;
    // The run's own check, so that the page, the station and the run agree.
    for (const char* path :
         {params.mainKernelPath, params.eraseModulePath, params.writeModulePath}) {
        std::string fault = ModuleFileFault(path);
        // A null path is listed as "", because a std::string cannot be made from a null pointer.
        if (!fault.empty()) unusable.push_back({path ? path : "", fault});
    }
    return unusable;
}

bool StatusLog::Open(const std::string& programFolder) {
    return Open(programFolder, kStatusLogName);
}

// The earlier file is closed first, so a failed Open leaves the log closed instead of writing on
// into the old file. The count of lost lines is kept across files.
bool StatusLog::Open(const std::string& folder, const std::string& fileName) {
    Close();
    m_openFailure.clear();
    m_file = OpenLogFile(folder + fileName, &m_openFailure);
    // Unbuffered: a line that cannot be written is lost alone, never retried later
    // between other lines.
    if (m_file) std::setvbuf(m_file, nullptr, _IONBF, 0);
    return m_file != nullptr;
}

void StatusLog::Close() {
    if (m_file) std::fclose(m_file);
    // Cleared so that a second Close, or the destructor after one, does not close the file twice.
    m_file = nullptr;
}

void StatusLog::WriteLine(const std::string& line) {
    // A closed log drops the line without counting it; m_lostLines grows only for an open file.
    if (!m_file) return;
    std::string whole = line + "\r\n";
    // A run can end with the process (a kill, a power cut): each line goes out at once.
    bool written = std::fwrite(whole.data(), 1, whole.size(), m_file) == whole.size() &&
                   std::fflush(m_file) == 0;
    if (written) return;
    ++m_lostLines;
    // The stream's error flag stays set until cleared; the next line starts without it.
    std::clearerr(m_file);
}

// Level 2 with the text "Done" gives "2: Done"; a null text gives "2: ".
void StatusLog::WriteMessage(int level, const char* text) {
    WriteLine(std::to_string(level) + ": " + (text ? text : ""));
}

void StatusLog::WriteTrailer() {
    WriteLine(kRunTrailer);
    WriteLine("");
}

// The unconfirmed rate is looked at before the switched one, so it decides the wording when both
// are set. With 115200 unconfirmed, not refused by the host and no flash change, the advice names
// 115200 bit/s and says that nothing was erased.
std::string PowerCycleAdvice(ProgramOutcome outcome, const RunEnding& ending) {
    if (outcome != ProgramOutcome::RunFailed) return "";
    const char* const kSwitchOff = "Switch the printer off and on before the next run";
    std::string erased = ending.flashChanged ? "" : "; nothing was erased";
    if (ending.unconfirmedBitRate != 0) {
        std::string rate = std::to_string(ending.unconfirmedBitRate);
        if (ending.hostRefusedBitRate)
            return "the printer took " + rate + " bit/s, but this port cannot be set to that rate" +
                   erased + ". " + kSwitchOff;
        return "the printer took " + rate +
               " bit/s but did not answer at that rate (the line or its USB bridge may not "
               "carry it)" +
               erased + ". " + kSwitchOff;
    }
    if (ending.switchedBitRate != 0)
        return "the printer still listens at " + std::to_string(ending.switchedBitRate) +
               " bit/s, where this run left it. " + kSwitchOff;
    return "";
}

namespace {

// Lives on ProgramImage's stack and borrows the log and observer, so it is valid only during that
// call.
struct RunContext {
    StatusLog* log;
    const RunObserver* observer;
    std::string lastError;
};

int OnEngineMessage(void* context, int32_t percent, int32_t level, int32_t progressItem,
                    const char* text, uint8_t* abortRequested) {
    auto* run = static_cast<RunContext*>(context);
    run->log->WriteMessage(level, text);
    // Each error replaces the one before, so the last one reported is kept.
    if (level == Error) run->lastError = text ? text : "";
    // Calling an empty std::function would throw, so a run without an observer skips it.
    if (*run->observer) (*run->observer)(percent, level, progressItem, text, abortRequested);
    return 0;
}

ProgramOutcome ProgramImage(const std::vector<uint8_t>& image, const ProgramParams& params,
                            StatusLog& log, const RunObserver& observer, RunDetails& details) {
    RunContext context{&log, &observer, {}};
    // The log counts over its whole life, so this run's losses show as a difference: 3 before and
    // 3 after means that this run lost none.
    unsigned lostBefore = log.LostLines();
    bool ok;
    {
        // The inner scope ends after the trailer is written; moving the trailer out of it would
        // let a waiter end the process before that line is in the log.
        RunUnderWay underWay;
        ok = ProgramTarget(&params, image.data(), static_cast<int32_t>(image.size()),
                           &OnEngineMessage, &context);
        log.WriteTrailer();
    }
    // Errors reported during a run that still succeeded are not passed on.
    details.lastError = ok ? std::string() : context.lastError;
    details.logIncomplete = log.LostLines() != lostBefore;
    details.ending = LastRunEnding();
    return ok ? ProgramOutcome::Success : ProgramOutcome::RunFailed;
}

}  // namespace

ProgramOutcome RunProgram(const std::string& packagePath, const PackageTrust& trust,
                          const ProgramParams& params, StatusLog& log, const RunObserver& observer,
                          RunDetails* details) {
    return ProgramCheckedPackage(CheckPackageFile(packagePath, trust), params, log, observer,
                                 details);
}

ProgramOutcome ProgramCheckedPackage(const PackageCheck& check, const ProgramParams& params,
                                     StatusLog& log, const RunObserver& observer,
                                     RunDetails* details) {
    RunDetails ignored;
    // With a null `details` the results go to a local record, so the code below needs no null
    // checks.
    RunDetails& out = details ? *details : ignored;
    // A record used for an earlier run must not show its error or problem for this one.
    out = RunDetails{};
    out.signature = check.signature;
    out.packageProblem = check.problem;
    // Tested before the problem text; otherwise an unreadable package that also has a problem text
    // would be reported as unusable.
    if (check.result == PackageUnavailable) return ProgramOutcome::PackageUnavailable;
    if (!check.problem.empty()) return ProgramOutcome::PackageUnusable;
    int32_t size = 0;
    // Called twice: with a null buffer for the size, then below with a buffer of that size for the
    // bytes.
    CopyFirmwareImage(nullptr, &size);
    std::vector<uint8_t> image;
    try {
        image.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        // Told as an unavailable package, since the engine has not been called and nothing was
        // sent.
        out.packageProblem = "there is not enough memory to hold its image";
        return ProgramOutcome::PackageUnavailable;
    }
    CopyFirmwareImage(image.data(), &size);
    return ProgramImage(image, params, log, observer, out);
}
