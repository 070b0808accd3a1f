// CSerialPort on a COM port that Wine maps to the simulated printer's pty.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "protocol.h"
#include "serial_port.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string PortName() {
    const char* name = std::getenv("VELDRANE_TEST_PORT");
    return name ? name : "";
}

long long MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

class SerialOnWine : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(PortName().empty()) << "VELDRANE_TEST_PORT names no port";
        ASSERT_TRUE(port.Open(PortName().c_str()));
        ASSERT_TRUE(port.SetLineSettings(protocol::kLineSettings));
        ASSERT_TRUE(port.SetBufferSizes(protocol::kReceiveQueueSize, protocol::kSendQueueSize));
    }

    // Wine shares the port with a second opener (a real Windows would not): that lets
    // the test look at the line's state as the driver keeps it.
    DCB StateSeenByDriver() {
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        HANDLE other = CreateFileA(PortName().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(other, INVALID_HANDLE_VALUE);
        EXPECT_TRUE(GetCommState(other, &dcb));
        CloseHandle(other);
        return dcb;
    }

    CSerialPort port;
};

TEST_F(SerialOnWine, LineSettingsGiveEightDataBitsNoParityTwoStopBits) {
    DCB dcb = StateSeenByDriver();
    EXPECT_EQ(dcb.BaudRate, 9600u);
    EXPECT_EQ(dcb.ByteSize, 8);
    EXPECT_EQ(dcb.Parity, NOPARITY);
    EXPECT_EQ(dcb.StopBits, TWOSTOPBITS);
    EXPECT_FALSE(dcb.fOutX);
    EXPECT_FALSE(dcb.fInX);
    EXPECT_FALSE(dcb.fOutxCtsFlow);
}

TEST_F(SerialOnWine, ABitRateChangeKeepsTheFraming) {
    ASSERT_TRUE(port.SetBaudRate(115200));
    DCB dcb = StateSeenByDriver();
    EXPECT_EQ(dcb.BaudRate, 115200u);
    EXPECT_EQ(dcb.ByteSize, 8);
    EXPECT_EQ(dcb.Parity, NOPARITY);
    EXPECT_EQ(dcb.StopBits, TWOSTOPBITS);
    EXPECT_FALSE(port.SetBaudRate(0));
}

TEST_F(SerialOnWine, TimeLimitZeroReturnsAtOnceWithWhatIsThere) {
    ASSERT_TRUE(port.SetReadTimeout(0));
    uint8_t buffer[16];
    uint32_t received = 99;
    auto start = Clock::now();
    EXPECT_TRUE(port.Read(buffer, sizeof buffer, &received));
    EXPECT_EQ(received, 0u);
    EXPECT_FALSE(port.ReadByte(buffer));
    EXPECT_TRUE(port.Read(buffer, sizeof buffer, nullptr));
    EXPECT_LT(MsSince(start), 100);
}

TEST_F(SerialOnWine, ATimeLimitIsWaitedOutInFullWhenNothingComes) {
    ASSERT_TRUE(port.SetReadTimeout(200));
    uint8_t byte = 0;
    auto start = Clock::now();
    EXPECT_FALSE(port.ReadByte(&byte));
    long long waited = MsSince(start);
    EXPECT_GE(waited, 190);
    EXPECT_LT(waited, 1000);
}

// The simulated printer refuses an inquiry before the bit rate is set, at once and
// with two bytes: the read returns with them long before its limit.
TEST_F(SerialOnWine, AReplyEndsTheWaitAndPurgeDropsWhatIsLeft) {
    ASSERT_TRUE(port.SetReadTimeout(3000));
    ASSERT_TRUE(port.WriteByte(0x100 | protocol::kCmdDeviceInquiry));  // only the low byte goes
    uint8_t reply = 0;
    auto start = Clock::now();
    ASSERT_TRUE(port.ReadByte(&reply));
    EXPECT_LT(MsSince(start), 1000);
    EXPECT_EQ(reply, protocol::kCmdDeviceInquiry | protocol::kErrorReplyBit);

    // The error code has come by now: purged, it is gone.
    Sleep(100);
    ASSERT_TRUE(port.PurgeInput());
    ASSERT_TRUE(port.SetReadTimeout(0));
    uint8_t rest[16];
    uint32_t received = 99;
    EXPECT_TRUE(port.Read(rest, sizeof rest, &received));
    EXPECT_EQ(received, 0u);
    EXPECT_TRUE(port.Write(nullptr, 0));
}

TEST_F(SerialOnWine, ModemLineChangesAreTakenOnAPortWithoutLines) {
    EXPECT_TRUE(port.SetDtr());
    EXPECT_TRUE(port.ClearRts());
    EXPECT_TRUE(port.ClearDtr());
    EXPECT_TRUE(port.SetRts());
    EXPECT_EQ(StateSeenByDriver().StopBits, TWOSTOPBITS);
}

}  // namespace
