// Whole runs against the simulated target: the wire conversation, the flash, the messages.
#include <gtest/gtest.h>

#include "engine_harness.h"

namespace {

// The byte values are all different, because 7 and 256 share no factor, so a shifted, swapped or
// repeated byte in a frame or in the flash shows up. At 200 bytes the image fills one block of 128
// and leaves 72 for a second, padded one.
std::vector<uint8_t> Image200() {
    std::vector<uint8_t> image(200);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + 1);
    return image;
}

// The length goes out as four bytes, high byte first, but only the lowest is filled in, so this
// holds for modules of up to 255 bytes. The checksum covers the length and the module, not the
// command byte in front, which is why the frame is summed before it is joined to the command.
std::vector<uint8_t> ModuleTransfer(uint8_t command, const std::vector<uint8_t>& module) {
    std::vector<uint8_t> frame = {0, 0, 0, static_cast<uint8_t>(module.size())};
    Append(frame, module);
    std::vector<uint8_t> bytes{command};
    Append(bytes, Summed(frame));
    return bytes;
}

// A frame has a fixed size whatever the count: the command, 4 address bytes with the high byte
// first, 128 data bytes and the checksum, 134 in all. The count must not exceed 128, or the resize
// would cut data off.
std::vector<uint8_t> WriteFrame(uint32_t address, const uint8_t* data, size_t count) {
    std::vector<uint8_t> frame = {0x50, static_cast<uint8_t>(address >> 24), static_cast<uint8_t>(address >> 16),
                                  static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)};
    frame.insert(frame.end(), data, data + count);
    // Padding with 0xFF, the erased value, leaves the flash behind a short last block as it was
    // after the erase.
    frame.resize(5 + 128, 0xFF);
    return Summed(frame);
}

// These are the bytes up to the first erase frame. The rate 0x0480 is 1152 units of 100 bit/s, or
// 115200, and the clock 0x08A4 is 2212 units of 10 kHz. Each checksum brings its frame's sum to
// zero modulo 256: the first nine bytes add up to 0x78 in the low byte, and 0x78 + 0x88 = 0x100.
std::vector<uint8_t> SetUpBytes() {
    std::vector<uint8_t> bytes = {0x3F, 0x07, 0x04, 0x80, 0x08, 0xA4, 0x01, 0x01, 0x00, 0x88, 0x06, 0x20,
                                  0x10, 0x04, 0x32, 0x33, 0x32, 0x39, 0x1C, 0x26};
    Append(bytes, ModuleTransfer(0x40, kMainKernel));
    Append(bytes, ModuleTransfer(0x48, kEraseModule));
    return bytes;
}

// The percentage stays 0 in these messages because it first moves in the write phase, after the
// last module is loaded.
std::vector<Message> ModuleMessages(const std::string& step) {
    return {{0, 1, 0, step},
            {0, 2, 0, "Sending image size"},
            {0, 2, 0, "Sending image"},
            {0, 2, 0, "Sending checksum"},
            {0, 2, 0, "Waiting for acknowledge"}};
}

TEST(ProgramRun, SpeaksTheWholeConversationAndLeavesTheImageInFlash) {
    EngineRun run;
    std::vector<uint8_t> image = Image200();
    ASSERT_TRUE(run.Program(image)) << run.messages.back();

    std::vector<uint8_t> expected = SetUpBytes();
    // Blocks 0 and 1 are erased by one frame each, the frame with 0xFF ends the list, and 0x4D
    // asks for the blank check.
    Append(expected, {0x48, 0x01, 0x00, 0xB7, 0x48, 0x01, 0x01, 0xB6, 0x48, 0x01, 0xFF, 0xB8, 0x4D});
    Append(expected, ModuleTransfer(0x43, kWriteModule));
    Append(expected, WriteFrame(0x00, image.data(), 128));
    Append(expected, WriteFrame(0x80, image.data() + 128, 72));
    // The write phase ends with a frame that has the address 0xFFFFFFFF and no data.
    Append(expected, {0x50, 0xFF, 0xFF, 0xFF, 0xFF, 0xB4});
    EXPECT_EQ(run.HostBytes(expected.size()), expected);

    // The two simulated blocks end at 0x4FF, hence 0x500 bytes. Everything past the image must
    // still read as erased.
    std::vector<uint8_t> flash(0x500, 0xFF);
    std::copy(image.begin(), image.end(), flash.begin());
    EXPECT_EQ(run.Flash(), flash);

    std::vector<Message> messages = {
        {0, 1, 0, "Setting baud rate"},
        {0, 2, 0, "Baud rate set to 115200 bps"},
        {0, 2, 0, "Device clock set to 22.12 MHz"},
        {0, 1, 0, "Reading supported device list"},
        {0, 2, 0, "This kernel supports 1 devices"},
        {0, 3, 0, "Device Target MCU 2329, code 2329"},
        {0, 1, 0, "Selecting device"},
        {0, 2, 0, "Selected device Target MCU 2329, code 2329"},
        {0, 1, 0, "Reading erase block list from target"},
        {0, 2, 0, "There are 2 erase blocks"},
        {0, 3, 0, "Block 0: 0x00000000..0x000000FF, 256 bytes"},
        {0, 3, 0, "Block 1: 0x00000100..0x000004FF, 1K bytes"},
    };
    for (auto& m : ModuleMessages("Loading main kernel " + run.mainKernelPath)) messages.push_back(m);
    for (auto& m : ModuleMessages("Loading EEPROM erase module " + run.eraseModulePath)) messages.push_back(m);
    messages.insert(messages.end(), {{0, 1, 0, "Erasing target EEPROM"},
                                     {0, 1, 1, "Erasing block 0"},
                                     {0, 1, 1, "Erasing block 1"},
                                     {0, 1, 0, "Performing a blank check"}});
    for (auto& m : ModuleMessages("Loading EEPROM write module " + run.writeModulePath)) messages.push_back(m);
    // The percentage is the share of the image sent before the block being announced: 0 for the
    // first, then 128 of 200 bytes, which is 64.
    messages.insert(messages.end(), {{0, 1, 0, "Writing image to the EEPROM"},
                                     {0, 1, 1, "Writing block 0000..007F"},
                                     {64, 1, 1, "Writing block 0080..00FF"},
                                     {100, 2, 0, "Written 2 blocks, skipped 0 empty blocks"},
                                     {100, 1, 0, "Programming complete, please reset target"}});
    EXPECT_EQ(run.messages, messages);
}

TEST(ProgramRun, SecondRunStartsAfreshAndANullCallbackIsQuiet) {
    EngineRun run;
    run.abortAt = "Performing a blank check";  // ignored until the write phase
    ASSERT_FALSE(run.Program(Image200()));
    EXPECT_EQ(run.OnlyError(), "Programming aborted");
    EXPECT_EQ(run.messages.back().percent, 0);

    // The same EngineRun is used again, so the abort text has to go first, or this run would stop
    // at the same message.
    run.abortAt.clear();
    ASSERT_TRUE(run.Program(Image200())) << run.messages.back();
    EXPECT_EQ(run.messages.front(), (Message{0, 1, 0, "Setting baud rate"}));

    std::vector<uint8_t> image = Image200();
    // This calls the engine directly, past the harness, so no messages are collected and the
    // return value alone tells how the run went.
    EXPECT_TRUE(ProgramTarget(&run.params, image.data(), 200, nullptr, nullptr));
}

}  // namespace
