// The write phase: skipped blocks, the filled last block, progress and abort.
#include <gtest/gtest.h>

#include "engine_harness.h"

namespace {

// The result is the list of addresses in the order sent. It is empty if the write module never
// went out, because the start position then lies past the end and the loop does not run.
std::vector<uint32_t> WrittenAddresses(const std::vector<uint8_t>& bytes) {
    // Write frames follow the write module; each is 134 bytes from its 0x50.
    std::vector<uint32_t> addresses;
    // The search takes the first 0x43 in the conversation as the module command, so no earlier
    // byte may have that value.
    std::vector<uint8_t> writeModule = {0x43};
    auto at = std::search(bytes.begin(), bytes.end(), writeModule.begin(), writeModule.end());
    // This steps over the command, the four length bytes, the module and its checksum, and lands
    // on the first write frame.
    size_t i = static_cast<size_t>(at - bytes.begin()) + 1 + 4 + kWriteModule.size() + 1;
    // Six bytes is the length of the closing frame, the shortest one that can stand here.
    while (i + 6 <= bytes.size()) {
        // The first byte is widened to 32 unsigned bits before the shift, since an int shifted by
        // 24 could overflow into the sign.
        uint32_t address = uint32_t{bytes[i + 1]} << 24 | bytes[i + 2] << 16 | bytes[i + 3] << 8 | bytes[i + 4];
        if (address == 0xFFFFFFFF) break;
        addresses.push_back(address);
        i += 134;
    }
    return addresses;
}

// The heading itself is left out, and the modules' messages before it are dropped.
std::vector<Message> WriteMessages(const std::vector<Message>& messages) {
    std::vector<Message> out;
    bool inWrite = false;
    for (auto& m : messages) {
        if (m.text == "Writing image to the EEPROM") inWrite = true;
        else if (inWrite) out.push_back(m);
    }
    return out;
}

struct WriteCase {
    const char* name;
    std::vector<uint8_t> image;
    uint32_t address;
    std::vector<uint32_t> frames;
    std::vector<Message> messages;  // after "Writing image to the EEPROM"
};

// Each pair is a count and a value: {128, 0xFF}, {10, 0x01} gives 138 bytes.
std::vector<uint8_t> Blocks(std::initializer_list<std::pair<size_t, uint8_t>> runs) {
    std::vector<uint8_t> image;
    for (auto [count, value] : runs) image.insert(image.end(), count, value);
    return image;
}

// This must stay above the case table, which copies it while the file's constants are initialised
// in order.
const Message kDone = {100, 1, 0, "Programming complete, please reset target"};

class WritePhase : public ::testing::TestWithParam<WriteCase> {};

// A skipped block reads 0xFF in the flash just as a written block of 0xFF would, so the flash
// alone cannot show the skipping; the frame addresses do.
TEST_P(WritePhase, SendsOnlyBlocksThatHoldData) {
    const WriteCase& c = GetParam();
    EngineRun run;
    run.params.writeAddress = c.address;
    ASSERT_TRUE(run.Program(c.image)) << run.messages.back();
    EXPECT_EQ(WrittenAddresses(run.HostBytes()), c.frames);
    EXPECT_EQ(WriteMessages(run.messages), c.messages);
    std::vector<uint8_t> flash = run.Flash();
    std::vector<uint8_t> expected(flash.size(), 0xFF);
    std::copy(c.image.begin(), c.image.end(), expected.begin() + c.address);
    EXPECT_EQ(flash, expected);
}

// Skipped blocks count towards the progress: after an empty first block of 128 out of 138 bytes
// the percentage is 92, rounded down. A single byte other than 0xFF is enough for a block to be
// sent, and a short last block of 0xFF is skipped like a full one.
const WriteCase kWriteCases[] = {
    {"EmptyImage", {}, 0, {}, {{100, 2, 0, "Written 0 blocks, skipped 0 empty blocks"}, kDone}},
    {"FirstBlockEmpty", Blocks({{128, 0xFF}, {10, 0x01}}), 0, {0x80},
     {{92, 1, 1, "Writing block 0080..00FF"}, {100, 2, 0, "Written 1 blocks, skipped 1 empty blocks"}, kDone}},
    {"OneByteDiffers", Blocks({{127, 0xFF}, {1, 0x00}}), 0, {0x00},
     {{0, 1, 1, "Writing block 0000..007F"}, {100, 2, 0, "Written 1 blocks, skipped 0 empty blocks"}, kDone}},
    {"ShortEmptyLastBlock", Blocks({{128, 0x22}, {5, 0xFF}}), 0, {0x00},
     {{0, 1, 1, "Writing block 0000..007F"}, {100, 2, 0, "Written 1 blocks, skipped 1 empty blocks"}, kDone}},
    {"AtAnAddress", Blocks({{129, 0x33}}), 0x100, {0x100, 0x180},
     {{0, 1, 1, "Writing block 0100..017F"},
      {99, 1, 1, "Writing block 0180..01FF"},
      {100, 2, 0, "Written 2 blocks, skipped 0 empty blocks"},
      kDone}},
};

INSTANTIATE_TEST_SUITE_P(Engine, WritePhase, ::testing::ValuesIn(kWriteCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The 400 bytes make four blocks. The abort comes with the message for the second, whose frame
// still goes out, and the error carries that message's percentage, 128 of 400 or 32.
TEST(WritePhase, AbortAfterTheBlockBeingReported) {
    EngineRun run;
    run.abortAt = "Writing block 0080..00FF";
    std::vector<uint8_t> image(400, 0x44);
    ASSERT_FALSE(run.Program(image));
    EXPECT_EQ(run.OnlyError(), "Programming aborted");
    EXPECT_EQ(run.messages.back().percent, 32);
    EXPECT_EQ(WrittenAddresses(run.HostBytes()), (std::vector<uint32_t>{0x00, 0x80}));
}

}  // namespace
