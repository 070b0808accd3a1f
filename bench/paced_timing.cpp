// A 384 KiB run against the simulated printer in paced mode (as slow as a real line),
// with 0, 1 and 16 ms of turnaround per answer: the run's wall time as a ratio to the
// line time of its own conversation (both directions' bytes at their bit rates, and
// the protocol's 200 ms pause), and to that plus the turnarounds.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_setup.h"
#include "kernel_target.h"
#include "program_run.h"
#include "protocol.h"
#include "pty_server.h"

int main(int argc, char** argv) {
    BenchSetup setup(argc > 1 ? std::atoi(argv[1]) : kBenchImageSize);

    bool allOk = true;
    for (int turnaroundMs : {0, 1, 16}) {
        PtyServer sim(std::make_unique<KernelTarget>(KernelTargetConfig{}), /*paced=*/true,
                      turnaroundMs);
        sim.Start();
        FixedProgramParams page(setup.programFolder.Folder());
        page.SetPortName(sim.SlavePath());
        auto start = std::chrono::steady_clock::now();
        bool ok =
            ProgramTarget(&page.Params(), setup.image.data(), setup.ImageSize(), nullptr, nullptr);
        double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        double line = sim.LineSeconds() + protocol::kBitRateSettleMs / 1000.0;
        double turnarounds = static_cast<double>(sim.Answers()) * turnaroundMs / 1000.0;
        std::printf(
            "turnaround %2d ms: %s, wall %.3f s, line time %.3f s, ratio %.4f; "
            "with %llu turnarounds %.3f s, ratio %.4f\n",
            turnaroundMs, ok ? "ok" : "FAILED", wall, line, wall / line,
            static_cast<unsigned long long>(sim.Answers()), line + turnarounds,
            wall / (line + turnarounds));
        allOk = allOk && ok;
    }
    return allOk ? 0 : 1;
}
