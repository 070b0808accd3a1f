// Target set-up: bit-rate frame, device list and selection, erase-block selection.
#include <gtest/gtest.h>

#include "engine_harness.h"
#include "run_state.h"

namespace {

// Ten bytes fit in a single write block, which keeps the write phase short in tests that look only
// at the set-up.
const std::vector<uint8_t> kSmallImage(10, 0x11);

// The order of the messages is kept, so tests can pick a text by its place among those of the same
// level.
std::vector<std::string> Texts(const std::vector<Message>& messages, int level) {
    std::vector<std::string> texts;
    for (auto& m : messages)
        if (m.level == level) texts.push_back(m.text);
    return texts;
}

// The first vector is taken by value and extended, so the caller's own bytes stay unchanged.
std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The part must occur as one unbroken run of bytes, at any position in the conversation.
bool Contains(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& part) {
    return std::search(bytes.begin(), bytes.end(), part.begin(), part.end()) != bytes.end();
}

// 22115000 Hz is 2211.5 units of 10 kHz. Rounding up gives 2212, which is 08 A4 in the frame;
// rounding down would give 08 A3.
TEST(SetBitRate, RoundsTheClockToTheKernelsUnits) {
    KernelTargetConfig config = SmallTarget();
    config.clockHz = 22115000;
    EngineRun run(config);
    run.params.clockHz = 22115000;  // exactly halfway: rounded up to 2212 units
    EXPECT_TRUE(run.Program(kSmallImage)) << run.messages.back();
    std::vector<uint8_t> frame = Summed({0x3F, 0x07, 0x04, 0x80, 0x08, 0xA4, 0x01, 0x01, 0x00});
    std::vector<uint8_t> bytes = run.HostBytes();
    // Cutting to the frame's length drops the rest of the conversation. The min keeps a shorter
    // capture from being filled up with zeros, which could hide missing bytes.
    bytes.resize(std::min(bytes.size(), frame.size()));
    EXPECT_EQ(bytes, frame);
}

// The simulated kernel takes a rate when its 22.1184 MHz clock makes it within 2 %.
struct BitRateCase {
    const char* name;
    int32_t bitRate;
    // For example, 230400 bit/s is 2304 units, 0x0900, so the bytes are 09 and 00.
    uint8_t unitsHigh, unitsLow;  // the frame's rate, in units of 100 bit/s
    uint8_t refusalCode;  // the kernel refuses every rate with it; 0: it refuses none
    int32_t usedRate;     // 0: the run fails
};

class BitRateNegotiation : public ::testing::TestWithParam<BitRateCase> {};

// The clock bytes are fixed at 08 A4, so this fits only runs that leave the clock at its default.
std::vector<uint8_t> BitRateFrame(uint8_t high, uint8_t low) {
    return Summed({0x3F, 0x07, high, low, 0x08, 0xA4, 0x01, 0x01, 0x00});
}

// Each case checks four things against one another: the run's result, the rate recorded at its
// end, the bytes sent and the messages. A second offer must show up in both the bytes and the
// messages, or in neither.
TEST_P(BitRateNegotiation, GoesOnAtTheRateTheKernelTakes) {
    const BitRateCase& c = GetParam();
    KernelTargetConfig config = SmallTarget();
    // Without a code no fault is set, and the simulated kernel judges the rate by its own clock.
    // With a code every offer is refused, including a second one.
    if (c.refusalCode != 0) {
        Fault refusal;
        refusal.kind = FaultKind::ErrorReply;
        refusal.stage = Stage::BitRate;
        refusal.code = c.refusalCode;
        config.faults = {refusal};
    }
    EngineRun run(config);
    run.params.bitRate = c.bitRate;
    bool ok = run.Program(kSmallImage);
    EXPECT_EQ(ok, c.usedRate != 0) << run.messages.back();
    EXPECT_EQ(LastRunEnding().bitRate, c.usedRate);

    std::vector<uint8_t> offered = BitRateFrame(c.unitsHigh, c.unitsLow);
    // 0x0480 is 115200 bit/s, the rate the engine falls back to.
    std::vector<uint8_t> page = BitRateFrame(0x04, 0x80);
    std::vector<std::string> steps = Texts(run.messages, 1);
    std::string refusal = "The kernel refused " + std::to_string(c.bitRate) +
                          " bit/s (Error, kernel says: BAUD_RATE_ERROR); going on at 115200 bit/s";
    // Refused at 9600: the same conversation asks once for the page's rate, but only when
    // the kernel refused the rate itself.
    bool askedAgain = c.bitRate != 115200 && c.usedRate != c.bitRate &&
                      (c.refusalCode == 0 || c.refusalCode == 0x24);
    // At 460800 the bytes are the offer with 12 00, then the one with 04 80, then the confirmation
    // 06. At 230400 the second offer is absent.
    std::vector<uint8_t> expected = askedAgain ? Concat(offered, page) : offered;
    if (ok) expected.push_back(0x06);  // the confirmation at the new rate
    std::vector<uint8_t> bytes = run.HostBytes(expected.size());
    // The comparison below builds an iterator at begin() + expected.size(), which would lie past
    // the end of a shorter capture, so the test has to stop here.
    ASSERT_GE(bytes.size(), expected.size());
    // Only the beginning is compared, because a successful run goes on to send the rest of its
    // conversation.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + expected.size()), expected);
    EXPECT_EQ(steps[0], "Setting baud rate");
    // The size check comes first because a run that fails at the first offer may have no second
    // step to index.
    EXPECT_EQ(steps.size() > 1 && steps[1] == refusal, askedAgain);
    int notes = 0;
    // rfind with position 0 tests whether the text starts with these words. Counting them also
    // catches a note with other wording or in a later place, which the check of steps[1] would
    // miss.
    for (const std::string& step : steps) notes += step.rfind("The kernel refused", 0) == 0;
    EXPECT_EQ(notes, askedAgain ? 1 : 0);
    if (ok) {
        std::vector<std::string> details = Texts(run.messages, 2);
        // The rate reported is the one in use, so after a fallback it is 115200 and not the rate
        // asked for.
        EXPECT_EQ(details[0], "Baud rate set to " + std::to_string(c.usedRate) + " bps");
    } else {
        // Every failing row of the table has a refusal code, so there is always a kernel error to
        // compare with.
        EXPECT_EQ(run.OnlyError(), KernelErrorMessage(c.refusalCode));
    }
}

// The rows separate the reasons for a second offer. 0x24 refuses the rate itself, so 921600 is
// followed by 115200, which is refused too and ends the run. 0x25 and 0x80 are other refusals and
// end it at once. 4000050 is 40000.5 units, rounded up to 40001, or 0x9C41.
const BitRateCase kBitRateCases[] = {
    {"PageRate", 115200, 0x04, 0x80, 0, 115200},
    {"TwiceThePageRate", 230400, 0x09, 0x00, 0, 230400},
    {"RefusedThenPageRate", 460800, 0x12, 0x00, 0, 115200},
    {"RefusedAgain", 921600, 0x24, 0x00, 0x24, 0},
    {"RoundedToUnitsThenRefused", 4000050, 0x9C, 0x41, 0, 115200},
    {"PageRateRefusedIsNotAskedTwice", 115200, 0x04, 0x80, 0x24, 0},
    {"ClockRefusalIsNotAnsweredWithThePageRate", 230400, 0x09, 0x00, 0x25, 0},
    {"UnknownRefusalIsNotAnsweredWithThePageRate", 230400, 0x09, 0x00, 0x80, 0},
};

// The case name becomes part of the test's name, so it must be unique within the table and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Engine, BitRateNegotiation, ::testing::ValuesIn(kBitRateCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The kernel accepts the rate and then stays silent, so the new rate is in force on its side but
// not proven to work.
TEST(SetBitRate, SilenceAtTheNewRateEndsTheRunBeforeAnythingIsErased) {
    KernelTargetConfig config = SmallTarget();
    Fault silence;
    silence.kind = FaultKind::Silence;
    silence.stage = Stage::Confirm;
    config.faults = {silence};
    EngineRun run(config);
    run.params.bitRate = 230400;
    std::vector<uint8_t> before = run.Flash();
    EXPECT_FALSE(run.Program(kSmallImage));
    EXPECT_EQ(run.OnlyError(), "No acknowledge from target");
    // The two fields keep the states apart: the rate the kernel accepted without confirming it,
    // and the rate in use, which stays 0 until the acknowledge arrives.
    EXPECT_EQ(LastRunEnding().unconfirmedBitRate, 230400);
    EXPECT_EQ(LastRunEnding().bitRate, 0);
    EXPECT_FALSE(LastRunEnding().flashChanged);
    // Nothing after the confirmation: the offer and the one 06.
    EXPECT_EQ(run.HostBytes(), Concat(BitRateFrame(0x09, 0x00), {0x06}));
    EXPECT_EQ(run.Flash(), before);
}

// The text looked for and the code sent are separate fields because they can differ when a device
// is found by its name.
struct DeviceCase {
    const char* name;
    std::vector<SimDevice> devices;
    const char* deviceCode;
    std::vector<uint8_t> selection;  // the code sent, or empty when the run fails
};

class DeviceSelection : public ::testing::TestWithParam<DeviceCase> {};

TEST_P(DeviceSelection, ChoosesTheFirstMatchByNameOrCode) {
    KernelTargetConfig config = SmallTarget();
    config.devices = GetParam().devices;
    EngineRun run(config);
    run.params.deviceCode = GetParam().deviceCode;
    bool ok = run.Program(kSmallImage);
    std::vector<uint8_t> bytes = run.HostBytes();
    // The run must fail before selecting anything, so even the first two bytes of a selection
    // frame must be absent.
    if (GetParam().selection.empty()) {
        EXPECT_FALSE(ok);
        EXPECT_EQ(run.OnlyError(),
                  std::string("Device ") + GetParam().deviceCode + " not supported by this kernel");
        EXPECT_FALSE(Contains(bytes, {0x10, 0x04}));
        return;
    }
    std::vector<uint8_t> frame = {0x10, 0x04};
    Append(frame, GetParam().selection);
    EXPECT_TRUE(Contains(bytes, Summed(frame)));
}

// The code of the device found goes on the wire, not the text searched for: "2329" occurs in the
// name of XY01, so XY01 is sent. Position in the list counts before the kind of match, so 1111,
// found by name, wins over the later device whose code is exactly 2329. A code has to match in
// full, so "ab" does not find ABCD.
const DeviceCase kDeviceCases[] = {
    {"ByName", {{"XY01", "Target 2329 rev B"}}, "2329", {'X', 'Y', '0', '1'}},
    {"ByCodeIgnoringCase", {{"ABCD", "Other chip"}}, "abcd", {'A', 'B', 'C', 'D'}},
    {"FirstOfTwo", {{"1111", "first 2329"}, {"2329", "second"}}, "2329", {'1', '1', '1', '1'}},
    {"NoDevices", {}, "2329", {}},
    {"ShortTextNeverMatchesByCode", {{"ABCD", "Other"}}, "ab", {}},
};

INSTANTIATE_TEST_SUITE_P(Engine, DeviceSelection, ::testing::ValuesIn(kDeviceCases),
                         [](const auto& info) { return std::string(info.param.name); });

// With no device code there is nothing to look for, so the empty list that fails the NoDevices
// case is accepted here.
TEST(DeviceList, EmptyListAndNoSelectionWithoutADeviceCode) {
    KernelTargetConfig config = SmallTarget();
    config.devices = {};
    EngineRun run(config);
    run.params.deviceCode = nullptr;
    EXPECT_TRUE(run.Program(kSmallImage)) << run.messages.back();
    // The first two texts of this level are the baud rate and the clock, so the device count is at
    // index 2.
    EXPECT_EQ(Texts(run.messages, 2)[2], "This kernel supports 0 devices");
    EXPECT_TRUE(std::none_of(run.messages.begin(), run.messages.end(),
                             [](auto& m) { return m.text == "Selecting device"; }));
    EXPECT_FALSE(Contains(run.HostBytes(), {0x10, 0x04}));
}

class MalformedDeviceList : public ::testing::TestWithParam<std::vector<uint8_t>> {};

// Records are walked by their own lengths; one that runs past the reply is refused.
TEST_P(MalformedDeviceList, IsRefusedWithoutReadingPastTheReply) {
    KernelTargetConfig config = SmallTarget();
    // These bytes take the place of the list the simulated kernel would build from its devices.
    config.deviceReplyData = GetParam();
    EngineRun run(config);
    EXPECT_FALSE(run.Program(kSmallImage));
    EXPECT_EQ(run.OnlyError(), "Invalid device list");
}

// A reply holds the number of records, then for each record its length, a code of four characters
// and the name. In the second case the record claims 9 bytes while only 5 follow.
INSTANTIATE_TEST_SUITE_P(
    Engine, MalformedDeviceList,
    ::testing::Values(std::vector<uint8_t>{2, 4, '2', '3', '2', '9'},       // second record missing
                      std::vector<uint8_t>{1, 9, '2', '3', '2', '9', 'x'},  // runs past
                      std::vector<uint8_t>{1, 3, '2', '3', '2'}));          // shorter than a code

// The record's length is 4 + 195 = 199, above 127, so it must be read as an unsigned byte. The
// message has to show the whole name, not a shortened one.
TEST(DeviceList, LongestReplyIsRead) {
    KernelTargetConfig config = SmallTarget();
    std::string name(195, 'n');
    config.devices = {{"2329", name}};  // 200 data bytes with the count and length
    EngineRun run(config);
    EXPECT_TRUE(run.Program(kSmallImage)) << run.messages.back();
    EXPECT_EQ(Texts(run.messages, 3)[0], "Device " + name + ", code 2329");
}

struct EraseCase {
    const char* name;
    std::vector<int32_t> selection;
    // An empty list from the caller and no list at all mean different things: the first erases
    // nothing, the second erases every block.
    bool callerList;
    int targetBlocks;
    std::vector<uint8_t> eraseFrames;  // all erase frames sent, in order
    bool blankCheck;
    const char* error;  // nullptr for success
};

class EraseSelection : public ::testing::TestWithParam<EraseCase> {};

// The blocks erased are read back from the bytes on the wire, so the test sees what was really
// asked of the kernel and in which order.
TEST_P(EraseSelection, ErasesExactlyTheChosenBlocks) {
    const EraseCase& c = GetParam();
    KernelTargetConfig config;
    config.blocks.clear();
    for (int i = 0; i < c.targetBlocks; ++i)
        config.blocks.push_back(
            {static_cast<uint32_t>(i * 256), static_cast<uint32_t>(i * 256 + 255)});
    EngineRun run(config);
    std::vector<int32_t> selection = c.selection;
    selection.reserve(1);  // a list, even an empty one, is never null
    // Without a caller's list the parameters keep their defaults, which select all blocks.
    if (c.callerList) {
        run.params.eraseBlocks = selection.data();
        run.params.eraseBlockCount = static_cast<int32_t>(selection.size());
    }
    // The empty image keeps write data out of the bytes searched below.
    bool ok = run.Program({});
    if (c.error) {
        EXPECT_FALSE(ok);
        EXPECT_EQ(run.OnlyError(), c.error);
        return;
    }
    ASSERT_TRUE(ok) << run.messages.back();
    EXPECT_EQ(selection, c.selection);  // the caller's list is left as it was
    std::vector<uint8_t> bytes = run.HostBytes();
    std::vector<uint8_t> erased;
    // An erase frame is four bytes: 48, 01, the block and the checksum. The transfer of the erase
    // module also starts with 48, but its next byte is the high length byte 00, so it is not taken
    // for one. The bound i + 3 keeps the whole frame inside the buffer.
    for (size_t i = 0; i + 3 < bytes.size(); ++i)
        if (bytes[i] == 0x48 && bytes[i + 1] == 0x01)
            erased.insert(erased.end(), &bytes[i], &bytes[i] + 4);
    EXPECT_EQ(erased, c.eraseFrames);
    // B8 is the checksum of the frame that ends the erase list, so this pair means that the blank
    // check came directly after it.
    EXPECT_EQ(Contains(bytes, {0xB8, 0x4D}), c.blankCheck);
}

// The blank check belongs to erasing everything, so it is absent whenever the caller gave a list,
// even an empty one. With five blocks the valid numbers are 0 to 4, so 5 is the first one refused.
// The rows with an error leave the frames empty because the test returns before comparing them.
const EraseCase kEraseCases[] = {
    {"CallersBlocks",
     {2, 7},
     true,
     8,
     {0x48, 0x01, 0x02, 0xB5, 0x48, 0x01, 0x07, 0xB0, 0x48, 0x01, 0xFF, 0xB8},
     false,
     nullptr},
    {"CallersEmptyList", {}, true, 8, {0x48, 0x01, 0xFF, 0xB8}, false, nullptr},
    {"AllOfNoBlocks", {}, false, 0, {0x48, 0x01, 0xFF, 0xB8}, true, nullptr},
    {"AllBlocks",
     {},
     false,
     2,
     {0x48, 0x01, 0x00, 0xB7, 0x48, 0x01, 0x01, 0xB6, 0x48, 0x01, 0xFF, 0xB8},
     true,
     nullptr},
    {"PastTheLastBlock", {1, 5}, true, 5, {}, false, "Erase block 5 out of range"},
    {"Negative", {-1}, true, 5, {}, false, "Erase block -1 out of range"},
};

INSTANTIATE_TEST_SUITE_P(Engine, EraseSelection, ::testing::ValuesIn(kEraseCases),
                         [](const auto& info) { return std::string(info.param.name); });

// 0x0000..0x0FFF is 4096 bytes, shown as 4K. 0x1000..0x13E7 is 1000 bytes, not a multiple of 1024,
// so it is shown in bytes. Index 0 at this level is the device line, so the blocks start at 1.
TEST(EraseBlockList, SizesAreListedInKibibytesWhenWhole) {
    KernelTargetConfig config;
    config.blocks = {{0x0, 0xFFF}, {0x1000, 0x13E7}};
    EngineRun run(config);
    EXPECT_TRUE(run.Program(kSmallImage));
    EXPECT_EQ(Texts(run.messages, 3)[1], "Block 0: 0x00000000..0x00000FFF, 4K bytes");
    EXPECT_EQ(Texts(run.messages, 3)[2], "Block 1: 0x00001000..0x000013E7, 1000 bytes");
}

// The result is a zero-based position, or -1 if the part is absent. An empty part is found at 0,
// even in an empty text, and "ABC" is found at 0 in "abcABC" because the lower-case letters match
// first.
TEST(ContainsNoCase, FindsTheFirstPositionIgnoringCase) {
    struct {
        const char* text;
        const char* part;
        int position;
    } cases[] = {{"Target 2329", "2329", 7},
                 {"abcABC", "ABC", 0},
                 {"abc", "", 0},
                 {"ab", "abc", -1},
                 {"", "", 0},
                 {"xyz", "Y", 1},
                 {"aXbx", "x", 1}};
    for (auto& c : cases)
        EXPECT_EQ(ContainsNoCase(c.text, c.part), c.position) << c.text << " / " << c.part;
}

}  // namespace
