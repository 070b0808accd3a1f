/*
 * Declares the command line options that printer runs share and turns their values into what a run
 * needs: a folder, a trust setting and a child's argument list. CLI11 keeps references to the
 * fields bound here, so the options object must outlive the parse. ChildArguments spells out by
 * hand the option names declared in AddRunOptions, so a renamed option has to change in both
 * places.
 */
#include "program_options.h"

#include <CLI/CLI.hpp>

#include "program_folder.h"
#include "usage_errors.h"

void AddRunOptions(CLI::App* command, RunOptions& options, const std::string& logs) {
    command
        ->add_option("--program-folder", options.programFolder,
                     "folder of the kernel module files, of the \"Trusted Keys\" folder and " +
                         logs + " (default: the program's folder)")
        ->option_text("DIR");
    command->add_flag("--allow-unsigned", options.allowUnsigned,
                      "with trusted keys installed, program a package that has no signature "
                      "file (with a warning); a signature that does not verify is never allowed");
    command
        ->add_option("--bit-rate", options.bitRate,
                     "working bit rate to ask the printer for, in bit/s (default 115200); a "
                     "printer that refuses it is programmed at 115200. The printer takes the "
                     "rate in units of 100 bit/s in 16 bits, hence 100 to 6553500")
        ->transform(WholeNumber(100, 6553500))
        ->option_text("N");
}

void AddKeyFolderOption(CLI::App* command, std::string& programFolder) {
    command->add_option("--program-folder", programFolder,
                        "folder whose \"Trusted Keys\" folder holds the keys a package must be "
                        "signed by (default: the program's folder)")
        ->option_text("DIR");
}

std::string RunFolder(const RunOptions& options) {
    return options.programFolder.empty() ? ProgramFolder()
                                         : EndWithSeparator(options.programFolder);
}

PackageTrust TrustOf(const RunOptions& options) {
    // Goes through RunFolder, so the keys are looked for in the same folder as the module files,
    // default included.
    return {RunFolder(options), options.allowUnsigned};
}

std::vector<std::string> ChildArguments(const ProgramOptions& options, const std::string& port) {
    std::vector<std::string> args = {"veldrane-flash", "program", "--json", "--port", port};
    // The child gets exactly one of the two log options: a given log name replaces the log named
    // after the port.
    if (options.logName.empty())
        args.push_back("--port-log");
    else
        args.insert(args.end(), {"--log-name", options.logName});
    // Passed on as given; without it the child falls back to its own default.
    if (!options.programFolder.empty())
        args.insert(args.end(), {"--program-folder", options.programFolder});
    // A micro kernel set without boot mode is dropped here.
    if (options.bootMode)
        args.insert(args.end(), {"--boot-mode", "--micro-kernel", options.microKernel});
    args.insert(args.end(), {"--bit-rate", std::to_string(options.bitRate)});
    if (options.allowUnsigned) args.push_back("--allow-unsigned");
    if (!options.stationRecord.empty())
        args.insert(args.end(), {"--station-record", options.stationRecord, "--station-facts",
                                 options.stationFacts});
    // Ends the options, so that a package whose name begins with a dash is still read as the
    // package.
    args.push_back("--");
    args.push_back(options.package);
    return args;
}
