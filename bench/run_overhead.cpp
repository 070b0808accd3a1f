// Host overhead of a programming run: a 384 KiB image into a simulated target that
// answers at once, compared with the time the same conversation needs on a real line
// at 115200 bit/s, 8N2. Run under `strace -c` (without -f) to count the engine's
// system calls: the simulated target serves on a thread of its own, which is not traced.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_setup.h"
#include "engine.h"
#include "kernel_target.h"
#include "program_run.h"
#include "pty_server.h"

namespace {

constexpr double kBitsPerByte = 11.0;
constexpr double kSyncRate = 9600, kWorkRate = 115200;
constexpr int kSyncBytes = 10 + 1;      // bit-rate frame and its acknowledge go at 9600 bit/s
constexpr double kSettleSeconds = 0.2;  // the protocol's own pause before the rate switch

double CpuSeconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6;
}

// When each step began, to show where the time goes.
struct StepClock {
    std::vector<std::pair<std::string, std::chrono::steady_clock::time_point>> steps;
};

int OnMessage(void* context, int32_t, int32_t level, int32_t progressItem, const char* text,
              uint8_t*) {
    if (level == Step && !progressItem)
        static_cast<StepClock*>(context)->steps.emplace_back(text,
                                                             std::chrono::steady_clock::now());
    return 0;
}

}  // namespace

int main() {
    BenchSetup setup;
    PtyServer sim(std::make_unique<KernelTarget>(KernelTargetConfig{}));
    sim.Start();

    // The program page's run, on the simulator's line.
    FixedProgramParams page(setup.programFolder.Folder());
    page.SetPortName(sim.SlavePath());
    const ProgramParams& params = page.Params();

    rusage before{}, after{};
    getrusage(RUSAGE_THREAD, &before);
    auto start = std::chrono::steady_clock::now();
    StepClock stepClock;
    bool ok = ProgramTarget(&params, setup.image.data(), setup.ImageSize(), &OnMessage, &stepClock);
    auto end = std::chrono::steady_clock::now();
    double wall = std::chrono::duration<double>(end - start).count();
    getrusage(RUSAGE_THREAD, &after);
    if (!ok) {
        std::fprintf(stderr, "run_overhead: the run failed\n");
        return 1;
    }
    double hostBytes = static_cast<double>(sim.HostBytes().size());
    double targetBytes = static_cast<double>(sim.TargetBytesSent());
    double wire = kSyncBytes * kBitsPerByte / kSyncRate +
                  (hostBytes + targetBytes - kSyncBytes) * kBitsPerByte / kWorkRate;
    double user = CpuSeconds(after.ru_utime) - CpuSeconds(before.ru_utime);
    double sys = CpuSeconds(after.ru_stime) - CpuSeconds(before.ru_stime);
    std::printf("image %d bytes; host sent %.0f bytes, target %.0f bytes\n", setup.ImageSize(),
                hostBytes, targetBytes);
    std::printf("wire time at 115200 bit/s 8N2: %.3f s\n", wire);
    std::printf("run wall time: %.3f s = %.2f %% of wire time\n", wall, 100 * wall / wire);
    std::printf("  without the protocol's %.1f s pause: %.3f s = %.2f %%\n", kSettleSeconds,
                wall - kSettleSeconds, 100 * (wall - kSettleSeconds) / wire);
    std::printf("engine CPU time: %.3f s user, %.3f s system\n", user, sys);
    for (size_t i = 0; i + 1 < stepClock.steps.size(); ++i) {
        auto took = std::chrono::duration<double, std::milli>(stepClock.steps[i + 1].second -
                                                              stepClock.steps[i].second);
        std::printf("  %8.1f ms  %.40s\n", took.count(), stepClock.steps[i].first.c_str());
    }
    std::printf("host bytes sent: %.0f (divide the traced system calls by this)\n", hostBytes);
    return 0;
}
