// The program page's run layer: Status.log and the flow around the engine.
#include "program_run.h"

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace {

// StatusLog is first tested alone: its line format, its refusal of a second writer, and its
// behaviour when the file can't be created. The last test then hands an open log to RunProgram
// with packages that fail early, and uses an observer to show that no message came out.
TEST(StatusLog, WritesCrLfLinesAndTheTrailer) {
    TempDir dir;
    dir.Write("Status.log", {'o', 'l', 'd'});
    StatusLog log;
    ASSERT_TRUE(log.Open(dir.Folder()));
    EXPECT_EQ(TempDir::Read(dir.Path("Status.log")), "");  // emptied when opened
    log.WriteMessage(1, "Setting baud rate");
    log.WriteMessage(0, "Can't open /dev/ttyUSB0");
    log.WriteTrailer();
    EXPECT_EQ(TempDir::Read(dir.Path("Status.log")),
              "1: Setting baud rate\r\n0: Can't open /dev/ttyUSB0\r\n****** END OF CURRENT UPDATE "
              "******\r\n\r\n");
}

TEST(StatusLog, ASecondWriterKeepsNoLogAndLeavesTheFirstOnesAlone) {
    TempDir dir;
    StatusLog first, second;
    ASSERT_TRUE(first.Open(dir.Folder()));
    first.WriteMessage(1, "kept");
    // Opening empties the file, so the refusal must come before that step, or the first writer's
    // line would be lost.
    EXPECT_FALSE(second.Open(dir.Folder()));
    second.WriteMessage(1, "lost");  // harmless while closed
    EXPECT_EQ(TempDir::Read(dir.Path("Status.log")), "1: kept\r\n");
}

TEST(StatusLog, UncreatableLogStaysClosed) {
    StatusLog log;
    EXPECT_FALSE(log.Open("/nonexistent-folder/"));
    EXPECT_FALSE(log.IsOpen());
    // Nothing to compare here: writing to a closed log just has to return without crashing.
    log.WriteTrailer();
}

TEST(ProgramRun, PackageFailuresNeverReachTheEngineOrTheLog) {
    TempDir dir;
    dir.Write("unusable.vfp", {'x'});
    FixedProgramParams params(dir.Folder());
    params.SetPortName("/dev/veldrane-not-used");
    StatusLog log;
    // The log is open and ready, so its emptiness at the end comes from the runs writing nothing.
    ASSERT_TRUE(log.Open(dir.Folder()));
    int messages = 0;
    // One counter serves both runs, so the zero below covers the missing package and the unusable
    // one.
    RunObserver count = [&](int, int, int, const char*, uint8_t*) { ++messages; };
    EXPECT_EQ(RunProgram(dir.Path("missing.vfp"), {dir.Folder()}, params.Params(), log, count),
              ProgramOutcome::PackageUnavailable);
    EXPECT_EQ(RunProgram(dir.Path("unusable.vfp"), {dir.Folder()}, params.Params(), log, count),
              ProgramOutcome::PackageUnusable);
    EXPECT_EQ(messages, 0);
    EXPECT_EQ(TempDir::Read(dir.Path("Status.log")), "");
}

}  // namespace
