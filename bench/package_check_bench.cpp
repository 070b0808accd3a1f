// Header-only checks must not grow with the image; a full load reads the image once.
// Prints the time per header check and the bytes read for a small and a 64 MiB image.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "firmware_package.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Takes the kernel's rchar count, which covers bytes this process got from read calls even when
// the page cache served them, so a warm cache does not hide a read. Returns -1 if the file or the
// key is missing.
long long BytesReadSoFar() {
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return -1;
}

// The image follows the <CODE> line with no closing tag and runs to the end of the file. The
// stream closes on return, so the file is complete before it is measured.
std::string WritePackage(const fs::path& dir, size_t imageSize) {
    fs::path path = dir / ("image-" + std::to_string(imageSize) + ".vfp");
    std::ofstream out(path, std::ios::binary);
    out << "<REVISION>\r\nBench 1.0\r\n<END REVISION>\r\n<DEVICE SETUP>\r\nD\r\n"
           "<END DEVICE SETUP>\r\n<CODE>\r\n";
    std::vector<char> chunk(1 << 20, '\x5A');
    // The last chunk may be short: 1024 bytes go out in one write, 64 MiB in 64 writes of 1 MiB.
    for (size_t left = imageSize; left > 0;) {
        size_t n = std::min(left, chunk.size());
        out.write(chunk.data(), static_cast<std::streamsize>(n));
        left -= n;
    }
    return path.string();
}

void Measure(const std::string& path, size_t imageSize) {
    constexpr int kRuns = 2000;
    std::vector<double> micros;
    long long before = BytesReadSoFar();
    for (int i = 0; i < kRuns; ++i) {
        auto t0 = Clock::now();
        if (LoadFirmwarePackage(path.c_str(), true) != PackageOk) std::perror("header check");
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    // The counter's own read of /proc/self/io falls within the difference too; spread over 2000
    // runs it hardly shows.
    long long headerBytes = (BytesReadSoFar() - before) / kRuns;
    std::sort(micros.begin(), micros.end());

    before = BytesReadSoFar();
    auto t0 = Clock::now();
    LoadFirmwarePackage(path.c_str(), false);
    double fullMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    long long fullBytes = BytesReadSoFar() - before;

    // With 2000 sorted times, the median is element 1000 and p95 element 1900.
    std::printf("image %10zu B: header check median %7.1f us, p95 %7.1f us, %6lld B read; "
                "full load %8.2f ms, %10lld B read\n",
                imageSize, micros[kRuns / 2], micros[kRuns * 95 / 100], headerBytes, fullMs,
                fullBytes);
}

}  // namespace

int main() {
    // The process id keeps runs at the same time in separate folders.
    fs::path dir = fs::temp_directory_path() / ("pkgbench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    for (size_t size : {size_t(1024), size_t(64) << 20}) Measure(WritePackage(dir, size), size);
    ClearFirmwarePackage();
    fs::remove_all(dir);
}
