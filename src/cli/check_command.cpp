// veldrane-flash check: reads a package in full and describes it.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "checked_package.h"
#include "commands.h"
#include "exit_codes.h"
#include "firmware_package.h"
#include "json_output.h"
#include "package_check.h"
#include "package_text.h"
#include "program_folder.h"
#include "program_options.h"
#include "sha256.h"
#include "terminal_text.h"
#include "texts.h"

namespace {

// Everything the command prints, gathered first so that the JSON and the text form work from the
// same facts. The two texts are already UTF-8. When read is false, imageSize stays 0 and
// imageSha256 stays empty.
struct CheckReport {
    PackageResult result;
    std::string revision, deviceSetup;
    int32_t imageSize = 0;
    std::string imageSha256;  // empty unless the image was read
    std::string problem;      // why the package cannot be used; empty when it can
    bool read = false;        // its texts and image were read (an empty image too)
    SignatureCheck signature;
};

// Runs the check, then fetches the texts, size and hash through calls that take no path: they
// answer for the package loaded last. Loading another package between the check and these calls
// would mix two packages in one report.
CheckReport CheckPackage(const std::string& path, const std::string& programFolder) {
    CheckReport report;
    // An empty programFolder means the option was not given, and ProgramFolder() supplies the
    // folder instead.
    PackageCheck check = CheckPackageFile(
        path, {programFolder.empty() ? ProgramFolder() : EndWithSeparator(programFolder)});
    report.signature = check.signature;
    report.result = check.result;
    report.problem = check.problem;
    report.revision = PackageTextAsUtf8(GetRevisionText());
    report.deviceSetup = PackageTextAsUtf8(GetDeviceSetupText());
    report.read = check.read;
    // The texts are copied before this return, so the JSON form carries whatever they hold even
    // for a package that was not read in full.
    if (!check.read) return report;
    // With a null destination only the size is asked for; the image itself is not needed here.
    CopyFirmwareImage(nullptr, &report.imageSize);
    report.imageSha256 = ImageSha256();
    return report;
}

struct Outcome {
    const char* name;
    int exitStatus;
};

// PackageUnusable leaves the switch for the last return, together with any value outside the enum,
// so an unexpected result can never be reported as success.
Outcome OutcomeOf(PackageResult result) {
    switch (result) {
        case PackageOk:
            return {"success", kExitSuccess};
        case PackageUnavailable:
            return {"packageUnavailable", kExitPackageUnavailable};
        case PackageUnusable:
            break;
    }
    return {"packageUnusable", kExitPackageUnusable};
}

// Also called for packages that could not be read. Values that do not exist, such as the hash of
// an unread image, become a default JsonObject() and not an empty string, so a reader can tell
// absent from empty.
void PrintJson(const std::string& path, const CheckReport& r) {
    Outcome outcome = OutcomeOf(r.result);
    JsonObject out = OutcomeObject(outcome.name, outcome.exitStatus, r.problem);
    // The general text for this kind of result; the particular reason, r.problem, went into the
    // outcome object above.
    out["message"] = r.result == PackageOk ? JsonObject()
                                           : JsonObject(BuiltInString(PackageMessageId(r.result)));
    out["package"] = path;
    out["revision"] = r.revision;
    out["deviceSetup"] = r.deviceSetup;
    out["imageSize"] = r.imageSize;
    out["imageSha256"] = r.imageSha256.empty() ? JsonObject() : JsonObject(r.imageSha256);
    out["signature"] = SignatureJson(r.signature);
    // Unlike the other keys, this one is left out altogether when there is no note.
    if (!r.signature.note.empty()) out["signatureNote"] = r.signature.note;
    WriteJsonLine(out);
}

// The signature as a person reads it; a refused one is said on stderr with its reason.
std::string SignatureText(const SignatureCheck& signature) {
    switch (signature.status) {
        case SignatureStatus::Verified:
            return "verified, key " + signature.keyId +
                   "\nTrusted comment: " + VisibleLine(signature.trustedComment);
        case SignatureStatus::Unsigned:
            return signature.note.empty() ? "none (no signature file)"
                                          : VisibleLine(signature.note);
        case SignatureStatus::NotChecked:
            return VisibleLine(signature.note);
        case SignatureStatus::Refused:
            break;
    }
    // The key id may be unknown for a refused signature; then the answer is just "refused",
    // without a dangling ", key ".
    return signature.keyId.empty() ? "refused" : "refused, key " + signature.keyId;
}

// Needs a report with read set, otherwise the size and hash lines would describe an image nobody
// read. The package's texts pass through VisibleText on their way to the terminal, while PrintJson
// gives them as they are.
void PrintText(const CheckReport& r) {
    std::string text = "Revision:\n" + VisibleText(r.revision) + "\n\nDevice setup:\n" +
                       VisibleText(r.deviceSetup) +
                       "\n\nImage size: " + std::to_string(r.imageSize) +
                       " bytes\nImage SHA-256: " + r.imageSha256 +
                       "\nSignature: " + SignatureText(r.signature) + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);  // whole, whatever the texts hold
}

}  // namespace

void AddCheckCommand(CLI::App& app, int& exitCode) {
    auto* cmd = app.add_subcommand("check", "Read a firmware package in full and describe it");
    // The parser fills these after this function has returned, so they live on the heap and the
    // callback's copies of the pointers keep them alive. exitCode is held by reference and must
    // outlive the parsing.
    auto json = std::make_shared<bool>(false);
    auto path = std::make_shared<std::string>();
    auto programFolder = std::make_shared<std::string>();
    cmd->add_flag("--json", *json, "print one JSON object");
    AddKeyFolderOption(cmd, *programFolder);
    cmd->add_option("PACKAGE", *path, "the firmware package (.vfp)")->required();
    cmd->callback([json, path, programFolder, &exitCode] {
        CheckReport report = CheckPackage(*path, *programFolder);
        // What to do is the reader's to say: the wizard's "select another file" is the
        // wizard's. A package that was read is described even when it cannot be programmed.
        if (report.result != PackageOk)
            std::fprintf(stderr, "veldrane-flash: %s: %s; it cannot be programmed\n",
                         VisibleLine(*path).c_str(), VisibleLine(report.problem).c_str());
        // With --json one object is printed whatever the result. Without it, a package that was
        // not read leaves stdout empty and only the line on stderr tells why.
        if (*json)
            PrintJson(*path, report);
        else if (report.read)
            PrintText(report);
        // Taken from the package's result alone; the signature's status is not looked at here.
        exitCode = OutcomeOf(report.result).exitStatus;
    });
}
