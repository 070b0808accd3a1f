// The boot-mode sequence against the simulated chip, with the test shim giving the
// pseudo-terminal its modem lines (this executable runs with the shim preloaded).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "boot_target.h"
#include "engine_harness.h"
#include "modem_event.h"
#include "serial_port.h"

namespace {

using Clock = std::chrono::steady_clock;

// A repeatable pattern in steps of 13, modulo 256, so neighbouring bytes differ and a shifted or
// lost byte shows. Bytes(300, 1) starts 1, 14, 27, 40, which makes byte 3 equal to 0x28.
std::vector<uint8_t> Bytes(size_t count, uint8_t seed) {
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 13);
    return bytes;
}

// Wraps the chip to do something to the host's files at the moment 0x55 arrives.
class OnStartByte : public TargetSide {
public:
    // Takes ownership of the chip. The action may be empty, and then the wrapper just forwards.
    OnStartByte(std::unique_ptr<BootTarget> chip, std::function<void()> action)
        : m_chip(std::move(chip)), m_action(std::move(action)) {}
    void OnHostBytes(const uint8_t* data, size_t count, std::vector<TargetOutput>& out) override {
        // The exchange empties m_action before the call, so the action runs once even though later
        // data may contain 0x55 again. It runs before the chip sees these bytes, and so before the
        // chip can answer them.
        if (m_action && std::find(data, data + count, 0x55) != data + count) std::exchange(m_action, {})();
        m_chip->OnHostBytes(data, count, out);
    }
    void OnModemLines(bool dtr, bool rts, uint64_t seen, std::vector<TargetOutput>& out) override {
        m_chip->OnModemLines(dtr, rts, seen, out);
    }
    int32_t BitRate() const override { return m_chip->BitRate(); }
    // Gives BootRun::Chip the wrapped target, whose state the tests inspect.
    BootTarget& Chip() { return *m_chip; }

private:
    std::unique_ptr<BootTarget> m_chip;
    std::function<void()> m_action;
};

// Sets up one simulated chip behind a pseudo-terminal, with its kernel files and run parameters,
// and records what a run reports. Tests choose the faults at construction, may change params or
// onMessage, call Program, and then look at the messages and, through Chip, at the target.
class BootRun {
public:
    explicit BootRun(BootFaults faults = {}, std::vector<uint8_t> microKernel = Bytes(300, 1),
                     std::function<void()> onStart = {})
        : m_server(std::make_unique<OnStartByte>(
              std::make_unique<BootTarget>(BootTargetConfig{SmallTarget(), faults}), std::move(onStart))),
          m_page(m_dir.Folder()) {
        // The socket is listening and its path is in the environment before the server starts and
        // before a run opens the port, so the shim can report the first modem change.
        std::string socket = m_dir.Path("modem.sock");
        EXPECT_TRUE(m_server.ListenForModemChanges(socket));
        ::setenv(VELDRANE_MODEM_EVENTS_ENV, socket.c_str(), 1);
        m_server.Start();
        microKernelPath = m_dir.Write("ukernel.bin", microKernel);
        mainKernelPath = m_dir.Write("Genm2329.cde", kMainKernel);
        writeModulePath = m_dir.Write("Genw2329.cde", kWriteModule);
        // Port and boot mode are selected before Params() is read, so that params reflects both.
        m_page.SetPortName(m_server.SlavePath());
        m_page.SelectBootMode(microKernelPath);
        params = m_page.Params();
    }
    // The variable belongs to the whole process and the constructor overwrites it. With two
    // objects alive it names the newer one's socket, so the older one has to finish its run before
    // the newer is built.
    ~BootRun() {
        m_server.Stop();
        ::unsetenv(VELDRANE_MODEM_EVENTS_ENV);
    }

