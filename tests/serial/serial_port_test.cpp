// CSerialPort on pseudo-terminals: the test holds the master, the port opens the slave.
#include "serial_port.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "line_settings.h"
#include "port_lock.h"

namespace {

using Clock = std::chrono::steady_clock;

class Pty {
  public:
    Pty() {
        m_master = posix_openpt(O_RDWR | O_NOCTTY);
        if (m_master >= 0 && grantpt(m_master) == 0 && unlockpt(m_master) == 0)
            m_slave = ptsname(m_master);
    }
    ~Pty() { Hangup(); }
    const char* Slave() const { return m_slave.c_str(); }
    int Master() const { return m_master; }
    void Hangup() {
        if (m_master >= 0) ::close(m_master);
        m_master = -1;
    }
    // Bytes the port sent, waiting up to a second for `count` of them.
    std::vector<uint8_t> Receive(size_t count) {
        std::vector<uint8_t> got;
        auto deadline = Clock::now() + std::chrono::seconds(1);
        while (got.size() < count && Clock::now() < deadline) {
            pollfd p{m_master, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            uint8_t buffer[512];
            ssize_t n = ::read(m_master, buffer, sizeof buffer);
            if (n > 0) got.insert(got.end(), buffer, buffer + n);
        }
        return got;
    }
    void Send(const std::vector<uint8_t>& bytes) {
        ASSERT_EQ(::write(m_master, bytes.data(), bytes.size()),
                  static_cast<ssize_t>(bytes.size()));
    }
    termios Settings() const {
        termios t{};
        tcgetattr(m_master, &t);  // a pty's master reports the slave's settings
        return t;
    }

  private:
    int m_master = -1;
    std::string m_slave;
};

constexpr const char* kEngineSettings =
    "baud=9600 parity=n data=8 stop=2 xon=off odsr=off octs=off idsr=off dtr=off rts=off";

class SerialPort : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(port.Open(pty.Slave()));
        ASSERT_TRUE(port.SetLineSettings(kEngineSettings));
    }
    Pty pty;
    CSerialPort port;
};

TEST(SerialPortOpen, IsExclusiveAndCloseIsHarmless) {
    Pty pty;
    CSerialPort first, second;
    EXPECT_FALSE(first.Open("/dev/veldrane-no-such-port"));
    first.Close();
    ASSERT_TRUE(first.Open(pty.Slave()));
    EXPECT_FALSE(second.Open(pty.Slave()));  // also when run as root
    first.Close();
    first.Close();
    EXPECT_TRUE(second.Open(pty.Slave()));
}

TEST(SerialPortOpen, SaysWhyItFailed) {
    Pty pty;
    CSerialPort first, second;
    EXPECT_FALSE(first.Open("/dev/veldrane-no-such-port"));
    EXPECT_EQ(first.OpenError(), ENOENT);
    ASSERT_TRUE(first.Open(pty.Slave()));
    EXPECT_EQ(first.OpenError(), 0);
    EXPECT_FALSE(second.Open(pty.Slave()));
    EXPECT_EQ(second.OpenError(), EBUSY);
}

