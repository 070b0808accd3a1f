// The factory station's figures on a umockdev machine:
//  - from a bridge's "add" event to the first byte its printer receives (the median of
//    several plug-ins; the printer's line is a pty whose master this program holds);
//  - the CPU time the station uses while it holds no printer;
//  - four paced printers plugged 2 s apart, each against one alone;
//  - a load: many paced printers plugged within one second, each run against one alone,
//    the station's CPU time and peak memory meanwhile, and from each bridge's event to
//    the first byte its printer receives (the simulator notes when).
// Usage: station_bench FLASH SIM PACKAGE [PLUG-INS, default 15] [IDLE SECONDS, default 60]
//                      [LOAD PRINTERS, default 32]
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include "child_process.h"
#include "device_testbed.h"
#include "port_selection.h"
#include "temp_dir.h"
#include "watched_run.h"

namespace {

using Clock = std::chrono::steady_clock;

bool IsEvent(const Json& line, const std::string& event, const std::string& port = "") {
    return line.value("event", "") == event && (port.empty() || line.value("port", "") == port);
}

// utime + stime of a process, in clock ticks.
long CpuTicks(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14) utime = std::stol(field);
        if (i == 15) {
            stime = std::stol(field);
            break;
        }
    }
    return utime + stime;
}

// One plug-in whose line this program holds: milliseconds to the first byte, -1 if none.
double FirstByteMs(DeviceTestbed& machine, WatchedRun& station, int n) {
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return -1;
    std::string tty = "ttyUSB" + std::to_string(n), usb = "1-" + std::to_string(n);
    auto start = Clock::now();
    machine.PlugBridge(usb, kBridgeDescription, "L" + std::to_string(n), tty, ptsname(master));
    pollfd p{master, POLLIN, 0};
    double ms = poll(&p, 1, 5000) == 1
                    ? std::chrono::duration<double, std::milli>(Clock::now() - start).count()
                    : -1;
    close(master);  // the line goes dead: its run fails at once
    station.ReadUntil([&](const Json& l) { return IsEvent(l, "finished", "/dev/" + tty); });
    machine.UnplugBridge(usb, tty);
    station.ReadUntil([&](const Json& l) { return IsEvent(l, "gone", "/dev/" + tty); });
    return ms;
}

// Paced printers plugged `apartMs` apart; each one's run time in seconds.
std::vector<double> PacedRuns(DeviceTestbed& machine, WatchedRun& station, const std::string& sim,
                              int first, int count, int apartMs) {
    std::vector<std::unique_ptr<ServingProcess>> sims;
    for (int i = 0; i < count; ++i) {
        if (i) std::this_thread::sleep_for(std::chrono::milliseconds(apartMs));
        int n = first + i;
        sims.push_back(std::make_unique<ServingProcess>(std::vector<std::string>{sim, "--paced"}));
        machine.PlugBridge("1-" + std::to_string(n), kBridgeDescription, "P" + std::to_string(n),
                           "ttyUSB" + std::to_string(n), sims.back()->FirstLine());
    }
    std::map<std::string, double> seconds;
    station.ReadUntil(
        [&](const Json& l) {
            if (IsEvent(l, "finished")) seconds[l["port"]] = l["durationSeconds"].get<double>();
            return seconds.size() == static_cast<size_t>(count);
        },
        std::chrono::seconds(600));
    std::vector<double> runs;
    for (auto& [port, s] : seconds) runs.push_back(s);
    return runs;
}

