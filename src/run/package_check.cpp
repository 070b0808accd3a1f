#include "package_check.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace {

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

}  // namespace

PackageCheck CheckPackageFile(const std::string& path) {
    PackageCheck check;
    check.result = LoadFirmwarePackage(path.c_str(), false);
    if (check.result == PackageUnavailable) check.problem = WhyUnavailable(path);
    if (check.result == PackageUnusable) check.problem = CurrentFirmwarePackage().problem;
    if (check.result != PackageOk) return check;
    check.read = true;
    int32_t size = 0;
    CopyFirmwareImage(nullptr, &size);
    if (size > 0) return check;
    // Erasing a printer to write nothing would leave it without firmware.
    check.result = PackageUnusable;
    check.problem = "its image is empty: there is nothing to program";
    return check;
}