// A program that locks its port but sets no exclusive flag: a failed open leaves the
// flag as it found it.
TEST(SerialPortOpen, LeavesAnotherProgramsPortAsItWas) {
    Pty pty;
    int other = ::open(pty.Slave(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    CSerialPort port;
    EXPECT_FALSE(port.Open(pty.Slave()));
    EXPECT_EQ(port.OpenError(), EBUSY);
    int exclusive = -1;
    ASSERT_EQ(ioctl(other, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
    ::close(other);
}

// Every user who may use the port takes the same lock: the file is readable by all, also
// when its creator's umask would make it private.
TEST(SerialPortOpen, TheLockFileIsReadableByEveryUser) {
    Pty pty;
    struct stat node {};
    ASSERT_EQ(stat(pty.Slave(), &node), 0);
    std::string lock = PortLockPath(node.st_rdev);
    ::unlink(lock.c_str());  // this pty's own, made afresh by the open below
    mode_t old = umask(077);
    CSerialPort port;
    bool opened = port.Open(pty.Slave());
    umask(old);
    ASSERT_TRUE(opened);
    EXPECT_EQ(port.LockNote(), "");
    struct stat file {};
    ASSERT_EQ(lstat(lock.c_str(), &file), 0);
    EXPECT_TRUE(S_ISREG(file.st_mode));
    EXPECT_EQ(file.st_mode & 0777, 0644u);
}

// A lock file that leads to another file, through a link planted at its name, is never
// used: the port opens without the lock, saying why, and the other file keeps its mode
// (the lock's mode is mended by root and the file's owner, which this test is).
struct LinkedLockCase {
    const char* name;
    int (*plant)(const char* target, const char* linkPath);
    const char* problem;
};

const LinkedLockCase kLinkedLockCases[] = {
    {"SymbolicLink", ::symlink, "is a link, which is never followed"},
    {"HardLink", ::link, "has more than one name (a hard link), which is never used"},
};

class LinkedLockFile : public ::testing::TestWithParam<LinkedLockCase> {};

TEST_P(LinkedLockFile, IsNeverUsedAndTheOtherFileStaysAsItWas) {
    const LinkedLockCase& c = GetParam();
    Pty pty;
    struct stat node {};
    ASSERT_EQ(stat(pty.Slave(), &node), 0);
    std::string lock = PortLockPath(node.st_rdev);
    // Beside the lock: a hard link needs the same file system.
    std::string other = lock + ".other-" + std::to_string(getpid());
    ::unlink(lock.c_str());
    int fd = ::open(other.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    ASSERT_EQ(c.plant(other.c_str(), lock.c_str()), 0);

    CSerialPort port;
    bool opened = port.Open(pty.Slave());
    std::string note = port.LockNote();
    port.Close();
    struct stat after {};
    int statted = stat(other.c_str(), &after);
    ::unlink(lock.c_str());
    ::unlink(other.c_str());

    EXPECT_TRUE(opened);
    EXPECT_NE(note.find(lock + " " + c.problem), std::string::npos) << note;
    ASSERT_EQ(statted, 0);
    EXPECT_EQ(after.st_mode & 0777, 0600u);
}

INSTANTIATE_TEST_SUITE_P(PortLock, LinkedLockFile, ::testing::ValuesIn(kLinkedLockCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SerialPortOpen, EveryOperationFailsWithoutAPort) {
    CSerialPort port;
    uint8_t byte;
    uint32_t got = 7;
    EXPECT_FALSE(port.SetLineSettings(kEngineSettings));
    EXPECT_FALSE(port.SetBaudRate(9600));
    EXPECT_FALSE(port.SetBufferSizes(100, 0));
    EXPECT_FALSE(port.SetReadTimeout(0));
    EXPECT_FALSE(port.PurgeInput());
    EXPECT_FALSE(port.ClearDtr());
    EXPECT_FALSE(port.WriteByte(1));
    EXPECT_FALSE(port.Read(&byte, 1, &got));
    EXPECT_FALSE(port.ReadByte(&byte));
}

TEST_F(SerialPort, LineSettingsGiveRaw8N2WithoutFlowControl) {
    termios t = pty.Settings();
    EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t{CS8});
    EXPECT_TRUE(t.c_cflag & CSTOPB);
    EXPECT_FALSE(t.c_cflag & (PARENB | CRTSCTS));
    EXPECT_FALSE(t.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP));
    EXPECT_FALSE(t.c_lflag & (ICANON | ECHO | ISIG));
    EXPECT_FALSE(t.c_oflag & OPOST);
    EXPECT_EQ(cfgetospeed(&t), speed_t{B9600});
    EXPECT_TRUE(port.SetBufferSizes(100, 0));

    ASSERT_TRUE(port.SetBaudRate(115200));
    t = pty.Settings();
    EXPECT_EQ(cfgetospeed(&t), speed_t{B115200});
    EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t{CS8});
    EXPECT_TRUE(t.c_cflag & CSTOPB);
    EXPECT_FALSE(t.c_cflag & (PARENB | CRTSCTS));
    EXPECT_TRUE(port.SetBaudRate(250000));  // no B-constant: through termios2
}

TEST_F(SerialPort, IsBinaryCleanBothWays) {
    std::vector<uint8_t> all(256);
    for (int i = 0; i < 256; ++i) all[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    for (uint8_t b : {0x0A, 0x0D, 0x11, 0x13, 0x00, 0xFF}) ASSERT_TRUE(port.WriteByte(b));
    ASSERT_TRUE(port.Write(all.data(), all.size()));
    ASSERT_TRUE(port.WriteByte(0x1FF));  // only the low 8 bits go out
    std::vector<uint8_t> expected = {0x0A, 0x0D, 0x11, 0x13, 0x00, 0xFF};
    expected.insert(expected.end(), all.begin(), all.end());
    expected.push_back(0xFF);
    EXPECT_EQ(pty.Receive(expected.size()), expected);

    pty.Send(all);
    std::vector<uint8_t> got(256);
    uint32_t count = 0;
    ASSERT_TRUE(port.SetReadTimeout(1000));
    ASSERT_TRUE(port.Read(got.data(), 256, &count));
    EXPECT_EQ(count, 256u);
    EXPECT_EQ(got, all);
}

TEST_F(SerialPort, ReadTimeLimits) {
    uint8_t byte = 0;
    uint32_t count = 9;
    ASSERT_TRUE(port.SetReadTimeout(0));
    EXPECT_TRUE(port.Read(&byte, 1, &count));
    EXPECT_EQ(count, 0u);
    EXPECT_FALSE(port.ReadByte(&byte));

    ASSERT_TRUE(port.SetReadTimeout(100));
    auto start = Clock::now();
    EXPECT_TRUE(port.Read(&byte, 1, nullptr));
    auto waited = Clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(100));
    EXPECT_LT(waited, std::chrono::seconds(3));

    // A byte that arrives while the read waits ends the wait.
    ASSERT_TRUE(port.SetReadTimeout(5000));
    std::thread late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        pty.Send({0x42});
    });
    start = Clock::now();
    EXPECT_TRUE(port.ReadByte(&byte));
    late.join();
    EXPECT_EQ(byte, 0x42);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(4));

    // Part of a request within the limit: true with what came.
    pty.Send({1, 2});
    uint8_t three[3];
    ASSERT_TRUE(port.SetReadTimeout(150));
    EXPECT_TRUE(port.Read(three, 3, &count));
    EXPECT_EQ(count, 2u);
}

