// The engine's messages read the same whatever locale the process runs with.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>

#include "engine_harness.h"

namespace {

class DecimalCommaLocale : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr)
            << "the de_DE.UTF-8 locale is missing; scripts/setup.sh generates it";
        char text[16];
        std::snprintf(text, sizeof text, "%g", 22.12);
        ASSERT_STREQ(text, "22,12");  // the locale really writes a decimal comma
    }
    void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

TEST_F(DecimalCommaLocale, NumbersInMessagesKeepTheDecimalPoint) {
    EngineRun run;
    ASSERT_TRUE(run.Program(std::vector<uint8_t>(200, 0x11))) << run.messages.back();
    auto has = [&](const std::string& text) {
        for (const Message& m : run.messages)
            if (m.text == text) return true;
        return false;
    };
    EXPECT_TRUE(has("Baud rate set to 115200 bps"));
    EXPECT_TRUE(has("Device clock set to 22.12 MHz"));
}

}  // namespace