    // Messages and times start afresh for each call. elapsedMs covers the whole call, including
    // the 30 ms that Record sleeps on an error.
    bool Program(const std::vector<uint8_t>& image) {
        messages.clear();
        times.clear();
        auto start = Clock::now();
        bool ok = ProgramTarget(&params, image.data(), static_cast<int32_t>(image.size()), &Record, this);
        elapsedMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        return ok;
    }
    // Runs f on the chip and the bytes received from the host, and hands back what f returns. The
    // cast holds because the constructor installs an OnStartByte as the server's target.
    template <class F>
    auto Chip(F f) {
        return m_server.Inspect([&](TargetSide& s, const std::vector<uint8_t>& host) {
            return f(static_cast<OnStartByte&>(s).Chip(), host);
        });
    }
    // Gives the text only if exactly one level 0 message exists and it is the last. Anything else,
    // a successful run included, yields the placeholder, so a comparison with an expected error
    // fails readably.
    std::string OnlyError() const {
        int errors = 0;
        for (auto& m : messages) errors += m.level == 0;
        if (messages.empty() || errors != 1 || messages.back().level != 0) return "<not exactly one final error>";
        return messages.back().text;
    }
    // Counts reported by the shim, a second source beside the hostBytesBefore values that the chip
    // records.
    std::vector<uint64_t> ReportedWrites() { return m_server.ReportedWriteCounts(); }

    ProgramParams params;
    std::string microKernelPath, mainKernelPath, writeModulePath;
    std::vector<Message> messages;
    std::vector<Clock::time_point> times;  // when each message came
    size_t hostBytesAtError = 0;
    double elapsedMs = 0;
    std::function<void(const Message&)> onMessage;  // called for each message as it comes
    size_t HostByteCount() { return m_server.HostBytes().size(); }

private:
    // The engine's callback, with the BootRun as its context. The time is taken before onMessage
    // and before the sleep, so neither stretches the gap measured up to this message.
    static int Record(void* context, int32_t percent, int32_t level, int32_t item, const char* text, uint8_t*) {
        auto* run = static_cast<BootRun*>(context);
        run->messages.push_back({percent, level, item, text});
        run->times.push_back(Clock::now());
        if (run->onMessage) run->onMessage(run->messages.back());
        if (level == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));  // what was on its way has come
            run->hostBytesAtError = run->m_server.HostBytes().size();
        }
        return 0;
    }

    // Declared before m_page, whose constructor needs the folder, and destroyed after the server
    // and the page.
    TempDir m_dir;
    PtyServer m_server;
    FixedProgramParams m_page;
};

