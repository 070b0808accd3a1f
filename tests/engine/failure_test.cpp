// Failed runs: each ends with exactly one error, its last message, and sends nothing more.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine_harness.h"
#include "protocol.h"
#include "serial_port.h"

namespace {

// The bytes run from 0 to 12, so none is 0xFF, the value that makes an image block count as empty.
// As 13 shares no factor with a block size that is a power of two, neighbouring blocks differ. At
// 300 bytes the image reaches past 0x0FF into the second erase block of SmallTarget.
std::vector<uint8_t> SomeImage(size_t size) {
    std::vector<uint8_t> image(size);
    for (size_t i = 0; i < size; ++i) image[i] = static_cast<uint8_t>(i % 13);
    return image;
}

// Sets just these four fields; the others keep the defaults of Fault, and a test that needs a
// block index, a position, a delay or a cut sets it on the result.
Fault MakeFault(FaultKind kind, Stage stage, std::vector<uint8_t> bytes = {}, uint8_t code = 0) {
    Fault f;
    f.kind = kind;
    f.stage = stage;
    f.bytes = std::move(bytes);
    f.code = code;
    return f;
}

// An erase-block reply that claims `count` blocks in `length` data bytes.
std::vector<uint8_t> EraseReply(uint8_t count, uint16_t length) {
    // The length goes high byte first, and the count is itself the first data byte. EraseReply(3,
    // 24) starts 0x36 0x00 0x18 0x03.
    std::vector<uint8_t> reply = {0x36, static_cast<uint8_t>(length >> 8),
                                  static_cast<uint8_t>(length), count};
    // Three header bytes plus the data, so a length of 24 gives 27 bytes and a 28th for the
    // checksum. That checksum is right, which leaves the disagreement of count and length as the
    // one thing to reject: three blocks of 8 bytes and the count need 25.
    reply.resize(3 + length, 0x00);
    return Summed(reply);
}

// The name becomes part of the test's name, so it must be unique in the table and hold only
// letters, digits and underscores.
struct FailureCase {
    const char* name;
    Fault fault;
    const char* error;
};

class KernelReplies : public ::testing::TestWithParam<FailureCase> {};

TEST_P(KernelReplies, EndTheRunWithTheirMessage) {
    KernelTargetConfig config = SmallTarget();
    config.faults = {GetParam().fault};
    EngineRun run(config);
    // An image of 300 bytes is used so that the cases aimed at index 1 have a second block to fail
    // on.
    EXPECT_FALSE(run.Program(SomeImage(300)));
    // OnlyError returns a placeholder text unless the sole level-0 message is the last one, so
    // this comparison checks the count and the order as well as the wording.
    EXPECT_EQ(run.OnlyError(), GetParam().error);
}

// `keep` is how many bytes of the reply still arrive. With two erase blocks the inquiry's data is
// 1 + 2 * 8 = 17 bytes: keeping 6 stops inside the data, keeping 3 + 17 loses just the checksum.
Fault Truncated(Stage stage, int keep) {
    Fault f = MakeFault(FaultKind::Truncated, stage);
    f.keep = keep;
    return f;
}

// Takes the fault by value and returns it, so it can wrap another builder within a table entry.
// Blocks count from 0.
Fault AtBlock(Fault f, int at) {
    f.at = at;
    return f;
}

// Reply cases give the raw bytes to send, while ErrorReply cases give only the code. In the raw
// ones the first byte is the command with its top bit set: 0x40 gives 0xC0, 0x48 gives 0xC8.
// EraseListTooLong announces 0x0802, or 2050, data bytes but brings one, and the expected message
// is about the length, not about the missing data.
const FailureCase kReplyCases[] = {
    {"BitRateRejected", MakeFault(FaultKind::ErrorReply, Stage::BitRate, {}, 0x24),
     "Error, kernel says: BAUD_RATE_ERROR"},
    {"NoConfirmation", MakeFault(FaultKind::Silence, Stage::Confirm), "No acknowledge from target"},
    {"CommandError", MakeFault(FaultKind::Reply, Stage::MainKernelCommand, {0xC0, 0x80}),
     "Error, kernel says: COMMAND_ERROR"},
    {"ErrorCodeMissing", MakeFault(FaultKind::Reply, Stage::MainKernelCommand, {0xC0}),
     "Received incomplete error code from target"},
    {"UnknownCode", MakeFault(FaultKind::Reply, Stage::MainKernelCommand, {0xC0, 0x99}),
     "Target reports unknown error"},
    {"EraseError", AtBlock(MakeFault(FaultKind::Reply, Stage::EraseBlock, {0xC8, 0x51}), 1),
     "Error, kernel says: ERASE_ERROR"},
    {"UnexpectedByte", MakeFault(FaultKind::Reply, Stage::WriteBlock, {0x15}),
     "Unexpected reply from target"},
    {"ErrorAfterModule", MakeFault(FaultKind::ErrorReply, Stage::WriteModuleFrame, {}, 0x11),
     "Error, kernel says: SUM_ERROR"},
    {"DeviceReplyChecksum", MakeFault(FaultKind::BadChecksum, Stage::DeviceInquiry),
     "Checksum error"},
    {"OnlyReplyCode", Truncated(Stage::DeviceInquiry, 1), "Incomprehensible reply from target"},
    {"ErrorReplyToInquiry", MakeFault(FaultKind::ErrorReply, Stage::EraseInquiry, {}, 0x80),
     "Incomprehensible reply from target"},
    {"DataCutShort", Truncated(Stage::EraseInquiry, 6), "Incomplete reply from target"},
    {"ChecksumMissing", Truncated(Stage::EraseInquiry, 3 + 17), "Incomplete reply from target"},
    {"EraseListLengthWrong", MakeFault(FaultKind::Reply, Stage::EraseInquiry, EraseReply(3, 24)),
     "Invalid erase block list"},
    {"EraseListTooLong", MakeFault(FaultKind::Reply, Stage::EraseInquiry, {0x36, 0x08, 0x02, 0x00}),
     "Unexpectedly long reply from target"},
    {"NotBlank", MakeFault(FaultKind::ErrorReply, Stage::BlankCheck, {}, 0x52),
     "Error, kernel says: NOT_ERASE_ERROR"},
    {"NoWriteAck", AtBlock(MakeFault(FaultKind::Silence, Stage::WriteBlock), 1),
     "No acknowledge from target"},
    {"NoEndOfWriteAck", MakeFault(FaultKind::Silence, Stage::WriteEnd),
     "No acknowledge from target"},
};

// The table has to be defined above this line, because its entries are built at start-up in file
// order and ValuesIn copies them here.
INSTANTIATE_TEST_SUITE_P(Engine, KernelReplies, ::testing::ValuesIn(kReplyCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FailedRun, StopsSendingAtTheFailingStep) {
    KernelTargetConfig config = SmallTarget();
    config.faults = {AtBlock(MakeFault(FaultKind::ErrorReply, Stage::EraseBlock, {}, 0x51), 0)};
    EngineRun run(config);
    ASSERT_FALSE(run.Program(SomeImage(10)));
    std::vector<uint8_t> bytes = run.HostBytes();
    // Command, block count, block number and checksum: 0x48 + 0x01 + 0x00 + 0xB7 is 0x100, which
    // is 0 in a byte. With these as the last bytes, neither block 1 nor the end of erasing was
    // sent.
    const std::vector<uint8_t> eraseBlock0 = {0x48, 0x01, 0x00, 0xB7};
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(std::vector<uint8_t>(bytes.end() - 4, bytes.end()), eraseBlock0);
}

TEST(FailedRun, EarlyErrorStopsAModuleTransferAtTheNextPoll) {
    KernelTargetConfig config = SmallTarget();
    Fault early = MakeFault(FaultKind::EarlyError, Stage::MainKernelFrame, {}, 0x12);
    early.position = 5;  // after the size and the first module byte
    config.faults = {early};
    EngineRun run(config);
    // Long enough that the reply comes back while the module is still being sent.
    const std::vector<uint8_t> module(30000, 0x5A);
    // The path in the parameters stays the same; only the file's content changes, so this must
    // come before Program reads it.
    run.WriteModule(run.mainKernelPath, module);
    ASSERT_FALSE(run.Program(SomeImage(10)));
    EXPECT_EQ(run.OnlyError(), "Error, kernel says: PRG_SIZE_ERROR");
    // How many bytes went out before a poll saw the reply depends on the line; the
    // transfer stops there and never reaches the module's checksum.
    std::vector<uint8_t> bytes = run.HostBytes();
    auto command = std::find(bytes.begin(), bytes.end(), 0x40);
    ASSERT_NE(command, bytes.end());
    // One command byte, four size bytes and 30000 module bytes make 30005. Staying below that
    // means that not even the last module byte went out.
    EXPECT_LT(bytes.end() - command, static_cast<long>(1 + 4 + module.size()));
}

TEST(FailedRun, EarlyErrorInAWriteFrame) {
    KernelTargetConfig config = SmallTarget();
    Fault early = MakeFault(FaultKind::EarlyError, Stage::WriteBlock, {}, 0x28);
    // The first write frame is accepted, and the error arrives five bytes into the second.
    early.at = 1;
    early.position = 5;
    config.faults = {early};
    EngineRun run(config);
    ASSERT_FALSE(run.Program(SomeImage(300)));
    EXPECT_EQ(run.OnlyError(), "Error, kernel says: WRITE_ADDRESS_ERROR");
}

// The stages cover three kinds of wait: for a data reply, for a slow erase and for the acknowledge
// of a write. A line that hung up is of no more use, so each stage gets its own run.
TEST(FailedRun, LineGoingAwayEndsTheRunWithOneError) {
    for (Stage stage : {Stage::DeviceInquiry, Stage::EraseBlock, Stage::WriteBlock}) {
        KernelTargetConfig config = SmallTarget();
        config.faults = {MakeFault(FaultKind::HangUp, stage)};
        EngineRun run(config);
        auto start = std::chrono::steady_clock::now();
        ASSERT_FALSE(run.Program(SomeImage(300)));
        // Far below the 10 s erase limit: the hang-up is noticed, not waited out.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        std::string error = run.OnlyError();
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test that leaves the rest of the text open.
        EXPECT_TRUE(error.rfind("Communication", 0) == 0) << error;
    }
}

TEST(FailedRun, SlowAcknowledgesWithinTheLimitsAreFine) {
    KernelTargetConfig config = SmallTarget();
    Fault slowErase = MakeFault(FaultKind::Delay, Stage::EraseBlock);
    slowErase.delayMs = 400;  // well inside 10 s, well over 100 ms
    Fault slowModule = MakeFault(FaultKind::Delay, Stage::MainKernelFrame);
    slowModule.delayMs = 400;
    config.faults = {slowErase, slowModule};
    EngineRun run(config);
    EXPECT_TRUE(run.Program(SomeImage(10))) << run.messages.back();
}

TEST(FailedRun, AckLaterThanTheLimitIsATimeOut) {
    KernelTargetConfig config = SmallTarget();
    Fault slow = MakeFault(FaultKind::Delay, Stage::EraseEnd);
    // The 400 ms that pass for erasing a block would fail here too, since the limit belongs to the
    // step. A late acknowledge is reported just like a missing one.
    slow.delayMs = 600;  // the end of erasing has 100 ms
    config.faults = {slow};
    EngineRun run(config);
    EXPECT_FALSE(run.Program(SomeImage(10)));
    EXPECT_EQ(run.OnlyError(), "No acknowledge from target");
}

TEST(FailedRun, PortThatCannotBeOpened) {
    EngineRun run;
    run.params.portName = "/dev/veldrane-no-such-port";
    EXPECT_FALSE(run.Program(SomeImage(10)));
    ASSERT_EQ(run.messages.size(), 1u);
    // The whole message is compared: progress and item are still 0, as no step came before the
    // error.
    EXPECT_EQ(run.messages[0], (Message{0, 0, 0, "Can't open /dev/veldrane-no-such-port"}));
}

TEST(FailedRun, PortAlreadyInUse) {
    EngineRun run;
    // Holds the port until the test ends, so the run meets it while it is taken.
    CSerialPort other;
    ASSERT_TRUE(other.Open(run.params.portName));
    EXPECT_FALSE(run.Program(SomeImage(10)));
    EXPECT_EQ(run.OnlyError(), std::string("Can't open ") + run.params.portName);
}

// The module files are looked at before anything is sent: a missing, unreadable or empty
// one ends the run with nothing sent, saying where the files belong.
TEST(FailedRun, ModuleFileThatCannotBeSentIsFoundBeforeAnythingIsSent) {
    struct Case {
        const char* kind;
        const char* said;
    };
    const Case cases[] = {
        {"missing", "Can't open "},    {"fifo", "Can't open "},   {"folder", "Can't open "},
        {"device", "Can't open "},     {"unreadable", "Can't open "},
        {"empty", "Kernel module "},   {"null", "Can't open "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        EngineRun run;
        std::string kind = c.kind;
        std::string folder = run.eraseModulePath.substr(0, run.eraseModulePath.rfind('/') + 1);
        // A name beside the good module, which stays as it is. "missing" has no branch below: its
        // path is simply not created.
        std::string path = run.eraseModulePath + "." + kind;
        if (kind == "fifo") {
            // A plain open of a FIFO for reading waits until a writer comes, so a run that did
            // that would hang here.
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        } else if (kind == "folder") {
            ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
        } else if (kind == "device") {
            // Reading this device brings zeros without end, so there is no file size to rely on.
            path = "/dev/zero";
            folder = "/dev/";
        } else if (kind == "unreadable") {
            if (::geteuid() == 0) continue;  // root reads it anyway
            run.WriteModule(path, {1});
            ASSERT_EQ(::chmod(path.c_str(), 0), 0);
        } else if (kind == "empty") {
            run.WriteModule(path, {});
        }
        // The parameter only points into `path`, so `path` must stay unchanged until Program
        // returns; clearing it below is harmless because the pointer is null in that case. The
        // main kernel is good and would be sent earlier, so the checks that follow show that the
        // erase module is looked at before that.
        run.params.eraseModulePath = kind == "null" ? nullptr : path.c_str();
        if (kind == "null") {
            path.clear();
            folder = "the current folder";
        }
        EXPECT_FALSE(run.Program(SomeImage(10)));
        std::string where = "; the printer maker's kernel module files must be in " + folder;
        // For "empty" this gives "Kernel module", the path, " is empty" and the folder hint; for
        // "null" the path is empty and the text reads "Can't open ; the printer maker's...".
        EXPECT_EQ(run.OnlyError(), c.said + path + (kind == "empty" ? " is empty" : "") + where);
        EXPECT_EQ(run.messages.size(), 1u);  // not even a step began
        EXPECT_TRUE(run.HostBytes().empty());
    }
}

TEST(Messages, LongerThan255CharactersAreCutVisibly) {
    EngineRun run;
    // 16 + 300 + 13 = 329 characters, well over the limit even without the words before the path.
    // The string must outlive Program, as the parameter keeps a pointer to its characters.
    std::string longPath = "/no/such/folder/" + std::string(300, 'x') + "/Genm2329.cde";
    run.params.mainKernelPath = longPath.c_str();
    EXPECT_FALSE(run.Program(SomeImage(10)));
    std::string error = run.OnlyError();
    ASSERT_EQ(error.size(), 255u);
    EXPECT_EQ(error.substr(0, 27), "Can't open /no/such/folder/");
    // 252 characters of the message are kept, and the three dots fill it up to 255.
    EXPECT_EQ(error.substr(252), "...");
}

// A folder named in two-byte letters: the cut falls between letters, not inside one.
TEST(Messages, TheCutKeepsWholeLetters) {
    EngineRun run;
    std::string folder = "/no/such/";
    // 150 letters of two bytes are 300 bytes, enough for the limit to fall among them.
    for (int i = 0; i < 150; ++i) folder += "\xD0\xA2";  // Cyrillic capital Te
    std::string longPath = folder + "/Genm2329.cde";
    run.params.mainKernelPath = longPath.c_str();
    EXPECT_FALSE(run.Program(SomeImage(10)));
    std::string text = run.messages[run.messages.size() - 2].text;
    // 251 bytes of text and three dots: a 252nd byte would be the first half of a letter, so it is
    // dropped and the text ends one byte short of the limit.
    ASSERT_EQ(text.size(), 254u);
    EXPECT_EQ(text.substr(text.size() - 5), "\xD0\xA2...");
}

}  // namespace
