// veldrane-flash check: reads a package in full and describes it.
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "commands.h"
#include "exit_codes.h"
#include "firmware_package.h"
#include "package_text.h"
#include "sha256.h"
#include "texts.h"

namespace {

struct CheckReport {
    PackageResult result;
    std::string revision, deviceSetup;
    int32_t imageSize = 0;
    std::string imageSha256;  // empty unless the image was read
};

CheckReport CheckPackage(const std::string& path) {
    CheckReport report;
    report.result = LoadFirmwarePackage(path.c_str(), false);
    report.revision = PackageTextAsUtf8(GetRevisionText());
    report.deviceSetup = PackageTextAsUtf8(GetDeviceSetupText());
    if (report.result != PackageOk) return report;
    CopyFirmwareImage(nullptr, &report.imageSize);
    std::vector<uint8_t> image(static_cast<size_t>(report.imageSize));
    CopyFirmwareImage(image.data(), &report.imageSize);
    report.imageSha256 = Sha256Hex(image.data(), image.size());
    return report;
}

// The package texts keep CR LF inside; a terminal wants plain line feeds.
std::string ForTerminal(std::string text) {
    for (size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
    return text;
}

void PrintJson(const CheckReport& r) {
    nlohmann::json out = {
        {"result", static_cast<int>(r.result)},
        {"revision", r.revision},
        {"deviceSetup", r.deviceSetup},
        {"imageSize", r.imageSize},
        {"imageSha256", r.imageSha256.empty() ? nlohmann::json() : nlohmann::json(r.imageSha256)},
    };
    // The texts are UTF-8 by now; the handler stays as a guard all the same.
    std::puts(out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
}

void PrintText(const CheckReport& r) {
    std::printf("Revision:\n%s\n\nDevice setup:\n%s\n\nImage size: %d bytes\nImage SHA-256: %s\n",
                ForTerminal(r.revision).c_str(), ForTerminal(r.deviceSetup).c_str(), r.imageSize,
                r.imageSha256.c_str());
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
            std::fprintf(stderr, "%s\n", BuiltInString(PackageMessageId(report.result)));
        if (*json)
            PrintJson(report);
        else if (report.result == PackageOk)
            PrintText(report);
        exitCode = report.result == PackageOk          ? kExitSuccess
                   : report.result == PackageUnavailable ? kExitPackageUnavailable
                                                         : kExitPackageUnusable;
    });
}