// The station's own peak resident memory, in KiB.
long PeakKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// `count` paced printers plugged evenly within one second; each run's time, and from its
// bridge's event to its printer's first byte.
void Load(DeviceTestbed& machine, WatchedRun& station, const std::string& sim, int count,
          double alone, const std::string& folder) {
    std::vector<std::unique_ptr<ServingProcess>> sims;
    std::map<std::string, Clock::time_point> pluggedAt;  // by port
    long cpuBefore = CpuTicks(station.Pid());
    auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
        std::this_thread::sleep_until(start + std::chrono::milliseconds(1000 * i / count));
        int n = 100 + i;
        std::string file = folder + "first-byte-" + std::to_string(n);
        sims.push_back(std::make_unique<ServingProcess>(
            std::vector<std::string>{sim, "--paced", "--first-byte", file}));
        std::string tty = "ttyUSB" + std::to_string(n);
        pluggedAt["/dev/" + tty] = Clock::now();
        machine.PlugBridge("1-" + std::to_string(n), kBridgeDescription, "M" + std::to_string(n),
                           tty, sims.back()->FirstLine());
    }
    double plugSpan = std::chrono::duration<double>(Clock::now() - start).count();
    std::map<std::string, double> seconds;
    int failed = 0;
    station.ReadUntil(
        [&](const Json& l) {
            if (!IsEvent(l, "finished")) return false;
            seconds[l["port"]] = l["durationSeconds"].get<double>();
            failed += l["outcome"] == "success" ? 0 : 1;
            return seconds.size() == static_cast<size_t>(count);
        },
        std::chrono::seconds(900));
    double cpu = static_cast<double>(CpuTicks(station.Pid()) - cpuBefore) / sysconf(_SC_CLK_TCK);
    double wall = std::chrono::duration<double>(Clock::now() - start).count();
    std::vector<double> ratios, firstByteMs;
    for (auto& [port, s] : seconds) ratios.push_back(s / alone);
    for (auto& [port, at] : pluggedAt) {
        std::string n = port.substr(std::string("/dev/ttyUSB").size());
        std::ifstream file(folder + "first-byte-" + n);
        long long ns = 0;
        if (!(file >> ns)) continue;
        double ms =
            (ns -
             std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count()) /
            1e6;
        firstByteMs.push_back(ms);
    }
    std::printf("%d paced printers plugged within %.2f s: %zu finished (%d failed) in %.1f s\n",
                count, plugSpan, seconds.size(), failed, wall);
    if (!ratios.empty())
        std::printf("  each run against one alone (%.2f s): median %.3f x, slowest %.3f x\n", alone,
                    Median(ratios), *std::max_element(ratios.begin(), ratios.end()));
    if (!firstByteMs.empty())
        std::printf(
            "  bridge event to first byte (%zu printers): median %.1f ms, slowest %.1f ms\n",
            firstByteMs.size(), Median(firstByteMs),
            *std::max_element(firstByteMs.begin(), firstByteMs.end()));
    std::printf(
        "  the station's CPU time meanwhile: %.2f s (%.1f %% of one core); its peak memory "
        "%ld KiB\n",
        cpu, 100 * cpu / wall, PeakKiB(station.Pid()));
}

}  // namespace

int main(int argc, char** argv) {
    EnterMockEnvironment(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: station_bench FLASH SIM PACKAGE [PLUG-INS] [IDLE SECONDS]\n");
        return 64;
    }
    std::string flash = argv[1], sim = argv[2], package = argv[3];
    int plugIns = argc > 4 ? std::atoi(argv[4]) : 15;
    int idleSeconds = argc > 5 ? std::atoi(argv[5]) : 60;
    int loadPrinters = argc > 6 ? std::atoi(argv[6]) : 32;

    TempDir dir;
    dir.Write("Genm2329.cde", {'m', 'a', 'i', 'n'});
    dir.Write("Gene2329.cde", {'e', 'r', 'a', 's', 'e'});
    dir.Write("Genw2329.cde", {'w', 'r', 'i', 't', 'e'});
    DeviceTestbed machine;
    WatchedRun station({flash, "station", "--json", "--program-folder", dir.Folder(), package},
                       dir.Path("stderr.txt"));
    if (!station.ReadUntil([](const Json& l) { return IsEvent(l, "started"); })) {
        std::fprintf(stderr, "the station did not start\n");
        return 1;
    }

    std::vector<double> latencies;
    for (int i = 0; i < plugIns; ++i) latencies.push_back(FirstByteMs(machine, station, 10 + i));
    std::vector<double> sorted = latencies;
    std::sort(sorted.begin(), sorted.end());
    std::printf(
        "bridge event to first byte (%d plug-ins): median %.1f ms, min %.1f ms, max %.1f ms\n",
        plugIns, sorted[sorted.size() / 2], sorted.front(), sorted.back());

    long before = CpuTicks(station.Pid());
    std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
    long used = CpuTicks(station.Pid()) - before;
    std::printf("idle station over %d s: %ld clock ticks of CPU (%.3f %% of one core)\n",
                idleSeconds, used, 100.0 * used / sysconf(_SC_CLK_TCK) / idleSeconds);

    std::vector<double> alone = PacedRuns(machine, station, sim, 60, 1, 0);
    std::vector<double> four = PacedRuns(machine, station, sim, 70, 4, 2000);
    if (alone.size() == 1 && four.size() == 4) {
        std::printf("paced printer alone: %.2f s\nfour plugged 2 s apart:", alone[0]);
        for (double s : four) std::printf(" %.2f s (%.2f x)", s, s / alone[0]);
        std::printf("\n");
    }
    if (alone.size() == 1 && loadPrinters > 0)
        Load(machine, station, sim, loadPrinters, alone[0], dir.Folder());
    // Its exit status says the plug-ins whose line went dead failed; the figures are the point.
    station.SignalProcess(SIGINT);
    station.Finish();
    return 0;
}
