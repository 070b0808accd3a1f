// veldrane-flash program: the program page's "Program" run from the command line.
#include <algorithm>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "commands.h"
#include "exit_codes.h"
#include "interruption.h"
#include "log_folder.h"
#include "port_diagnosis.h"
#include "port_identity.h"
#include "port_selection.h"
#include "program_folder.h"
#include "program_options.h"
#include "program_run.h"
#include "progress_display.h"
#include "terminal.h"
#include "texts.h"

namespace {

// The named ports, or every printer bridge, else the one the port page would pre-select.
std::vector<std::string> PortsToUse(const ProgramOptions& options) {
    if (options.allBridges) return FindBridgePorts(kBridgeDescription);
    if (!options.ports.empty()) return options.ports;
    std::optional<std::string> port = DefaultPortName();
    return port ? std::vector<std::string>{*port} : std::vector<std::string>{};
}

std::string FolderWithSeparator(std::string folder) {
    if (folder.empty()) return ProgramFolder();
    return EndWithSeparator(folder);
}

int64_t LoadedImageSize() {
    int32_t size = 0;
    CopyFirmwareImage(nullptr, &size);
    return size;
}

struct OutcomeText {
    const char* name;
    int exitStatus;
    int textId;
};

OutcomeText Describe(ProgramOutcome outcome) {
    switch (outcome) {
        case ProgramOutcome::Success:
            return {"success", kExitSuccess, kTextSuccessLoaded};
        case ProgramOutcome::PackageUnavailable:
            return {"packageUnavailable", kExitPackageUnavailable, kTextFileUnavailable};
        case ProgramOutcome::PackageUnusable:
            return {"packageUnusable", kExitPackageUnusable, kTextFileUnusable};
        case ProgramOutcome::RunFailed:
            break;
    }
    return {"runFailed", kExitRunFailed, kTextTransferError};
}

// Package texts and port names are arbitrary bytes; never let one abort the output.
void PrintJsonLine(const nlohmann::ordered_json& object) {
    std::puts(
        object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace).c_str());
    std::fflush(stdout);
}

struct RunReport {
    ProgramOutcome outcome;
    RunEnding ending;
    std::string logPath;  // "" when the run is not logged
    std::string lastError;
    std::string portDiagnosis;
    bool logIncomplete = false;  // lines of this run could not be written (a full disk)
};

RunReport RunLogged(const ProgramOptions& options, const std::string& port,
                    const RunObserver& observer) {
    std::string folder = FolderWithSeparator(options.programFolder);
    FixedProgramParams params(folder);
    params.SetPortName(port);
    params.SetBitRate(options.bitRate);
    if (options.bootMode) params.SelectBootMode(options.microKernel);

    std::string logName = options.portLog ? PortLogName(port) : kStatusLogName;
    RunReport report{};
    StatusLog log;
    LogFolder logFolder = OpenRunLog(log, folder, logName);
    if (log.IsOpen()) report.logPath = logFolder.folder + logName;
    std::string notice = LogFolderNotice(logFolder, logName);
    if (!notice.empty() && !options.json)
        std::fprintf(stderr, "veldrane-flash: %s\n", notice.c_str());

    RunDetails details;
    report.outcome = RunProgram(
        options.package, params.Params(), log,
        [&](int percent, int level, int item, const char* text, uint8_t* abort) {
            if (level == Error) report.lastError = text;
            observer(percent, level, item, text, abort);
        },
        &details);
    report.logIncomplete = details.logIncomplete;
    report.ending = details.ending;
    if (report.outcome == ProgramOutcome::RunFailed && IsPortOpenFailure(report.lastError, port))
        report.portDiagnosis = DescribePortOpenFailure(port, details.ending.portOpenError);
    return report;
}

