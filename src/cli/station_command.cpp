// veldrane-flash station: what the station checks once before it waits for printers,
// and its refusals, each the command's last line or object.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <optional>
#include <vector>

#include "checked_package.h"
#include "exit_codes.h"
#include "firmware_package.h"
#include "package_check.h"
#include "package_snapshot.h"
#include "package_text.h"
#include "port_selection.h"
#include "program_run.h"
#include "sha256.h"
#include "station.h"
#include "stop_requests.h"
#include "terminal.h"
#include "terminal_text.h"
#include "usage_errors.h"

namespace {

// Travels from a failed check to Refuse, which turns it into the output and the exit status. The
// signature is set only when the package check itself refused. The other refusals leave it empty,
// and their JSON object then has no "signature" key.
struct Refusal {
    const char* outcome;
    int exitStatus;
    std::string error;
    std::optional<SignatureCheck> signature = std::nullopt;  // a refused package's
};

// Returns the exit status it was given, so that RunStation can report and leave in one statement.
// The text goes to stderr with or without --json; the JSON object comes in addition.
int Refuse(const StationOptions& options, const Refusal& refusal) {
    std::fprintf(stderr, "%sveldrane-flash: %s\n", LineStamp().c_str(),
                 VisibleLine(refusal.error).c_str());
    if (options.json) {
        JsonObject last = OutcomeObject(refusal.outcome, refusal.exitStatus, refusal.error);
        if (refusal.signature) last["signature"] = SignatureJson(*refusal.signature);
        WriteJsonLine(last);
    }
    FlushOutput();
    return refusal.exitStatus;
}

// Falls back to the path as given when the system cannot make it absolute, so callers get no error
// to handle.
std::string Absolute(const std::string& path) {
    std::error_code error;
    std::string absolute = std::filesystem::absolute(path, error).string();
    return error ? path : absolute;
}

// Checks the package once; the children read a copy of the very bytes checked.
std::optional<Refusal> CheckPackageOnce(const StationOptions& options, PackageSnapshot& snapshot,
                                        PackageFacts& facts) {
    const std::string& path = options.package;
    PackageCheck check;
    CheckedBytes bytes;
    // A refusal takes along whatever check.signature holds at that point, so the JSON object can
    // show the signature result next to the error.
    if (auto refused = CheckAndCopyPackage(path, TrustOf(options), snapshot, check, bytes))
        return Refusal{refused->outcome, refused->exitStatus, refused->error, check.signature};
    // A note alone does not refuse the package: it is printed and the station goes on.
    if (!check.signature.note.empty())
        std::fprintf(stderr, "%sveldrane-flash: %s: %s\n", LineStamp().c_str(),
                     VisibleLine(path).c_str(), VisibleLine(check.signature.note).c_str());
    facts.signature = check.signature;
    facts.path = Absolute(path);
    facts.snapshot = snapshot.Path();
    // This call and ImageSha256 below are not handed the package, so they depend on state held
    // elsewhere. Keep them after the check has succeeded.
    facts.revision = PackageTextAsUtf8(GetRevisionText());
    // Hashes the bytes in memory instead of reading the path again, so the digest belongs to what
    // was checked even if the file is replaced meanwhile.
    facts.sha256 = Sha256Hex(bytes.package.data(), bytes.package.size());
    facts.imageSha256 = ImageSha256();
    return std::nullopt;
}

// The printer maker's module files, looked at before the first printer is taken: every
// run would fail on a missing one, with the same words.
std::optional<Refusal> ModuleFileRefusal(const std::string& folder) {
    FixedProgramParams params(folder);
    std::vector<UnusableModuleFile> unusable = UnusableModuleFiles(params.Params());
    if (unusable.empty()) return std::nullopt;
    // Only the first unusable file is reported, even when there are several.
    return Refusal{"runFailed", kExitRunFailed, unusable.front().fault};
}

// Takes its options by value because it fills in the slots and rewrites the record path. Every
// refusal returns before the loop starts, so no printer is taken after a failed check.
int RunStation(StationOptions options) {
    CatchStopRequests({false, true});
    CatchReopenRequests();
    if (options.json) KeepOutputFromWaiting();
    std::string slotsFault;
    if (!options.slotsFile.empty() &&
        !ReadSlotsFile(options.slotsFile, &options.slots, &slotsFault))
        return Refuse(options, {"usageError", kExitUsage, slotsFault});
    PackageFacts facts;
    // The facts keep only the path of this copy, so the object is held here until the loop has
    // ended.
    PackageSnapshot snapshot;
    if (auto refusal = CheckPackageOnce(options, snapshot, facts)) return Refuse(options, *refusal);
    if (auto refusal = ModuleFileRefusal(RunFolder(options))) return Refuse(options, *refusal);
    RecordFile record;
    std::string why;
    if (!options.record.empty()) {
        // Made absolute before it is used, so the open, the error text and the sender all name the
        // same path.
        options.record = Absolute(options.record);
        if (!record.Open(options.record, &why))
            return Refuse(options, {"usageError", kExitUsage,
                                    "cannot keep the record in " + options.record + ": " + why});
    }
    // Stays null without --database, and the station then gets a null sender.
    std::unique_ptr<RecordSender> sender;
    if (!options.database.empty()) {
        if (options.record.empty())
            return Refuse(options, {"usageError", kExitUsage,
                                    "--database needs --record: the lines wait there until "
                                    "the database has them"});
        if (!RecordDatabase::Usable(options.database, &why))
            return Refuse(options, {"usageError", kExitUsage, why});
        sender = std::make_unique<RecordSender>(options.database, options.record);
    }
    std::unique_ptr<BridgeMonitor> monitor = OpenBridgeMonitor(kBridgeDescription, &why);
    if (!monitor)
        return Refuse(options, {"noPort", kExitNoPort, "cannot watch for printers: " + why});
    ChildRuns children;
    // The station keeps references to the record and the children and a plain pointer to the
    // sender. All three are declared before it, so they are destroyed after it.
    Station station(options, facts, record, children, sender.get());
    RunUntilFinished(station, *monitor, children);
    return station.Finish();
}

}  // namespace

