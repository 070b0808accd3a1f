// What a failed run left the printer with, and the engine's words in a person's: the
// table of the engine's texts and the verdict from what the engine reports.
#include "run_verdict.h"

#include <gtest/gtest.h>

#include "texts.h"

namespace {

struct WordsCase {
    const char* name;
    const char* engineText;
    bool switched;      // the kernel took the working bit rate
    bool flashChanged;  // an erase had begun
    int whatHappened;   // the text id
    RunVerdict verdict;
    int verdictText;
};

const WordsCase kCases[] = {
    {"SilentPrinter", "No acknowledge from target", false, false, kTextPrinterSilent,
     RunVerdict::FirmwareKept, kTextVerdictFirmwareKept},
    // Once it has answered, silence is a printer that stopped, not one that is off.
    {"SilenceAfterTheSwitch", "No acknowledge from target", true, false, kTextPrinterStopped,
     RunVerdict::OtherBitRate, kTextVerdictOtherBitRate},
    {"ImageBeyondTheFlash", "Image ends at 0x00095FFF, beyond the flash, which ends at 0x0007FFFF",
     true, false, kTextImageTooLarge, RunVerdict::OtherBitRate, kTextVerdictOtherBitRate},
    {"KernelError", "Error, kernel says: ERASE_ERROR", true, true, kTextPrinterFault,
     RunVerdict::NoFirmware, kTextVerdictNoFirmwarePowerCycle},
    {"OtherModel", "Device 2329 not supported by this kernel", true, false, kTextOtherModel,
     RunVerdict::OtherBitRate, kTextVerdictOtherBitRate},
    {"BitRate", "Baud rate setting error", false, false, kTextBitRateRefused,
     RunVerdict::FirmwareKept, kTextVerdictFirmwareKept},
    {"EmptyModule",
     "Kernel module /p/Gene2329.cde is empty; the printer maker's kernel module "
     "files must be in /p/",
     false, false, kTextModulesMissing, RunVerdict::FirmwareKept, kTextVerdictFirmwareKept},
    {"LineGone", "Communications error [253]", true, true, kTextPrinterStopped,
     RunVerdict::NoFirmware, kTextVerdictNoFirmwarePowerCycle},
    {"Unknown", "Something new", false, false, kTextRunFailed, RunVerdict::FirmwareKept,
     kTextVerdictFirmwareKept},
};

class PlainWords : public ::testing::TestWithParam<WordsCase> {};

TEST_P(PlainWords, SayWhatTheEngineTextMeansAndWhatTheRunLeftBehind) {
    const WordsCase& c = GetParam();
    FailedRun run{c.engineText, "/dev/ttyUSB0", "/var/log/Status.log", {}};
    run.ending.sentToPrinter = true;
    run.ending.switchedBitRate = c.switched ? 115200 : 0;
    run.ending.flashChanged = c.flashChanged;
    // Ids for texts: what the table picks, not its words, is under test here.
    FailureAccount account =
        AccountForFailedRun(run, [](int id) { return "#" + std::to_string(id) + " %1"; });
    EXPECT_EQ(account.whatHappened, "#" + std::to_string(c.whatHappened) + " %1");
    EXPECT_EQ(account.verdict, c.verdict);
    EXPECT_EQ(account.verdictText, "#" + std::to_string(c.verdictText) + " %1");
    EXPECT_EQ(account.logText, "#" + std::to_string(kTextLogIsAt) + " /var/log/Status.log");
    EXPECT_FALSE(account.nothingSent);
}

INSTANTIATE_TEST_SUITE_P(EngineTexts, PlainWords, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(VerdictName, IsStableAndReadsBack) {
    for (RunVerdict v :
         {RunVerdict::FirmwareKept, RunVerdict::OtherBitRate, RunVerdict::NoFirmware}) {
        RunVerdict back;
        ASSERT_TRUE(VerdictNamed(VerdictName(v), &back));
        EXPECT_EQ(back, v);
    }
    EXPECT_STREQ(VerdictName(RunVerdict::NoFirmware), "noFirmware");
    RunVerdict none;
    EXPECT_FALSE(VerdictNamed("", &none));
}

}  // namespace