// A kernel that took the rate but was not heard at it may now listen at that rate only.
std::string BitRateAdvice(const RunReport& report) {
    int32_t rate = report.ending.unconfirmedBitRate;
    if (report.outcome != ProgramOutcome::RunFailed || rate == 0) return "";
    return "the printer took " + std::to_string(rate) +
           " bit/s but did not answer at that rate (the line or its USB bridge may not "
           "carry it); nothing was erased. Switch the printer off and on, then try a lower "
           "--bit-rate (" + std::to_string(kPageBitRate) + " is the wizard's)";
}

bool Interrupted(const RunReport& report) {
    return report.outcome == ProgramOutcome::RunFailed && report.ending.interrupted;
}

// What an interruption leaves behind, said before anything else about the run.
std::string InterruptionNote(const RunEnding& ending) {
    std::string note = std::string("interrupted by ") + InterruptionName();
    note += ending.step.empty() ? " before the first step" : " during \"" + ending.step + "\"";
    if (ending.flashChanged)
        return note +
               ": the printer's flash was being erased or written, so the printer has no "
               "working firmware now; program it again before using it";
    return note + ": nothing was erased, the printer keeps its firmware";
}

int RunOnePortJson(const ProgramOptions& options, const std::string& port) {
    RunReport report =
        RunLogged(options, port, [](int percent, int level, int item, const char* text, uint8_t*) {
            PrintJsonLine(
                {{"level", level}, {"percent", percent}, {"progressItem", item}, {"text", text}});
        });
    OutcomeText outcome = Describe(report.outcome);
    bool interrupted = Interrupted(report);
    nlohmann::ordered_json last = {
        {"outcome", interrupted ? "interrupted" : outcome.name},
        {"exitStatus", interrupted ? kExitInterrupted : outcome.exitStatus},
        {"message", interrupted ? InterruptionNote(report.ending)
                                : std::string(BuiltInString(outcome.textId))},
        {"port", port},
        {"log", report.logPath.empty() ? nlohmann::ordered_json()
                                       : nlohmann::ordered_json(report.logPath)}};
    if (!report.lastError.empty()) last["error"] = report.lastError;
    if (!report.portDiagnosis.empty()) last["portDiagnosis"] = report.portDiagnosis;
    std::string advice = BitRateAdvice(report);
    if (!advice.empty()) last["advice"] = advice;
    last["bitRate"] = report.ending.bitRate ? nlohmann::ordered_json(report.ending.bitRate)
                                            : nlohmann::ordered_json();
    if (report.logIncomplete) last["logIncomplete"] = true;
    if (interrupted) last["flashChanged"] = report.ending.flashChanged;
    PrintJsonLine(last);
    return last["exitStatus"].get<int>();
}

int RunOnePortText(const ProgramOptions& options, const std::string& port) {
    ProgressDisplay display(options.verbosity, StderrIsTerminal());
    RunReport report =
        RunLogged(options, port, [&](int percent, int level, int, const char* text, uint8_t*) {
            display.OnMessage(percent, level, text, LoadedImageSize());
        });
    display.Finish();
    if (options.verbosity > 0 && !report.ending.portLockNote.empty())
        std::fprintf(stderr, "veldrane-flash: %s\n", report.ending.portLockNote.c_str());
    if (report.logIncomplete) std::fprintf(stderr, "veldrane-flash: %s\n", kLogIncompleteText);
    if (Interrupted(report))
        std::fprintf(stderr, "veldrane-flash: %s\n", InterruptionNote(report.ending).c_str());
    OutcomeText outcome = Describe(report.outcome);
    std::FILE* out = report.outcome == ProgramOutcome::Success ? stdout : stderr;
    std::fprintf(out, "%s\n", BuiltInString(outcome.textId));
    if (!report.portDiagnosis.empty()) std::fprintf(stderr, "%s\n", report.portDiagnosis.c_str());
    std::string advice = BitRateAdvice(report);
    if (!advice.empty()) std::fprintf(stderr, "veldrane-flash: %s\n", advice.c_str());
    return Interrupted(report) ? kExitInterrupted : outcome.exitStatus;
}

