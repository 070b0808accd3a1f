// The same 384 KiB run against the paced simulated printer at 115200 and at 230400 bit/s,
// with 0 and 1 ms of turnaround per answer: each run's wall time, and the faster line's
// time as a share of the slower one's (median of the repeats).
// Usage: bit_rate_timing [REPEATS, default 3]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_setup.h"
#include "kernel_target.h"
#include "program_run.h"
#include "pty_server.h"

namespace {

double RunSeconds(const BenchSetup& setup, int32_t bitRate, int turnaroundMs, bool* ok) {
    PtyServer sim(std::make_unique<KernelTarget>(KernelTargetConfig{}), /*paced=*/true,
                  turnaroundMs);
    sim.Start();
    FixedProgramParams page(setup.programFolder.Folder());
    page.SetPortName(sim.SlavePath());
    page.SetBitRate(bitRate);
    auto start = std::chrono::steady_clock::now();
    *ok = ProgramTarget(&page.Params(), setup.image.data(), setup.ImageSize(), nullptr, nullptr) &&
          LastRunEnding().bitRate == bitRate;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    BenchSetup setup;

    bool allOk = true;
    for (int turnaroundMs : {0, 1}) {
        std::vector<double> slow, fast, shares;
        for (int i = 0; i < repeats; ++i) {
            bool ok1 = false, ok2 = false;
            slow.push_back(RunSeconds(setup, 115200, turnaroundMs, &ok1));
            fast.push_back(RunSeconds(setup, 230400, turnaroundMs, &ok2));
            shares.push_back(fast.back() / slow.back());
            std::printf(
                "turnaround %d ms, run %d: 115200 %s %.3f s, 230400 %s %.3f s, share %.4f\n",
                turnaroundMs, i + 1, ok1 ? "ok" : "FAILED", slow.back(), ok2 ? "ok" : "FAILED",
                fast.back(), shares.back());
            std::fflush(stdout);
            allOk = allOk && ok1 && ok2;
        }
        std::printf("turnaround %d ms, median of %d: 115200 %.3f s, 230400 %.3f s, share %.4f\n",
                    turnaroundMs, repeats, Median(slow), Median(fast), Median(shares));
    }
    return allOk ? 0 : 1;
}