TEST(BootMode, FullRunResetsSynchronisesTransfersProgramsAndRestartsInUserMode) {
    std::vector<uint8_t> microKernel = Bytes(300, 7);  // more than the 100 echoes that may lag
    BootRun run({}, microKernel);
    std::vector<uint8_t> image = Bytes(200, 3);
    ASSERT_TRUE(run.Program(image)) << run.OnlyError();

    std::vector<Message> expectedStart = {
        {0, 1, 0, "Loading uKernel " + run.microKernelPath},
        {0, 2, 0, "Resetting target in boot mode"},
        {0, 2, 0, "Synching at 9600 baud"},
        {0, 2, 0, "Downloading image"},
        {0, 1, 0, "Setting baud rate"},
    };
    ASSERT_GE(run.messages.size(), expectedStart.size());
    // The check above keeps begin() + 5 within the messages.
    EXPECT_EQ(std::vector<Message>(run.messages.begin(), run.messages.begin() + 5), expectedStart);
    std::vector<std::string> steps;
    // Keeps the main steps only; level 2 details and messages that carry an item number are left
    // out.
    for (auto& m : run.messages)
        if (m.level == 1 && m.item == 0) steps.push_back(m.text);
    EXPECT_EQ(steps, (std::vector<std::string>{
                         "Loading uKernel " + run.microKernelPath, "Setting baud rate",
                         "Reading supported device list", "Selecting device",
                         "Loading main kernel " + run.mainKernelPath, "Performing a blank check",
                         "Loading EEPROM write module " + run.writeModulePath,
                         "Writing image to the EEPROM", "Resetting target in user mode",
                         "Programming complete"}));
    EXPECT_EQ(run.messages.back().percent, 100);

    run.Chip([&](BootTarget& chip, const std::vector<uint8_t>& host) {
        // Reset into boot mode, then back into user mode at the end.
        const auto& c = chip.ModemChanges();
        // The first three changes enter boot mode: RTS on, DTR on, RTS off with DTR still on. The
        // last three return to user mode: RTS on, DTR off, RTS off.
        std::vector<std::pair<bool, bool>> levels;  // (rts, dtr)
        for (auto& change : c) levels.push_back({change.rts, change.dtr});
        EXPECT_EQ(levels, (std::vector<std::pair<bool, bool>>{
                              {true, false}, {true, true}, {false, true}, {true, true}, {true, false}, {false, false}}));
        // A wrong count has already failed above; this keeps the indexing below in range.
        if (c.size() == 6) {
            // Index 3 is left out because the gap before it is the whole conversation with the
            // chip, not a pause within a reset.
            for (int i : {1, 2, 4, 5}) EXPECT_GE(c[i].at - c[i - 1].at, std::chrono::milliseconds(90)) << i;
            EXPECT_EQ(c[2].hostBytesBefore, 0u);  // nothing sent before the reset
            EXPECT_EQ(c[3].hostBytesBefore, host.size());  // the user-mode reset comes last
        }
        EXPECT_EQ(chip.BootEntries(), 1);
        EXPECT_EQ(chip.UserModeStarts(), 1);
        EXPECT_EQ(chip.MicroKernel(), microKernel);

        // 0x00 bytes, then 0x55, the size and the micro-kernel, then the kernel conversation.
        auto start = std::find(host.begin(), host.end(), 0x55);
        // Inside the lambda a failed ASSERT leaves the lambda, not the test.
        ASSERT_NE(start, host.end());
        EXPECT_TRUE(std::all_of(host.begin(), start, [](uint8_t b) { return b == 0; }));
        // The size goes high byte first: 0x01 * 256 + 0x2C = 300, the length of microKernel.
        std::vector<uint8_t> transfer = {0x01, 0x2C};
        Append(transfer, microKernel);
        Append(transfer, {0x3F, 0x07, 0x04, 0x80, 0x08, 0xA4, 0x01, 0x01, 0x00, 0x88, 0x06});
        EXPECT_TRUE(std::equal(transfer.begin(), transfer.end(), start + 1));
        // No erase-block inquiry and no erase module: the boot program erased the flash.
        EXPECT_EQ(chip.Kernel().Modules().count(0x48), 0u);
        const auto& flash = chip.Kernel().Flash();
        // The image fills bytes 0 to 199. The check for erased flash starts at 256, so nothing is
        // expected of bytes 200 to 255.
        EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
        EXPECT_TRUE(std::all_of(flash.begin() + 256, flash.end(), [](uint8_t b) { return b == 0xFF; }));
    });
    // The shim's own count of bytes written agrees: the user-mode reset follows them all.
    std::vector<uint64_t> writes = run.ReportedWrites();
    // One entry per modem change, so index 3 is the start of the user-mode reset.
    ASSERT_EQ(writes.size(), 6u);
    EXPECT_EQ(writes[0], 0u);
    EXPECT_EQ(writes[3], run.Chip([](BootTarget&, const std::vector<uint8_t>& host) { return host.size(); }));
}

struct BootFailure {
    const char* name;
    BootFaults faults;
    // With 10 bytes the transfer is 12 bytes including the size, below the 100 that may be
    // outstanding. Everything is sent without waiting, and a bad echo is met only while the rest
    // are drained.
    size_t microKernelSize;
    std::string error;
};

// Applies the change to default faults, so that a case can state just what differs.
BootFaults With(std::function<void(BootFaults&)> change) {
    BootFaults f;
    change(f);
    return f;
}