TEST_F(SerialPort, BitRatesAreNeverTakenForSpeedCodes) {
    ASSERT_TRUE(port.SetBaudRate(115200));
    termios fast = pty.Settings();
    EXPECT_EQ(cfgetospeed(&fast), static_cast<speed_t>(B115200));
    // 13 is the C library's code of 9600 bit/s, 4098 that of 115200: neither selects it.
    for (int32_t speedCode : {int32_t{B9600}, int32_t{B115200}}) {
        port.SetBaudRate(speedCode);
        termios t = pty.Settings();
        EXPECT_NE(cfgetospeed(&t), static_cast<speed_t>(B9600)) << speedCode;
        EXPECT_NE(cfgetospeed(&t), static_cast<speed_t>(B115200)) << speedCode;
    }
}

TEST_F(SerialPort, DiscardedOutputNeverArrives) {
    // More than the other side has read: the rest waits in the driver's queue.
    const std::vector<uint8_t> bytes(8192, 0x5A);
    ASSERT_TRUE(port.Write(bytes.data(), bytes.size()));
    ASSERT_TRUE(port.DiscardOutput());
    EXPECT_LT(pty.Receive(bytes.size()).size(), bytes.size());
    EXPECT_TRUE(port.WaitUntilSent(100));  // nothing left to wait for
}

TEST_F(SerialPort, PurgeDropsWhatHasArrived) {
    pty.Send({1, 2, 3});
    uint8_t byte;
    ASSERT_TRUE(port.SetReadTimeout(1000));
    ASSERT_TRUE(port.ReadByte(&byte));  // the rest has arrived by now
    ASSERT_TRUE(port.PurgeInput());
    uint32_t count = 9;
    ASSERT_TRUE(port.SetReadTimeout(0));
    EXPECT_TRUE(port.Read(&byte, 1, &count));
    EXPECT_EQ(count, 0u);
}

TEST_F(SerialPort, ModemLinesOfALineThatHasNone) {
    EXPECT_TRUE(port.ClearDtr());
    EXPECT_TRUE(port.ClearRts());
    EXPECT_FALSE(port.SetDtr());
    EXPECT_FALSE(port.SetRts());
}

TEST_F(SerialPort, LineGoneMakesReadsAndWritesFailAtOnce) {
    pty.Hangup();
    uint8_t byte;
    ASSERT_TRUE(port.SetReadTimeout(10000));
    auto start = Clock::now();
    EXPECT_FALSE(port.Read(&byte, 1, nullptr));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    EXPECT_FALSE(port.WriteByte(0x06));
}

TEST(LineSettingsText, RefusesWhatTheModeCommandWouldRefuse) {
    LineSettings s;
    for (const char* bad : {"", "baud=", "baud=fast", "parity=x", "data=9", "stop=3", "xon=maybe",
                            "speed=9600", "dtr=tg", "baud 9600"})
        EXPECT_FALSE(ParseLineSettings(bad, &s)) << bad;
    ASSERT_TRUE(ParseLineSettings("BAUD=19200 Parity=E data=7 stop=1 rts=hs", &s));
    EXPECT_EQ(s.baud, 19200);
    EXPECT_EQ(s.parity, Parity::Even);
    EXPECT_EQ(s.dataBits, 7);
    EXPECT_EQ(s.stopBits, 1);
    EXPECT_EQ(s.rts, LineControl::Handshake);
    EXPECT_FALSE(s.dtr.has_value());
}

}  // namespace
