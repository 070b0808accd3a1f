#include <CLI/CLI.hpp>

#include "commands.h"
#include "exit_codes.h"
#include "interruption.h"
#include "station.h"

int main(int argc, char** argv) {
    PrepareProcess();
    CLI::App app{"Checks firmware packages and programs them into the VELDRANE printer.",
                 "veldrane-flash"};
    app.set_version_flag("--version", "veldrane-flash " VELDRANE_VERSION);
    app.require_subcommand(1, 1);
    int exitCode = kExitSuccess;
    AddCheckCommand(app, exitCode);
    AddPortsCommand(app, exitCode);
    AddProgramCommand(app, exitCode);
    AddStationCommand(app, exitCode);
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return kExitUsage;
    }
    return exitCode;
}