TEST(BootMode, FailuresEndTheRunWithTheirMessage) {
    // Positions count from 0 over the size and the micro-kernel. Position 11 in the last case is
    // therefore micro-kernel byte 9, 1 + 9 * 13 = 0x76, and an echo of 0 is wrong there.
    const BootFailure cases[] = {
        {"sync answered wrongly", With([](auto& f) { f.syncReply = 0x80; }), 300,
         "Bad reply from target, 0x80 instead of 0x00"},
        {"erase error after 0x55", With([](auto& f) { f.startReply = 0xFF; }), 300, "Erase error"},
        {"other reply after 0x55", With([](auto& f) { f.startReply = 0x13; }), 300, "Bad reply from target"},
        {"erase error after the transfer", With([](auto& f) { f.finalReply = 0xFF; }), 300, "Erase error"},
        {"other reply after the transfer", With([](auto& f) { f.finalReply = 0x13; }), 300,
         "No download acknowledge from target"},
        // Transfer byte 5 is micro-kernel byte 3: 1 + 3 * 13 = 0x28.
        {"wrong echo", With([](auto& f) { f.echoWrongAt = 5, f.echoWrongValue = 0x12; }), 300,
         "Bad echo from target, 0x12 instead of 0x28"},
        {"no echo at all", With([](auto& f) { f.echoStopAt = 0; }), 300, "Echo timeout"},
        {"echoes too slow", With([](auto& f) { f.echoDelayMs = 400; }), 300, "Echo timeout"},
        {"echo missing while draining", With([](auto& f) { f.echoStopAt = 8, f.finalReply.reset(); }), 10,
         "Communications error [216]"},
        {"wrong echo while draining", With([](auto& f) { f.echoDelayMs = 50, f.echoWrongAt = 11, f.echoWrongValue = 0; }),
         10, "Communications error [217]"},
    };
    for (const BootFailure& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new chip, and the seed of 1 is what makes the expected echo 0x28 come
        // out.
        BootRun run(c.faults, Bytes(c.microKernelSize, 1));
        EXPECT_FALSE(run.Program(Bytes(10, 0)));
        EXPECT_EQ(run.OnlyError(), c.error);
        // Nothing more goes to the chip: the user-mode reset never happens.
        run.Chip([](BootTarget& chip, auto&) { EXPECT_EQ(chip.UserModeStarts(), 0); });
    }
}

TEST(BootMode, EchoesMayLagByAHundredBytesButNoMore) {
    BootRun silent(With([](auto& f) { f.echoStopAt = 0; }));
    EXPECT_FALSE(silent.Program({}));
    EXPECT_EQ(silent.OnlyError(), "Echo timeout");
    // The echo wait is about 200 ms; the bound leaves a little room for timing.
    EXPECT_GE(silent.elapsedMs, 190);
    silent.Chip([](BootTarget&, const std::vector<uint8_t>& host) {
        auto start = std::find(host.begin(), host.end(), 0x55);
        // The 100 bytes are the two size bytes and 98 bytes of the micro-kernel.
        EXPECT_EQ(host.end() - start - 1, 100);  // the 100th byte waited, no 101st was sent
    });

    // A 60 ms lag stays within the echo wait, unlike the 400 ms in the failure table. The default
    // micro-kernel of 300 bytes makes the sender reach the 100-byte limit and carry on as echoes
    // come in.
    BootRun slow(With([](auto& f) { f.echoDelayMs = 60; }));
    EXPECT_TRUE(slow.Program(Bytes(130, 9))) << slow.OnlyError();
}

TEST(BootMode, NoSyncReplyGivesUpAfterTwoSeconds) {
    BootRun run(With([](auto& f) { f.syncReply.reset(); }));
    EXPECT_FALSE(run.Program({}));
    EXPECT_EQ(run.OnlyError(), "No reply from target");
    // Shows that the run got past the reset, so the error belongs to the synchronisation.
    auto synching = std::find_if(run.messages.begin(), run.messages.end(),
                                 [](const Message& m) { return m.text == "Synching at 9600 baud"; });
    EXPECT_NE(synching, run.messages.end());
    // Reset (400 ms) plus the 2 s window, and not much more.
    EXPECT_GE(run.elapsedMs, 2350);
    EXPECT_LT(run.elapsedMs, 4000);
}

