/*
 * Sets up a CLI11 parser with the program's commands, parses the arguments and turns the result
 * into an exit status. FlashMain hands exitCode to the call that adds each command and returns it
 * once parsing is over. A parse error goes to UsageError instead, which explains it on stderr and,
 * when JSON was asked for, writes an outcome object too.
 */
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "entry.h"
#include "exit_codes.h"
#include "json_output.h"
#include "plain_help.h"
#include "station.h"
#include "stop_requests.h"
#include "terminal_text.h"
#include "usage_errors.h"

namespace {

const char kFooter[] =
    "Exit status: 0 success; 1 package unavailable; 2 package unusable; 3 programming run\n"
    "failed (with several printers: one of them failed); 4 no port to use; 5 run\n"
    "interrupted (Ctrl-C, SIGTERM); 6 the station's record is incomplete; 7 report:\n"
    "the record or database cannot be read; 64 usage error.\n"
    "\n"
    "For example:\n"
    "  veldrane-flash check firmware.vfp        describe a package\n"
    "  veldrane-flash program --port " VELDRANE_EXAMPLE_PORT
    " firmware.vfp\n"
    "                                           program the printer on that port\n"
    "\n"
    "Run 'veldrane-flash COMMAND --help' for a command's options.";

// A script that asked for JSON gets its last object also when the command line is wrong.
bool AskedForJson(const std::vector<std::string>& args) {
    // A bare "--" ends the options: in "program -- --json" the last word is an argument and does
    // not count.
    auto end = std::find(args.begin(), args.end(), "--");
    return std::find(args.begin(), end, "--json") != end;
}

int UsageError(CLI::App& app, const CLI::ParseError& error, const std::vector<std::string>& args) {
    std::string text = ExplainUnknownName(app, args);
    // ExplainUnknownName comes first; when it has nothing to say, the parser's own message is
    // reworded.
    if (text.empty()) text = PlainParseError(app, error.what());
    std::fprintf(stderr, "veldrane-flash: %s\nRun with --help for more information.\n",
                 VisibleLine(text).c_str());
    if (AskedForJson(args)) WriteJsonLine(OutcomeObject("usageError", kExitUsage, text));
    return kExitUsage;
}

}  // namespace

int FlashMain(int argc, char** argv) {
    PrepareProcess();
    CLI::App app{"Checks firmware packages and programs them into the VELDRANE printer.",
                 "veldrane-flash"};
    UsePlainHelp(app);  // before the commands, which inherit it
    app.set_version_flag("--version", "veldrane-flash " VELDRANE_VERSION);
    app.require_subcommand(1, 1);
    int exitCode = kExitSuccess;
    AddCheckCommand(app, exitCode);
    AddPortsCommand(app, exitCode);
    AddProgramCommand(app, exitCode);
    AddStationCommand(app, exitCode);
    AddReportCommand(app, exitCode);
    app.footer(kFooter);  // after the commands, which would inherit it
    // Leaves out the program's name; with argc 0 the range is empty instead of starting past its
    // end.
    std::vector<std::string> args(argv + std::min(argc, 1), argv + argc);
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        // Requests for help or the version end here. Success derives from ParseError, so its
        // handler has to stand first.
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        return UsageError(app, e, args);
    }
    FlushOutput();  // lines a slow reader has not taken yet
    return exitCode;
}
