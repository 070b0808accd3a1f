// --help as people read it, and as help2man turns it into the man pages: plain words,
// never the parser's notation for types, checks and links between options.
#include <gtest/gtest.h>

#include <regex>

#include "child_process.h"
#include "temp_dir.h"

namespace {

// Runs the built programs for real and searches what they print on standard output with regular
// expressions: one test rejects unwanted notation across every page in the table, the others
// require certain wording in a single page.
const std::string kFlash = VELDRANE_FLASH_PATH;
const std::string kSim = VELDRANE_SIM_PATH;

// Each entry needs at least two elements, because the failure messages read args[1].
const std::vector<std::vector<std::string>> kHelps = {
    {kFlash, "--help"},          {kFlash, "check", "--help"},   {kFlash, "program", "--help"},
    {kFlash, "ports", "--help"}, {kFlash, "station", "--help"}, {kFlash, "report", "--help"},
    {kSim, "--help"},
};

TEST(Help, ShowsNoParserNotation) {
    // Case matters and the word boundaries bind only the first group: "VALUE" is caught, "value"
    // and "VALUES" pass, while "Needs:" is caught anywhere.
    const std::regex notation(
        R"(\b(TEXT|INT|UINT|FLOAT|NUMBER|BOOLEAN|REQUIRED|VALUE|SUBCOMMANDS?|Positionals)\b)"
        R"(|Excludes:|Needs:| in \[| \.\.\.)");
    TempDir dir;
    for (const auto& args : kHelps) {
        ProcessResult r = RunProcess(args, dir);
        EXPECT_EQ(r.exitCode, 0) << args[1];
        // The match points into r.out, so it must not outlive this run's result.
        std::smatch found;
        EXPECT_FALSE(std::regex_search(r.out, found, notation))
            << args.back() << " of " << args[1] << " shows '" << found.str() << "':\n"
            << r.out;
    }
}

TEST(Help, NamesEveryValueAndSaysWhatAnOptionCannotGoWith) {
    TempDir dir;
    ProcessResult r = RunProcess({kFlash, "program", "--help"}, dir);
    // The \s+ also matches a line break, so wrapped help text still passes.
    for (const char* said :
         {"  --port PORT ", "  --program-folder DIR ", "  --bit-rate N ", "  --micro-kernel FILE ",
          "not with\\s+--all-bridges", "needs\\s+--micro-kernel"})
        EXPECT_TRUE(std::regex_search(r.out, std::regex(said))) << said << "\n" << r.out;
}

TEST(Help, SimulatorListsOneFaultKindPerLine) {
    TempDir dir;
    ProcessResult r = RunProcess({kSim, "--help"}, dir);
    // A kind must start its line after exactly two spaces and have a description beside it; a
    // mention in running text does not count.
    for (const char* kind :
         {"error", "reply", "silence", "badsum", "truncate", "early", "delay", "hangup"})
        EXPECT_TRUE(std::regex_search(r.out, std::regex(std::string("\n  ") + kind + " +\\w")))
            << kind << "\n"
            << r.out;
}

}  // namespace