// Walks the limits of the two-byte size: 0 and 65535 are transferred, 65536 is refused, and a file
// that cannot be opened is reported by its path.
TEST(BootMode, MicroKernelFileSizes) {
    {
        BootRun empty({}, {});
        EXPECT_TRUE(empty.Program(Bytes(5, 2))) << empty.OnlyError();
        empty.Chip([](BootTarget& chip, const std::vector<uint8_t>& host) {
            auto start = std::find(host.begin(), host.end(), 0x55);
            ASSERT_GE(host.end() - start, 4);
            EXPECT_EQ(start[1], 0x00);
            EXPECT_EQ(start[2], 0x00);
            // With no micro-kernel bytes, the kernel conversation follows the zero size directly.
            EXPECT_EQ(start[3], 0x3F);
            EXPECT_TRUE(chip.MicroKernel().empty());
        });
    }
    {
        // The failing final reply ends the run right after the transfer, so the host bytes stop at
        // the micro-kernel's last one and can be counted exactly.
        BootRun largest(With([](auto& f) { f.finalReply = 0xFF; }), Bytes(65535, 5));
        EXPECT_FALSE(largest.Program({}));
        EXPECT_EQ(largest.OnlyError(), "Erase error");  // after the whole transfer
        largest.Chip([](BootTarget& chip, const std::vector<uint8_t>& host) {
            auto start = std::find(host.begin(), host.end(), 0x55);
            // The start byte, two size bytes and the data: 65538 in all.
            ASSERT_EQ(host.end() - start, 1 + 2 + 65535);
            EXPECT_EQ(start[1], 0xFF);
            EXPECT_EQ(start[2], 0xFF);
            EXPECT_EQ(chip.MicroKernel().size(), 65535u);
        });
    }
    {
        BootRun tooLarge({}, Bytes(65536, 5));
        EXPECT_FALSE(tooLarge.Program({}));
        EXPECT_EQ(tooLarge.OnlyError(), "Image " + tooLarge.microKernelPath + " is longer than 65535");
        tooLarge.Chip([](BootTarget& chip, const std::vector<uint8_t>& host) {
            EXPECT_TRUE(chip.ModemChanges().empty());  // the target was never reset
            EXPECT_TRUE(host.empty());
        });
    }
    {
        BootRun missing;
        missing.params.microKernelPath = "/nonexistent/ukernel.bin";
        EXPECT_FALSE(missing.Program({}));
        EXPECT_EQ(missing.OnlyError(), "Can't open /nonexistent/ukernel.bin");
    }
}

// The file is cut to 10 bytes when the start byte arrives, after the run has opened it and before
// the transfer.
TEST(BootMode, FileThatShrinksWhileReadEndsWithUnexpectedEof) {
    std::string path;
    // Larger than one stdio buffer, so the bytes are read after the cut.
    BootRun run({}, Bytes(9000, 1), [&path] { ASSERT_EQ(::truncate(path.c_str(), 10), 0); });
    // The action holds path by reference, because the file name is known only once run exists. It
    // must be set before Program.
    path = run.microKernelPath;
    EXPECT_FALSE(run.Program({}));
    EXPECT_EQ(run.OnlyError(), "Unexpected EOF");
}

TEST(BootMode, EchoesLeftByAFailedDownloadAreNotComparedNextTime) {
    {
        // The inner scope destroys this run before the next is built. Both happen in one process,
        // so state the engine kept from the first would reach the second.
        BootRun failed(With([](auto& f) { f.echoStopAt = 0; }));
        EXPECT_FALSE(failed.Program({}));  // leaves 99 echoes outstanding
    }
    BootRun healthy;
    EXPECT_TRUE(healthy.Program(Bytes(10, 1))) << healthy.OnlyError();
}

