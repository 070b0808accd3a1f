// Many programming runs in one process against the simulated printer, successes and
// failures mixed: open descriptors, threads and resident memory must not grow.
// Usage: soak [RUNS] [--leaks-by-lsan]   (exit status 1 when something grew or a run
// ended wrongly). Under AddressSanitizer freed memory waits in its quarantine, so the
// resident size says nothing there: --leaks-by-lsan leaves leaks to LeakSanitizer.
#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "kernel_target.h"
#include "program_run.h"
#include "pty_server.h"
#include "temp_dir.h"

namespace {

struct Sample {
    int descriptors;
    int threads;
    long rssKiB;
};

int CountDescriptors() {
    int count = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d)) ++count;
        closedir(d);
    }
    return count - 3;  // ".", ".." and the listing's own descriptor
}

long StatusField(const std::string& key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key + ":", 0) == 0) return std::atol(line.c_str() + key.size() + 1);
    return -1;
}

Sample Take() {
    return {CountDescriptors(), static_cast<int>(StatusField("Threads")), StatusField("VmRSS")};
}

Fault MakeFault(FaultKind kind, Stage stage, int at = -1) {
    Fault f;
    f.kind = kind;
    f.stage = stage;
    f.at = at;
    f.code = 0x51;
    f.position = 5;
    f.bytes = {0x15};  // what a Reply fault answers
    return f;
}

// Run i's target: every other run succeeds, the rest fail in turn in different ways.
KernelTargetConfig TargetFor(int i) {
    KernelTargetConfig c;
    c.blocks = {{0x000, 0x0FF}, {0x100, 0x4FF}};
    switch (i % 10) {
        case 1:
            c.faults = {MakeFault(FaultKind::ErrorReply, Stage::EraseBlock, 1)};
            break;
        case 3:
            c.faults = {MakeFault(FaultKind::EarlyError, Stage::WriteBlock, 1)};
            break;
        case 5:
            c.faults = {MakeFault(FaultKind::BadChecksum, Stage::DeviceInquiry)};
            break;
        case 7:
            c.faults = {MakeFault(FaultKind::HangUp, Stage::MainKernelFrame)};
            break;
        case 9:
            c.faults = {MakeFault(FaultKind::Reply, Stage::WriteEnd)};
            break;
        default:
            break;
    }
    return c;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = argc > 1 ? std::atoi(argv[1]) : 1000;
    bool checkMemory = !(argc > 2 && std::string(argv[2]) == "--leaks-by-lsan");
    TempDir dir;
    for (const char* name : {"Genm2329.cde", "Gene2329.cde", "Genw2329.cde"})
        dir.Write(name, std::vector<uint8_t>(64, 0x3C));
    std::vector<uint8_t> image(700);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i % 251);
    StatusLog log;
    if (!log.Open(dir.Folder())) return 1;

    int wrong = 0, succeeded = 0;
    Sample first{}, last{};
    const int warmUp = runs / 10 < 10 ? std::min(runs, 10) : runs / 10;
    for (int i = 0; i < runs; ++i) {
        if (i == warmUp) first = Take();
        PtyServer sim(std::make_unique<KernelTarget>(TargetFor(i)));
        sim.Start();
        FixedProgramParams page(dir.Folder());
        page.SetPortName(sim.SlavePath());
        bool ok = ProgramTarget(&page.Params(), image.data(), static_cast<int32_t>(image.size()),
                                nullptr, nullptr);
        log.WriteTrailer();
        bool shouldSucceed = i % 2 == 0;
        wrong += ok != shouldSucceed;
        succeeded += ok;
        if ((i + 1) % 100 == 0 || i + 1 == runs) {
            Sample s = Take();
            std::printf("after %4d runs: %d descriptors, %d threads, %ld KiB resident\n", i + 1,
                        s.descriptors, s.threads, s.rssKiB);
        }
    }
    last = Take();
    bool grew = last.descriptors > first.descriptors || last.threads > first.threads ||
                (checkMemory && last.rssKiB > first.rssKiB + 1024);
    std::printf(
        "%d runs, %d succeeded, %d ended other than planned; from run %d: descriptors "
        "%d -> %d, threads %d -> %d, resident %ld -> %ld KiB%s\n",
        runs, succeeded, wrong, warmUp, first.descriptors, last.descriptors, first.threads,
        last.threads, first.rssKiB, last.rssKiB, grew ? " (GREW)" : "");
    return wrong == 0 && !grew ? 0 : 1;
}
