// The subcommands of veldrane-flash. Each registers itself on the app and stores
// its exit status in `exitCode` when it runs.
#pragma once

#include <CLI/CLI.hpp>

void AddCheckCommand(CLI::App& app, int& exitCode);
void AddPortsCommand(CLI::App& app, int& exitCode);
void AddProgramCommand(CLI::App& app, int& exitCode);
void AddReportCommand(CLI::App& app, int& exitCode);