void AddStationCommand(CLI::App& app, int& exitCode) {
    // Shared because the parser writes into these options after this function has returned; the
    // callback's copy of the pointer keeps them alive. exitCode is captured by reference and must
    // outlive the parsing too.
    auto options = std::make_shared<StationOptions>();
    CLI::App* station = app.add_subcommand(
        "station", "Program every printer as it is plugged in (a factory station).");
    station
        ->add_option("--record", options->record,
                     "append one JSON line per printer to FILE (kept across days)")
        ->option_text("FILE");
    station
        ->add_option("--database", options->database,
                     "also send every record line to this PostgreSQL database (a libpq "
                     "connection string or URI; the password in ~/.pgpass or a service file)")
        ->option_text("CONNINFO");
    AddRunOptions(station, *options, "the logs");
    station
        ->add_option("--station-id", options->stationId,
                     "the station's name in every record line (default: the host name)")
        ->option_text("NAME");
    station
        ->add_option("--slots", options->slotsFile,
                     "name the fixture's USB locations from FILE, one a line: \"1-1.2 = slot 3\"")
        ->option_text("FILE");
    // The default of 0 means no limit and lies outside the accepted range, so leaving the option
    // out is the way to run without one.
    station->add_option("--max", options->max, "end after N printers (1 to 1000000)")
        ->transform(WholeNumber(1, 1000000))
        ->option_text("N");
    station->add_flag("--json", options->json, "one JSON object per line for every event");
    station->add_flag("--skip-present", options->skipPresent,
                      "leave the printers plugged in at the start alone until plugged in again");
    station->add_option("PACKAGE", options->package, "the firmware package (.vfp)")->required();
    station->callback([options, &exitCode] { exitCode = RunStation(*options); });
}
