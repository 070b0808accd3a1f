// What the signature adds to the one package check: a 64 MiB package read and checked with
// no key installed (the read alone), then with a trusted key and a prehashed minisign
// signature (and a legacy one, which a package this large cannot have checked). Prints the median
// of several runs of each, in milliseconds, and the old header-only look of the file page beside
// them.
//   signature_bench [MINISIGN]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "firmware_package.h"
#include "package_check.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr size_t kImageSize = 64u << 20;
constexpr int kRuns = 7;

std::string WritePackage(const fs::path& dir) {
    fs::path path = dir / "big.vfp";
    std::ofstream out(path, std::ios::binary);
    out << "<REVISION>\r\nBench 1.0\r\n<END REVISION>\r\n<DEVICE SETUP>\r\nD\r\n"
           "<END DEVICE SETUP>\r\n<CODE>\r\n";
    std::vector<char> chunk(1 << 20);
    for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(i * 131);
    for (size_t left = kImageSize; left > 0; left -= chunk.size())
        out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    return path.string();
}

template <class Step>
double MedianMs(Step step) {
    std::vector<double> ms;
    for (int i = 0; i < kRuns; ++i) {
        auto t0 = Clock::now();
        step();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

void Run(const char* label, const std::string& path, const std::string& folder,
         SignatureStatus expected) {
    std::string problem;
    double ms = MedianMs([&] {
        PackageCheck check = CheckPackageFile(path, {folder});
        problem = check.problem;
        if (check.signature.status != expected) {
            std::fprintf(stderr, "%s: unexpected check: %s\n", label, check.problem.c_str());
            std::exit(1);
        }
    });
    std::printf("%-44s %8.2f ms%s%s\n", label, ms,
                problem.empty() ? "" : "  refused: ", problem.c_str());
}

bool Shell(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string minisign = argc > 1 ? argv[1] : "minisign";
    fs::path dir = fs::temp_directory_path() / ("signature-bench-" + std::to_string(getpid()));
    fs::create_directories(dir / kTrustedKeysFolderName);
    std::string folder = dir.string() + "/";
    std::string path = WritePackage(dir);
    std::string q = "'" + dir.string() + "'";
    if (!Shell(minisign + " -G -W -p " + q + "/maker.pub -s " + q + "/maker.key >/dev/null")) {
        std::fprintf(stderr, "cannot make a key with %s\n", minisign.c_str());
        return 1;
    }
    std::printf("64 MiB image, median of %d runs (page cache warm)\n", kRuns);
    double header = MedianMs([&] { LoadFirmwarePackage(path.c_str(), true); });
    std::printf("%-44s %8.2f ms\n", "header only (the file page before)", header);
    Run("read and check, no key installed", path, folder, SignatureStatus::NotChecked);
    fs::copy_file(dir / "maker.pub", dir / kTrustedKeysFolderName / "maker.pub");
    for (bool legacy : {false, true}) {
        std::string sign = minisign + (legacy ? " -l" : "") + " -S -s " + q + "/maker.key -m " + q +
                           "/big.vfp -t device=2329 >/dev/null";
        if (!Shell(sign)) return 1;
        // libgcrypt cannot take a legacy signature's message of this size: refused, quickly.
        Run(legacy ? "read and check, legacy (Ed) signature" : "read and verify, prehashed (ED)",
            path, folder, legacy ? SignatureStatus::Refused : SignatureStatus::Verified);
    }
    fs::remove_all(dir);
    return 0;
}