// Every boot-program step and the ways it can fail: one error, the last message, within
// the step's limit and 10 % after the last message before it, nothing sent after it.
struct BootCell {
    // Becomes the test's suffix, so it must be unique and made of letters, digits or underscores.
    const char* name;
    std::function<void(BootFaults&)> fault;
    // An empty text skips the comparison; the run must still end with a level 0 message within the
    // limit.
    const char* error;
    // The test allows 10 % and 20 ms more: a limit of 200 gives 240 ms, a limit of 10000 gives
    // 11020 ms.
    int limitMs;
};

// GoogleTest finds this by argument type and prints the name instead of the struct's raw bytes.
void PrintTo(const BootCell& c, std::ostream* os) { *os << c.name; }

// The echo rows act at position 150 of a 302-byte transfer, past the first 100 bytes. That
// position is micro-kernel byte 148, 1 + 148 * 13 = 0x85 modulo 256, so an echo of 0x42 is wrong.
const BootCell kBootCells[] = {
    {"SyncSilence", [](BootFaults& f) { f.syncReply.reset(); }, "No reply from target", 2000},
    {"SyncGarbage", [](BootFaults& f) { f.syncReply = 0x42; }, "Bad reply from target, 0x42 instead of 0x00", 2000},
    {"StartSilence", [](BootFaults& f) { f.startReply.reset(); }, "Communications error [323]", 10000},
    {"StartEraseFailed", [](BootFaults& f) { f.startReply = 0xFF; }, "Erase error", 10000},
    {"StartGarbage", [](BootFaults& f) { f.startReply = 0x42; }, "Bad reply from target", 10000},
    {"EchoGarbage", [](BootFaults& f) { f.echoWrongAt = 150, f.echoWrongValue = 0x42; }, "", 200},
    {"EchoSilence", [](BootFaults& f) { f.echoStopAt = 150; }, "", 200},
    {"FinalSilence", [](BootFaults& f) { f.finalReply.reset(); }, "Communications error [346]", 10000},
    {"FinalEraseFailed", [](BootFaults& f) { f.finalReply = 0xFF; }, "Erase error", 10000},
    {"FinalGarbage", [](BootFaults& f) { f.finalReply = 0x42; }, "No download acknowledge from target", 10000},
};

class BootFaultMatrix : public ::testing::TestWithParam<BootCell> {};

TEST_P(BootFaultMatrix, EndsWithOneErrorInTimeAndSendsNothingMore) {
    const BootCell& cell = GetParam();
    BootFaults faults;
    cell.fault(faults);
    BootRun run(faults);
    ASSERT_FALSE(run.Program(Bytes(10, 5)));
    std::string error = run.OnlyError();
    if (*cell.error) {
        EXPECT_EQ(error, cell.error);
    }
    ASSERT_EQ(run.messages.back().level, 0) << error;
    ASSERT_GE(run.times.size(), 2u);
    // The gap between the last two messages, which the size check above makes available. It leaves
    // out the reset and the earlier steps.
    double waitedMs = std::chrono::duration<double, std::milli>(run.times.back() - run.times[run.times.size() - 2]).count();
    std::printf("cell %s: \"%s\" after %.1f ms, limit %d ms\n", cell.name, error.c_str(), waitedMs, cell.limitMs);
    EXPECT_LE(waitedMs, cell.limitMs * 1.1 + 20);
    // Record counted the host bytes 30 ms after the error; after another 30 ms the count must be
    // unchanged.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(run.HostByteCount(), run.hostBytesAtError);
    // The failed run must have released the port, or it could not be opened again while the
    // simulated chip is still there.
    CSerialPort next;
    EXPECT_TRUE(next.Open(run.params.portName));
}

INSTANTIATE_TEST_SUITE_P(Engine, BootFaultMatrix, ::testing::ValuesIn(kBootCells),
                         [](const auto& info) { return std::string(info.param.name); });