// Two runs on one port would fight over it and over its log, in any spelling of its name.
bool NamesAPortTwice(const std::vector<std::string>& ports) {
    std::map<std::string, const std::string*> seen;
    for (const std::string& port : ports) {
        auto [first, isNew] = seen.emplace(PortIdentity(port), &port);
        if (isNew) continue;
        if (*first->second == port)
            std::fprintf(stderr, "veldrane-flash: --port %s is given more than once\n",
                         port.c_str());
        else
            std::fprintf(stderr, "veldrane-flash: --port %s and --port %s are the same port\n",
                         first->second->c_str(), port.c_str());
        return true;
    }
    return false;
}

int RunProgramCommand(const ProgramOptions& options) {
    TurnStopRequestsIntoInterruptions();
    if (NamesAPortTwice(options.ports)) return kExitUsage;
    std::vector<std::string> ports = PortsToUse(options);
    if (ports.empty()) {
        const char* text = options.allBridges
                               ? "no printer bridge is attached"
                               : "none was found; name the printer's port with --port";
        if (options.json)
            PrintJsonLine({{"outcome", "noPort"}, {"exitStatus", kExitNoPort}, {"message", text}});
        std::fprintf(stderr, "veldrane-flash: no port to use: %s\n", text);
        return kExitNoPort;
    }
    // --all-bridges answers in the several-port form also when it finds one bridge, so
    // that a script written for several printers sees the same with one.
    if (ports.size() > 1 || options.allBridges) return RunSeveralPorts(options, ports);
    return RunOnePort(options, ports.front());
}

}  // namespace

int RunOnePort(const ProgramOptions& options, const std::string& port) {
    return options.json ? RunOnePortJson(options, port) : RunOnePortText(options, port);
}

void AddProgramCommand(CLI::App& app, int& exitCode) {
    auto options = std::make_shared<ProgramOptions>();
    CLI::App* program =
        app.add_subcommand("program", "Program a firmware package into the printer.");
    CLI::Option* port = program->add_option(
        "--port", options->ports,
        "the printer's serial port, e.g. /dev/ttyUSB0 (default: the port the wizard would "
        "pre-select); give it several times to program several printers at once");
    // One name per --port, never empty: an unset variable in a script must not make the
    // next option and its value two more ports.
    port->allow_extra_args(false)->check(
        CLI::Validator([](std::string& name) { return name.empty() ? "an empty port name" : ""; },
                       "PORT"));
    program
        ->add_flag("--all-bridges", options->allBridges,
                   "program every attached printer bridge at once, each on its own port")
        ->excludes(port);
    CLI::Option* bootMode = program->add_flag(
        "--boot-mode", options->bootMode,
        "reset the printer into its boot program with DTR/RTS and load a micro-kernel first");
    CLI::Option* microKernel = program->add_option("--micro-kernel", options->microKernel,
                                                   "the micro-kernel file for --boot-mode");
    bootMode->needs(microKernel);
    microKernel->needs(bootMode);
    program->add_option(
        "--program-folder", options->programFolder,
        "folder of the kernel module files and Status.log (default: the program's folder)");
    program
        ->add_option("--bit-rate", options->bitRate,
                     "working bit rate to ask the printer for, in bit/s (default 115200); a "
                     "printer that refuses it is programmed at 115200. The printer takes the "
                     "rate in units of 100 bit/s in 16 bits, hence 100 to 6553500")
        ->check(CLI::Range(100, 6553500));
    program->add_flag("-v,--verbose", options->verbosity, "also show details and listings");
    program->add_flag("--json", options->json,
                      "one JSON object per line for every message, and a last one with the "
                      "outcome and exit status");
    // How a several-port run starts its children; not for people.
    program->add_flag("--port-log", options->portLog)->group("");
    program->add_option("PACKAGE", options->package, "the firmware package (.vfp)")->required();
    program->callback([options, &exitCode] { exitCode = RunProgramCommand(*options); });
}
