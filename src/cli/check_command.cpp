// veldrane-flash check: reads a package in full and describes it.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "commands.h"
#include "exit_codes.h"
#include "firmware_package.h"
#include "json_output.h"
#include "package_text.h"
#include "sha256.h"
#include "terminal_text.h"
#include "texts.h"

namespace {

struct CheckReport {
    PackageResult result;
    std::string revision, deviceSetup;
    int32_t imageSize = 0;
    std::string imageSha256;  // empty unless the image was read
    std::string problem;      // why the package cannot be used; empty when it can
};

// The reader says only "unavailable"; a person needs to know what is at the path.
std::string WhyUnavailable(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::file_status status = fs::status(path, error);
    if (status.type() == fs::file_type::not_found) return "no such file or folder";
    if (error) return error.message();
    if (fs::is_directory(status)) return "a folder, not a package file";
    if (!fs::is_regular_file(status)) return "not a regular file";
    if (std::FILE* file = std::fopen(path.c_str(), "rb"))
        std::fclose(file);
    else
        return std::strerror(errno);
    return "it could not be read in full";
}

CheckReport CheckPackage(const std::string& path) {
    CheckReport report;
    report.result = LoadFirmwarePackage(path.c_str(), false);
    report.revision = PackageTextAsUtf8(GetRevisionText());
    report.deviceSetup = PackageTextAsUtf8(GetDeviceSetupText());
    if (report.result == PackageUnavailable) report.problem = WhyUnavailable(path);
    if (report.result == PackageUnusable) report.problem = CurrentFirmwarePackage().problem;
    if (report.result != PackageOk) return report;
    CopyFirmwareImage(nullptr, &report.imageSize);
    std::vector<uint8_t> image(static_cast<size_t>(report.imageSize));
    CopyFirmwareImage(image.data(), &report.imageSize);
    report.imageSha256 = Sha256Hex(image.data(), image.size());
    return report;
}

struct Outcome {
    const char* name;
    int exitStatus;
};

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

void PrintJson(const std::string& path, const CheckReport& r) {
    Outcome outcome = OutcomeOf(r.result);
    JsonObject out = OutcomeObject(outcome.name, outcome.exitStatus, r.problem);
    out["message"] = r.result == PackageOk ? JsonObject() : JsonObject(BuiltInString(PackageMessageId(r.result)));
    out["package"] = path;
    out["revision"] = r.revision;
    out["deviceSetup"] = r.deviceSetup;
    out["imageSize"] = r.imageSize;
    out["imageSha256"] = r.imageSha256.empty() ? JsonObject() : JsonObject(r.imageSha256);
    WriteJsonLine(out);
}

void PrintText(const CheckReport& r) {
    std::string text = "Revision:\n" + VisibleText(r.revision) + "\n\nDevice setup:\n" +
                       VisibleText(r.deviceSetup) + "\n\nImage size: " +
                       std::to_string(r.imageSize) + " bytes\nImage SHA-256: " + r.imageSha256 +
                       "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);  // whole, whatever the texts hold
}

}  // namespace

void AddCheckCommand(CLI::App& app, int& exitCode) {
    auto* cmd = app.add_subcommand("check", "Read a firmware package in full and describe it");
    auto json = std::make_shared<bool>(false);
    auto path = std::make_shared<std::string>();
    cmd->add_flag("--json", *json, "Print one JSON object");
    cmd->add_option("PACKAGE", *path, "The firmware package (.vfp)")->required();
    cmd->callback([json, path, &exitCode] {
        CheckReport report = CheckPackage(*path);
        if (report.result != PackageOk)
            std::fprintf(stderr, "veldrane-flash: %s: %s\n%s\n", VisibleLine(*path).c_str(),
                         VisibleLine(report.problem).c_str(),
                         BuiltInString(PackageMessageId(report.result)));
        if (*json)
            PrintJson(*path, report);
        else if (report.result == PackageOk)
            PrintText(report);
        exitCode = OutcomeOf(report.result).exitStatus;
    });
}
