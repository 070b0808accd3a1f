// veldrane-target-sim: a simulated printer microcontroller on a pseudo-terminal.
// Prints the path of the line for the host, then serves until it is stopped.
#include <CLI/CLI.hpp>
#include <csignal>
#include <cstdio>
#include <fstream>

#include "boot_target.h"
#include "plain_help.h"
#include "pty_server.h"
#include "sim_options.h"

namespace {

// Set before the signal handlers are installed and cleared once Serve() has returned, so a signal
// that comes later, say during the flash dump, changes nothing.
PtyServer* g_server = nullptr;

const char kBootFaultHelp[] =
    "Boot program faults (FAULT in --boot-fault, HEX in hexadecimal):\n"
    "  sync=HEX|none       its answer to the synchronisation bytes (default 00);\n"
    "                      none: it never answers\n"
    "  sync-after=N        the 0x00 bytes it needs before it answers (default 8)\n"
    "  start=HEX|none      its answer to the start byte 0x55 (default AA; FF: the\n"
    "                      erase failed); none: no answer\n"
    "  echo-wrong=POS:HEX  transfer byte POS (the size bytes count) echoed as HEX\n"
    "  echo-stop=POS       nothing echoed from transfer byte POS on\n"
    "  echo-ms=N           every echo N ms late\n"
    "  final=HEX|none      its answer after the transfer (default AA); none: no\n"
    "                      answer\n";

// Stop() would also join a thread begun by Start(), but main calls Serve() directly, so here there
// is none to wait for.
void OnStopSignal(int) {
    // Stop() only writes to a pipe; the loop ends on this thread.
    if (g_server) g_server->Stop();
}

// Writes the whole flash image to path while Inspect() holds the loop's lock. The unchecked cast
// is valid only because main builds the server around a BootTarget; another TargetSide here would
// be undefined behaviour.
bool DumpFlash(PtyServer& server, const std::string& path) {
    return server.Inspect([&](TargetSide& side, const std::vector<uint8_t>&) {
        const KernelTarget& target = static_cast<BootTarget&>(side).Kernel();
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(target.Flash().data()),
                  static_cast<std::streamsize>(target.Flash().size()));
        return static_cast<bool>(out);
    });
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Simulated VELDRANE printer microcontroller on a pseudo-terminal.",
                 "veldrane-target-sim"};
    UsePlainHelp(app);
    app.set_version_flag("--version", "veldrane-target-sim " VELDRANE_VERSION);
    BootTargetConfig chip;
    // An alias into chip: what the options store here reaches the BootTarget built from chip
    // below.
    KernelTargetConfig& config = chip.kernel;
    // An empty text means the option was not given, and the default already in chip stays;
    // default_str below only feeds the help.
    std::string devices, blocks, dumpPath, modemEvents, firstBytePath;
    std::vector<std::string> faults, bootFaults;
    bool paced = false;
    int turnaroundMs = 0;
    app.add_option("--devices", devices, "supported devices")
        ->default_str(FormatDevices(config.devices))
        ->option_text("CODE:NAME;...");
    app.add_option("--blocks", blocks, "erase-block map, first and last address in hexadecimal")
        ->default_str(FormatBlocks(config.blocks))
        ->option_text("FIRST-LAST,...");
    app.add_option("--clock", config.clockHz, "input clock the target expects, in Hz")
        ->capture_default_str()
        ->option_text("HZ");
    app.add_option("--fault", faults,
                   "a fault on demand, of a kind and at a stage listed below; at=N picks one "
                   "erase block or write frame; may be given several times")
        ->option_text("KIND@STAGE[,at=N][,code=HEX][,keep=N][,pos=N][,ms=N][,bytes=HEX]");
    app.add_flag("--paced", paced, "take as long as a real line at the current bit rate");
    app.add_option("--turnaround", turnaroundMs,
                   "with --paced: each answer leaves MS milliseconds late (0 to 1000), as over "
                   "a USB bridge")
        ->check(CLI::Range(0, 1000))
        ->option_text("MS");
    app.add_option("--dump", dumpPath, "file that receives the flash content when stopped")
        ->option_text("FILE");
    app.add_option("--first-byte", firstBytePath,
                   "file that receives the time of the first host byte (steady clock, ns)")
        ->option_text("FILE");
    app.add_option("--modem-events", modemEvents,
                   "unix socket where the DTR/RTS test shim reports line changes")
        ->option_text("SOCKET");
    app.add_option("--boot-fault", bootFaults,
                   "a fault of the boot program, listed below; may be given several times")
        ->option_text("FAULT");
    app.footer(WrapText(FaultHelp() + "\n" + kBootFaultHelp, 0, 79));
    // Leaves main with CLI11's own exit code on a bad command line, and also after --help or
    // --version.
    CLI11_PARSE(app, argc, argv);

    // From here on, 64 is returned for an option text that cannot be used and 1 for something that
    // fails at run time. The texts are checked before the pseudo-terminal is opened.
    if (!devices.empty() && !ParseDevices(devices, &config.devices)) {
        std::fprintf(stderr, "veldrane-target-sim: bad --devices '%s'\n", devices.c_str());
        return 64;
    }
    if (!blocks.empty() && !ParseBlocks(blocks, &config.blocks)) {
        std::fprintf(stderr, "veldrane-target-sim: bad --blocks '%s'\n", blocks.c_str());
        return 64;
    }
    // Faults are added in command-line order; the first bad text ends the program.
    for (const std::string& text : faults) {
        Fault f;
        std::string why;
        if (!ParseFault(text, &f, &why)) {
            std::fprintf(stderr, "veldrane-target-sim: bad --fault '%s': %s\n", text.c_str(),
                         why.c_str());
            return 64;
        }
        config.faults.push_back(f);
    }

    for (const std::string& text : bootFaults) {
        if (!ParseBootFault(text, &chip.faults)) {
            std::fprintf(stderr, "veldrane-target-sim: bad --boot-fault '%s'\n", text.c_str());
            return 64;
        }
    }

    // chip has to be complete by now, since the target is built from it. Without --paced the
    // server takes turnaroundMs as 0.
    PtyServer server(std::make_unique<BootTarget>(chip), paced, turnaroundMs);
    if (server.SlavePath().empty()) {
        std::fprintf(stderr, "veldrane-target-sim: cannot open a pseudo-terminal\n");
        return 1;
    }
    // This and ReportFirstHostByte() set members without taking the loop's lock, so both come
    // before Serve().
    if (!modemEvents.empty() && !server.ListenForModemChanges(modemEvents)) {
        std::fprintf(stderr, "veldrane-target-sim: cannot listen on %s\n", modemEvents.c_str());
        return 1;
    }
    if (!firstBytePath.empty()) server.ReportFirstHostByte(firstBytePath);
    // The order matters: the handlers need g_server, and a host may send a signal as soon as it
    // has read the path, so the path is printed last. A stop that arrives before Serve() stays in
    // the pipe and ends its first round.
    g_server = &server;
    std::signal(SIGTERM, OnStopSignal);
    std::signal(SIGINT, OnStopSignal);
    std::printf("%s\n", server.SlavePath().c_str());
    // Into a pipe or file stdout is block-buffered, and Serve() blocks until the stop; without the
    // flush the host would wait for a path still in the buffer.
    std::fflush(stdout);
    server.Serve();
    g_server = nullptr;
    if (!dumpPath.empty() && !DumpFlash(server, dumpPath)) {
        std::fprintf(stderr, "veldrane-target-sim: cannot write %s\n", dumpPath.c_str());
        return 1;
    }
    return 0;
}
