// veldrane-flash program: the program page's "Program" run from the command line.
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>

#include "commands.h"
#include "exit_codes.h"
#include "port_selection.h"
#include "program_folder.h"
#include "program_run.h"
#include "texts.h"

namespace {

struct ProgramOptions {
    std::string port;
    bool bootMode = false;
    std::string microKernel;
    std::string programFolder;
    std::string package;
    int verbosity = 0;
};

// A one-line bar on the terminal, redrawn in place; messages are printed above it.
class ProgressDisplay {
  public:
    explicit ProgressDisplay(int verbosity)
        : m_verbosity(verbosity), m_bar(isatty(STDERR_FILENO) == 1) {}

    void OnMessage(int percent, int level, const char* text) {
        bool shown = level <= 1 || m_verbosity > 0;
        if (shown) {
            ClearBar();
            std::fprintf(stderr, "%s%s\n", level == 0 ? "error: " : "", text);
        }
        if (shown || percent != m_percent) DrawBar(percent);
    }

    void Finish() {
        ClearBar();
        std::fflush(stderr);
    }

  private:
    void DrawBar(int percent) {
        m_percent = percent;
        if (!m_bar) return;
        constexpr int kWidth = 40;
        std::string bar(static_cast<size_t>(kWidth * percent / 100), '#');
        bar.resize(kWidth, '.');
        std::fprintf(stderr, "\r[%s] %3d %%", bar.c_str(), percent);
        std::fflush(stderr);
        m_drawn = true;
    }
    void ClearBar() {
        if (m_drawn) std::fprintf(stderr, "\r\033[K");
        m_drawn = false;
    }

    int m_verbosity;
    bool m_bar;
    bool m_drawn = false;
    int m_percent = -1;
};

// The named port, else the one the port page would pre-select.
std::optional<std::string> PortToUse(const ProgramOptions& options) {
    if (!options.port.empty()) return options.port;
    return DefaultPortName();
}

int RunProgramCommand(const ProgramOptions& options) {
    std::optional<std::string> port = PortToUse(options);
    if (!port) {
        std::fprintf(stderr,
                     "veldrane-flash: no port to use: none was found; name the printer's port "
                     "with --port\n");
        return kExitNoPort;
    }
    std::string folder = options.programFolder.empty() ? ProgramFolder() : options.programFolder;
    if (!folder.empty() && folder.back() != '/') folder += '/';
    FixedProgramParams params(folder);
    params.SetPortName(*port);
    if (options.bootMode) params.SelectBootMode(options.microKernel);
    StatusLog log;
    if (!log.Open(folder))
        std::fprintf(stderr, "veldrane-flash: cannot create %s%s; the run is not logged\n",
                     folder.c_str(), kStatusLogName);

    ProgressDisplay display(options.verbosity);
    RunDetails details;
    ProgramOutcome outcome = RunProgram(
        options.package, params.Params(), log,
        [&](int percent, int level, int, const char* text, uint8_t*) {
            display.OnMessage(percent, level, text);
        },
        &details);
    display.Finish();
    if (details.logIncomplete) std::fprintf(stderr, "veldrane-flash: %s\n", kLogIncompleteText);
    switch (outcome) {
        case ProgramOutcome::Success:
            std::printf("%s\n", BuiltInString(kTextSuccessLoaded));
            return kExitSuccess;
        case ProgramOutcome::PackageUnavailable:
            std::fprintf(stderr, "%s\n", BuiltInString(kTextFileUnavailable));
            return kExitPackageUnavailable;
        case ProgramOutcome::PackageUnusable:
            std::fprintf(stderr, "%s\n", BuiltInString(kTextFileUnusable));
            return kExitPackageUnusable;
        case ProgramOutcome::RunFailed:
            std::fprintf(stderr, "%s\n", BuiltInString(kTextTransferError));
            return kExitRunFailed;
    }
    return kExitRunFailed;
}

}  // namespace

void AddProgramCommand(CLI::App& app, int& exitCode) {
    auto options = std::make_shared<ProgramOptions>();
    CLI::App* program =
        app.add_subcommand("program", "Program a firmware package into the printer.");
    program->add_option("--port", options->port,
                        "the printer's serial port, e.g. /dev/ttyUSB0 (default: the port the "
                        "wizard would pre-select)");
    CLI::Option* bootMode = program->add_flag(
        "--boot-mode", options->bootMode,
        "reset the printer into its boot program with DTR/RTS and load a micro-kernel first");
    CLI::Option* microKernel = program->add_option(
        "--micro-kernel", options->microKernel, "the micro-kernel file for --boot-mode");
    bootMode->needs(microKernel);
    microKernel->needs(bootMode);
    program->add_option(
        "--program-folder", options->programFolder,
        "folder of the kernel module files and Status.log (default: the program's folder)");
    program->add_flag("-v,--verbose", options->verbosity, "also show details and listings");
    program->add_option("PACKAGE", options->package, "the firmware package (.vfp)")->required();
    program->callback([options, &exitCode] { exitCode = RunProgramCommand(*options); });
}
