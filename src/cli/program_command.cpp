// veldrane-flash program: the program page's "Program" run from the command line.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "checked_package.h"
#include "commands.h"
#include "exit_codes.h"
#include "json_output.h"
#include "log_folder.h"
#include "package_check.h"
#include "port_diagnosis.h"
#include "port_identity.h"
#include "port_outcome.h"
#include "port_selection.h"
#include "program_options.h"
#include "program_run.h"
#include "progress_display.h"
#include "run_verdict.h"
#include "station_record.h"
#include "stop_requests.h"
#include "terminal.h"
#include "terminal_text.h"
#include "texts.h"
#include "usage_errors.h"

namespace {

struct PortChoice {
    std::vector<std::string> ports;
    std::string refusal;  // why there is none
};

// The named ports, or every printer bridge, else the one bridge attached. Unlike the
// wizard, which shows its pre-selection to a person, a command never guesses among
// other ports: a wrong guess programs whatever device is there.
PortChoice PortsToUse(const ProgramOptions& options) {
    if (!options.ports.empty()) return {options.ports, ""};
    std::vector<std::string> bridges = FindBridgePorts(kBridgeDescription);
    if (!bridges.empty() && (options.allBridges || bridges.size() == 1)) return {bridges, ""};
    if (options.allBridges) return {{}, "no printer bridge is attached"};
    if (bridges.empty())
        return {{}, "no printer bridge is attached; name the printer's port with --port"};
    return {{},
            std::to_string(bridges.size()) +
                " printer bridges are attached; name one with --port, or program them all "
                "with --all-bridges"};
}

// The ports there are, for a refusal to choose one.
std::vector<std::string> PortNamesShown() {
    ShownPorts shown = DiscoverShownPorts();
    std::vector<std::string> names;
    for (const PortEntry& entry : shown.entries)
        names.push_back(shown.ports[static_cast<size_t>(entry.portIndex)]);
    return names;
}

int RefuseToChoosePort(const ProgramOptions& options, const std::string& why) {
    std::vector<std::string> ports = PortNamesShown();
    if (options.json) {
        JsonObject last = OutcomeObject("noPort", kExitNoPort, "no port to use: " + why);
        last["message"] = why;
        last["ports"] = ports;
        WriteJsonLine(last);
    }
    std::fprintf(stderr, "%sveldrane-flash: no port to use: %s\n", LineStamp().c_str(),
                 why.c_str());
    if (ports.empty())
        std::fprintf(stderr, "%sveldrane-flash: this machine has no serial or USB printer port\n",
                     LineStamp().c_str());
    else
        std::fprintf(stderr, "%sveldrane-flash: the ports of this machine:\n", LineStamp().c_str());
    for (const std::string& port : ports)
        std::fprintf(stderr, "%s  %s\n", LineStamp().c_str(), VisibleText(port).c_str());
    return kExitNoPort;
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

struct RunReport {
    ProgramOutcome outcome;
    RunEnding ending;
    std::string logPath;  // "" when the run is not logged
    std::string lastError;
    std::string portDiagnosis;
    bool logIncomplete = false;  // lines of this run could not be written (a full disk)
    std::string logNotice;       // where the log went instead of the program folder, and why
    FailureAccount account;      // what a failed run left the printer with, and what to do
    SignatureCheck signature;
};

RunReport RunLogged(const ProgramOptions& options, const std::string& port,
                    const PackageCheck& package, const RunObserver& observer) {
    std::string folder = RunFolder(options);
    FixedProgramParams params(folder);
    params.SetPortName(port);
    params.SetBitRate(options.bitRate);
    if (options.bootMode) params.SelectBootMode(options.microKernel);

    std::string logName = !options.logName.empty() ? options.logName
                          : options.portLog        ? PortLogName(port)
                                                   : kStatusLogName;
    RunReport report{};
    StatusLog log;
    LogFolder logFolder = OpenRunLog(log, folder, logName);
    if (log.IsOpen()) report.logPath = logFolder.folder + logName;
    std::string notice = LogFolderNotice(logFolder, logName);
    report.logNotice = notice;
    // Quiet keeps the warning that the run is not logged, not where the log went.
    if (!notice.empty() && !options.json && (!options.quiet || !log.IsOpen()))
        std::fprintf(stderr, "%sveldrane-flash: %s\n", LineStamp().c_str(),
                     VisibleText(notice).c_str());

    RunDetails details;
    report.outcome = ProgramCheckedPackage(
        package, params.Params(), log,
        [&](int percent, int level, int item, const char* text, uint8_t* abort) {
            if (level == Error) report.lastError = text;
            observer(percent, level, item, text, abort);
        },
        &details);
    report.logIncomplete = details.logIncomplete;
    report.signature = details.signature;
    report.ending = details.ending;
    if (report.outcome != ProgramOutcome::RunFailed) return report;
    report.account = AccountForFailedRun({report.lastError, port, report.logPath, report.ending},
                                         [](int id) { return std::string(BuiltInString(id)); });
    report.portDiagnosis = report.account.portDiagnosis;
    return report;
}

bool Interrupted(const RunReport& report) {
    return report.outcome == ProgramOutcome::RunFailed && report.ending.interrupted;
}

// The power-cycle advice, with what the command line can change for the next run.
std::string BitRateAdvice(const RunReport& report) {
    std::string advice = PowerCycleAdvice(report.outcome, report.ending);
    if (advice.empty() || report.ending.unconfirmedBitRate == 0) return advice;
    const char* which =
        report.ending.hostRefusedBitRate ? "a --bit-rate this port takes" : "a lower --bit-rate";
    return advice + ", and ask for " + which + " (" + std::to_string(kPageBitRate) +
           " is the wizard's)";
}

// A named port that is not there is no port to use, as none at all is. ENOENT and
// Windows' ERROR_FILE_NOT_FOUND are both 2.
bool PortIsMissing(const RunReport& report) {
    return report.outcome == ProgramOutcome::RunFailed && report.ending.portOpenError == ENOENT;
}

int ExitStatusOf(const RunReport& report) {
    if (Interrupted(report)) return kExitInterrupted;
    if (PortIsMissing(report)) return kExitNoPort;
    return Describe(report.outcome).exitStatus;
}

// Every run says first which port it programs: a script's log then tells which printer.
// (JSON lines each carry it, as those of a several-port run do.)
void NamePort(const std::string& port) {
    std::fprintf(stderr, "%sveldrane-flash: Programming the printer on %s\n", LineStamp().c_str(),
                 VisibleText(port).c_str());
}

// What an interruption leaves behind, said before anything else about the run.
std::string InterruptionNote(const RunEnding& ending) {
    std::string note = std::string("interrupted by ") + FirstStopName();
    note += ending.step.empty() ? " before the first step" : " during \"" + ending.step + "\"";
    if (ending.flashChanged)
        return note +
               ": the printer's flash was being erased or written, so the printer has no "
               "working firmware now; program it again before using it";
    return note + ": nothing was erased, the printer keeps its firmware";
}

// A station's run whose station died during it writes its own record line: the station
// confirms on stdin that it has the outcome, and the end of stdin without that byte
// means nobody will write it.
void RecordIfStationGone(const ProgramOptions& options, const PortRun& run,
                         std::chrono::steady_clock::time_point started) {
    if (options.stationRecord.empty()) return;
    FlushOutput();
    if (std::fgetc(stdin) != EOF) return;
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::string ignored;  // nobody is left to tell
    RecordWithoutStation(options.stationRecord, options.stationFacts, run, seconds, &ignored);
}

int RunOnePortJson(const ProgramOptions& options, const std::string& port,
                   const PackageCheck& package) {
    auto started = std::chrono::steady_clock::now();
    PortRun run(port);
    auto write = [&run](const JsonObject& object) {
        run.Read(object);
        WriteJsonLine(object);
    };
    RunReport report = RunLogged(options, port, package,
                                 [&](int percent, int level, int item, const char* text, uint8_t*) {
                                     write({{"level", level},
                                            {"percent", percent},
                                            {"progressItem", item},
                                            {"text", text},
                                            {"port", port}});
                                 });
    OutcomeText outcome = Describe(report.outcome);
    bool interrupted = Interrupted(report);
    JsonObject last = OutcomeObject(interrupted             ? "interrupted"
                                    : PortIsMissing(report) ? "noPort"
                                                            : outcome.name,
                                    ExitStatusOf(report), report.lastError);
    last["message"] =
        interrupted ? InterruptionNote(report.ending) : std::string(BuiltInString(outcome.textId));
    last["port"] = port;
    last["signature"] = SignatureJson(report.signature);
    last["log"] = report.logPath.empty() ? JsonObject() : JsonObject(report.logPath);
    if (!report.logNotice.empty()) last["logNotice"] = report.logNotice;
    if (!report.portDiagnosis.empty()) last["portDiagnosis"] = report.portDiagnosis;
    std::string advice = BitRateAdvice(report);
    if (!advice.empty()) last["advice"] = advice;
    last["bitRate"] = report.ending.bitRate ? JsonObject(report.ending.bitRate) : JsonObject();
    if (report.logIncomplete) last["logIncomplete"] = true;
    if (report.outcome != ProgramOutcome::Success)
        last["flashChanged"] = report.ending.flashChanged;
    if (report.outcome == ProgramOutcome::RunFailed) {
        last["verdict"] = VerdictName(report.account.verdict);
        last["verdictText"] = report.account.verdictText;
        last["whatHappened"] = report.account.whatHappened;
        last["nothingSent"] = report.account.nothingSent;
    }
    int exitStatus = last["exitStatus"].get<int>();
    run.Read(last);
    run.End(exitStatus, "");
    if (exitStatus != kExitSuccess) last["errorCode"] = run.ErrorCode();
    WriteJsonLine(last);
    RecordIfStationGone(options, run, started);
    return exitStatus;
}

void SayToThePerson(const std::string& text) {
    std::fprintf(stderr, "%sveldrane-flash: %s\n", LineStamp().c_str(), VisibleText(text).c_str());
}

int RunOnePortText(const ProgramOptions& options, const std::string& port,
                   const PackageCheck& package) {
    if (!options.quiet) NamePort(port);
    ProgressDisplay display(options.quiet ? ProgressDisplay::kQuiet : options.verbosity,
                            StderrIsTerminal());
    RunReport report = RunLogged(
        options, port, package, [&](int percent, int level, int item, const char* text, uint8_t*) {
            display.OnMessage(percent, level, item, text, LoadedImageSize());
        });
    display.Finish();
    // Running without our runs' lock is worth a line: another loader could take the port.
    if (!options.quiet && !report.ending.portLockNote.empty())
        std::fprintf(stderr, "%sveldrane-flash: %s\n", LineStamp().c_str(),
                     VisibleText(report.ending.portLockNote).c_str());
    if (report.logIncomplete)
        std::fprintf(stderr, "%sveldrane-flash: %s\n", LineStamp().c_str(), kLogIncompleteText);
    if (Interrupted(report))
        std::fprintf(stderr, "%sveldrane-flash: %s\n", LineStamp().c_str(),
                     VisibleText(InterruptionNote(report.ending)).c_str());
    bool failed = report.outcome == ProgramOutcome::RunFailed;
    if (!options.quiet && report.signature.status == SignatureStatus::Verified)
        std::fprintf(stderr, "%sveldrane-flash: %s\n", LineStamp().c_str(),
                     VisibleLine(SignatureLine(report.signature)).c_str());
    OutcomeText outcome = Describe(report.outcome);
    std::FILE* out = report.outcome == ProgramOutcome::Success ? stdout : stderr;
    // A run that sent nothing is no transfer error: the port or the module files stopped it.
    bool nothingSent = failed && report.account.nothingSent;
    std::string outcomeText = BuiltInString(nothingSent ? kTextNothingSent : outcome.textId);
    std::fprintf(out, "%s\n", (out == stderr ? StampedLines(outcomeText) : outcomeText).c_str());
    // Names the holders of the port: another user's program may be named anything.
    if (!report.portDiagnosis.empty())
        std::fprintf(stderr, "%s%s\n", LineStamp().c_str(),
                     VisibleText(report.portDiagnosis).c_str());
    // Quiet keeps the outcome: what the printer was left with and where the log is.
    if (failed && !options.quiet) SayToThePerson(report.account.whatHappened);
    std::string advice = BitRateAdvice(report);
    if (!advice.empty())
        std::fprintf(stderr, "%sveldrane-flash: %s\n", LineStamp().c_str(), advice.c_str());
    if (PortIsMissing(report))
        std::fprintf(stderr, "%sveldrane-flash: no port to use: %s does not exist\n",
                     LineStamp().c_str(), VisibleText(port).c_str());
    // The advice names the rate and asks for the power cycle; the verdict need not again.
    if (failed)
        SayToThePerson(advice.empty() ? report.account.verdictText
                                      : VerdictBesidePowerCycle(report.account.verdict, [](int id) {
                                            return BuiltInString(id);
                                        }));
    if (failed) SayToThePerson(report.account.logText);
    // The new firmware starts only after a power cycle: the log's "please reset target".
    if (report.outcome == ProgramOutcome::Success && !options.quiet)
        SayToThePerson(BuiltInString(kTextSwitchOffAndOn));
    // Asked for details, a successful run names its log too.
    if (!failed && options.verbosity > 0 && !report.logPath.empty())
        SayToThePerson(WithValue(BuiltInString(kTextLogOfSuccess), report.logPath));
    return ExitStatusOf(report);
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

int RefusePackage(const ProgramOptions& options, const PackageRefusal& refusal,
                  const SignatureCheck& signature) {
    bool unavailable = refusal.exitStatus == kExitPackageUnavailable;
    if (options.json) {
        JsonObject last = OutcomeObject(refusal.outcome, refusal.exitStatus, refusal.error);
        last["message"] = BuiltInString(unavailable ? kTextFileUnavailable : kTextFileUnusable);
        last["package"] = options.package;
        last["signature"] = SignatureJson(signature);
        last["errorCode"] = refusal.outcome;
        WriteJsonLine(last);
    }
    std::string stamp = LineStamp();
    std::fprintf(stderr,
                 "%sveldrane-flash: %s\n%sveldrane-flash: nothing was sent to the printer; name a "
                 "package that 'veldrane-flash check' accepts\n",
                 stamp.c_str(), VisibleLine(refusal.error).c_str(), stamp.c_str());
    return refusal.exitStatus;
}

// An unsigned package let through is always said, even to a quiet run, before anything
// is sent.
void WarnIfUnsigned(const ProgramOptions& options, const SignatureCheck& signature) {
    if (signature.status != SignatureStatus::Unsigned) return;
    std::fprintf(stderr, "%sveldrane-flash: warning: %s: %s (--allow-unsigned)\n",
                 LineStamp().c_str(), VisibleLine(options.package).c_str(),
                 VisibleLine(signature.note).c_str());
}

// A package that cannot be programmed is refused before any port or log is touched: the
// last run's log, the one a technician keeps to ask for help, stays as it was. The check
// is the run's: what it accepted is what is programmed, never the file read again.
std::optional<int> RefuseUnusablePackage(const ProgramOptions& options, PackageCheck& check,
                                         CheckedBytes& kept) {
    check = CheckPackageFile(options.package, TrustOf(options), &kept);
    if (auto refusal = RefusalOf(options.package, check))
        return RefusePackage(options, *refusal, check.signature);
    WarnIfUnsigned(options, check.signature);
    return std::nullopt;
}

// Several printers program one private copy of what was checked: the children read it,
// whatever happens to the package file during their runs.
int RunSeveralPortsOnCopy(const ProgramOptions& options, const std::vector<std::string>& ports,
                          const PackageCheck& checked, const CheckedBytes& kept) {
    PackageSnapshot snapshot;
    if (auto refusal = CopyCheckedPackage(options.package, kept, snapshot))
        return RefusePackage(options, *refusal, checked.signature);
    ProgramOptions children = options;
    children.package = snapshot.Path();
    return RunSeveralPorts(children, ports, checked.signature);
}

int RunProgramCommand(const ProgramOptions& options) {
    CatchStopRequests({true, false});
    if (options.json) KeepOutputFromWaiting();
    if (NamesAPortTwice(options.ports)) return kExitUsage;
    PackageCheck package;
    CheckedBytes kept;
    if (std::optional<int> refused = RefuseUnusablePackage(options, package, kept)) return *refused;
    PortChoice choice = PortsToUse(options);
    if (choice.ports.empty()) return RefuseToChoosePort(options, choice.refusal);
    const std::vector<std::string>& ports = choice.ports;
    // --all-bridges answers in the several-port form also when it finds one bridge, so
    // that a script written for several printers sees the same with one.
    if (ports.size() > 1 || options.allBridges)
        return RunSeveralPortsOnCopy(options, ports, package, kept);
    kept = {};  // the current package holds what one port needs
    return RunOnePort(options, ports.front(), package);
}

}  // namespace

int RunOnePort(const ProgramOptions& options, const std::string& port,
               const PackageCheck& package) {
    return options.json ? RunOnePortJson(options, port, package)
                        : RunOnePortText(options, port, package);
}

void AddProgramCommand(CLI::App& app, int& exitCode) {
    auto options = std::make_shared<ProgramOptions>();
    CLI::App* program =
        app.add_subcommand("program", "Program a firmware package into the printer.");
    CLI::Option* port = program->add_option(
        "--port", options->ports,
        "the printer's serial port, e.g. /dev/ttyUSB0 (default: the one printer bridge "
        "attached; with none or several the command names the ports and stops); give it "
        "several times to program several printers at once");
    // One name per --port, never empty: an unset variable in a script must not make the
    // next option and its value two more ports.
    port->allow_extra_args(false)
        ->check(CLI::Validator(
            [](std::string& name) { return name.empty() ? "an empty port name" : ""; }, "PORT"))
        ->option_text("PORT");
    program
        ->add_flag("--all-bridges", options->allBridges,
                   "program every attached printer bridge at once, each on its own port")
        ->excludes(port);
    CLI::Option* bootMode = program->add_flag(
        "--boot-mode", options->bootMode,
        "reset the printer into its boot program with DTR/RTS and load a micro-kernel first");
    CLI::Option* microKernel = program
                                   ->add_option("--micro-kernel", options->microKernel,
                                                "the micro-kernel file for --boot-mode")
                                   ->option_text("FILE");
    bootMode->needs(microKernel);
    microKernel->needs(bootMode);
    AddRunOptions(program, *options, "Status.log");
    CLI::Option* verbose =
        program->add_flag("-v,--verbose", options->verbosity, "also show details and listings");
    program->add_flag("-q,--quiet", options->quiet, "show only the outcome (and an error)")
        ->excludes(verbose);
    program->add_flag("--json", options->json,
                      "one JSON object per line for every message, and a last one with the "
                      "outcome and exit status");
    // How a several-port run starts its children; not for people.
    program->add_flag("--port-log", options->portLog)->group("");
    program->add_option("--log-name", options->logName)
        ->group("")
        ->check(CLI::Validator(
            [](std::string& name) {
                return name.find_first_of("/\\") == std::string::npos ? "" : "a file name only";
            },
            "NAME"));
    program->add_option("--station-record", options->stationRecord)->group("");
    program->add_option("--station-facts", options->stationFacts)->group("");
    program->add_option("PACKAGE", options->package, "the firmware package (.vfp)")->required();
    program->callback([options, &exitCode] { exitCode = RunProgramCommand(*options); });
}
