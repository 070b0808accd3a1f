// A 384 KiB run against the simulated printer in paced mode (as slow as a real line),
// with 0, 1 and 16 ms of turnaround per answer: the run's wall time as a ratio to the
// line time of its own conversation (both directions' bytes at their bit rates, and
// the protocol's 200 ms pause), and to that plus the turnarounds.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "kernel_target.h"
#include "program_run.h"
#include "protocol.h"
#include "pty_server.h"
#include "temp_dir.h"

int main(int argc, char** argv) {
    int imageSize = argc > 1 ? std::atoi(argv[1]) : 384 * 1024;
    std::mt19937 random(2329);
    std::vector<uint8_t> image(static_cast<size_t>(imageSize)), module(2048);
    for (auto& b : image) b = static_cast<uint8_t>(random() % 255);  // no empty blocks
    for (auto& b : module) b = static_cast<uint8_t>(random());
    TempDir dir;
    for (const char* name : {"Genm2329.cde", "Gene2329.cde", "Genw2329.cde"})
        dir.Write(name, module);

    bool allOk = true;
    for (int turnaroundMs : {0, 1, 16}) {
        PtyServer sim(std::make_unique<KernelTarget>(KernelTargetConfig{}), /*paced=*/true,
                      turnaroundMs);
        sim.Start();
        FixedProgramParams page(dir.Folder());
        page.SetPortName(sim.SlavePath());
        auto start = std::chrono::steady_clock::now();
        bool ok = ProgramTarget(&page.Params(), image.data(), imageSize, nullptr, nullptr);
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