// A stop request during boot-mode entry: before the start byte nothing is erased and the
// run stops at once; once the transfer began, it is finished (the boot program has no
// way out of it) and the run stops before the first kernel command.
class BootStop : public ::testing::Test {
  protected:
    // A stop request outlives the run it was meant for, so it is withdrawn before the next test.
    void TearDown() override { WithdrawRunInterruption(); }

    // Requests the stop once `more` host bytes have come after the message `text`.
    void StopAfter(BootRun& run, const std::string& text, size_t more) {
        run.onMessage = [&run, text, more, this](const Message& m) {
            // Acts on the first matching message only. Assigning to a thread that is still
            // joinable would terminate the program.
            if (m.text != text || watcher.joinable()) return;
            size_t from = run.HostByteCount();
            watcher = std::thread([&run, from, more] {
                // After five seconds the stop is requested even if too few bytes came, so the
                // watcher ends by itself.
                auto deadline = Clock::now() + std::chrono::seconds(5);
                while (run.HostByteCount() < from + more && Clock::now() < deadline)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                RequestRunInterruption();
            });
        };
    }
    // Call this while run still exists, since the watcher uses it by reference. If the message did
    // not come there is no thread to join.
    void Join() {
        if (watcher.joinable()) watcher.join();
    }
    std::thread watcher;
};

TEST_F(BootStop, DuringSynchronisationNothingIsErased) {
    BootRun run(With([](auto& f) { f.syncAfter = 1 << 30; }));  // answers never come
    StopAfter(run, "Synching at 9600 baud", 50);
    EXPECT_FALSE(run.Program(Bytes(200, 3)));
    Join();
    EXPECT_EQ(run.OnlyError(), "Programming interrupted during \"Loading uKernel " +
                                   run.microKernelPath + "\"");
    EXPECT_LT(run.elapsedMs, 1500);  // not the end of the 2 s synchronisation window
    EXPECT_FALSE(LastRunEnding().flashChanged);
    run.Chip([](BootTarget& chip, const std::vector<uint8_t>& host) {
        // Synchronisation sends zeros, so a single 0x55 would mean that the start byte went out.
        EXPECT_EQ(std::count(host.begin(), host.end(), 0x55), 0);
        // An erased flash would be 0xFF throughout; at least one other byte must remain.
        EXPECT_NE(std::count(chip.Kernel().Flash().begin(), chip.Kernel().Flash().end(), 0xFF),
                  static_cast<long>(chip.Kernel().Flash().size()));
        return 0;
    });
}

TEST_F(BootStop, DuringTheTransferItIsFinishedAndNoKernelCommandFollows) {
    std::vector<uint8_t> microKernel = Bytes(3000, 9);
    BootRun run({}, microKernel);
    // 200 bytes is early in a 3000-byte transfer, so most of it is still to be sent when the stop
    // comes.
    StopAfter(run, "Downloading image", 200);
    EXPECT_FALSE(run.Program(Bytes(200, 3)));
    Join();
    EXPECT_EQ(run.OnlyError(), "Programming interrupted during \"Loading uKernel " +
                                   run.microKernelPath + "\"");
    auto said = std::find_if(run.messages.begin(), run.messages.end(), [](const Message& m) {
        // rfind with position 0 tests whether the text starts with these words.
        return m.level == 2 && m.text.rfind("Stop requested: the micro-kernel transfer", 0) == 0;
    });
    EXPECT_NE(said, run.messages.end());
    // The start byte had been sent, so the boot program has erased the flash even though no kernel
    // command followed.
    EXPECT_TRUE(LastRunEnding().flashChanged);
    run.Chip([&](BootTarget& chip, const std::vector<uint8_t>& host) {
        EXPECT_EQ(chip.MicroKernel(), microKernel);
        // The transfer's last byte is the last thing sent: no bit-rate frame after it.
        EXPECT_FALSE(host.empty());
        // The last byte is 9 + 2999 * 13 modulo 256, which is 0x54.
        if (!host.empty()) EXPECT_EQ(host.back(), microKernel.back());
        return 0;
    });
}

}  // namespace
