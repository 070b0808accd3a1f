// CSerialPort for the fuzz build: no device, the line is TheFuzzLine().
#include <algorithm>
#include <cstring>

#include "fuzz_line.h"
#include "line_settings.h"
#include "serial_port.h"

// One line shared by every port object, built at the first call.
FuzzLine& TheFuzzLine() {
    static FuzzLine line;
    return line;
}

// Resets the whole line first, the open flag and counters included. The bytes 01 02 FF 00 41 42
// give a hang-up at the end, poll bytes FF 00 and replies 41 42. A length beyond the input is cut
// to what is left, leaving no replies.
void FuzzLine::Load(const uint8_t* data, size_t size) {
    *this = FuzzLine{};
    if (size < 2) return;
    hangUpAtEnd = data[0] & 1;
    size_t pollBytes = std::min<size_t>(data[1], size - 2);
    pollBits.assign(data + 2, data + 2 + pollBytes);
    replies.assign(data + 2 + pollBytes, data + size);
}

namespace {

// Bits are taken lowest first: position 9 is bit 1 of byte 1. Once they run out, the answer is
// false and the position stays.
bool TakePollBit(FuzzLine& line) {
    size_t byte = line.pollAt / 8;
    if (byte >= line.pollBits.size()) return false;
    bool set = line.pollBits[byte] >> (line.pollAt % 8) & 1;
    ++line.pollAt;
    return set;
}

}  // namespace

// Closing first lets the same port reopen; a second port is refused while another has the line.
bool CSerialPort::Open(const char* portName) {
    Close();
    FuzzLine& line = TheFuzzLine();
    if (!portName || line.open) return false;
    line.open = true;
    ++line.opens;
    m_handle = 1;
    m_readTimeoutMs = 0;
    return true;
}

// The handle test keeps a port that is not open from releasing a line another port holds.
void CSerialPort::Close() {
    if (m_handle < 0) return;
    TheFuzzLine().open = false;
    m_handle = -1;
}

// The text is only checked; the parsed settings are dropped.
bool CSerialPort::SetLineSettings(const char* settings) {
    LineSettings s;
    return IsOpen() && ParseLineSettings(settings, &s);
}

bool CSerialPort::SetBaudRate(int32_t bitRate) {
    return IsOpen() && bitRate > 0;
}

bool CSerialPort::SetBufferSizes(uint32_t, uint32_t) {
    return IsOpen();
}

bool CSerialPort::SetReadTimeout(int32_t milliseconds) {
    if (!IsOpen() || milliseconds < 0) return false;
    m_readTimeoutMs = milliseconds;
    return true;
}

// Unread replies stay, so a purge uses up no input.
bool CSerialPort::PurgeInput() {
    return IsOpen();
}

bool CSerialPort::DiscardOutput() {
    return IsOpen();
}

bool CSerialPort::WaitUntilSent(int32_t) {
    return IsOpen();
}

bool CSerialPort::SetDtr() {
    return ChangeModemLine(0, true);
}
bool CSerialPort::ClearDtr() {
    return ChangeModemLine(0, false);
}
bool CSerialPort::SetRts() {
    return ChangeModemLine(0, true);
}
bool CSerialPort::ClearRts() {
    return ChangeModemLine(0, false);
}

// Neither argument matters: the outcome depends on the port being open and the line not gone.
bool CSerialPort::ChangeModemLine(int, bool) {
    return IsOpen() && !TheFuzzLine().Gone();
}

bool CSerialPort::WriteByte(int32_t value) {
    uint8_t byte = static_cast<uint8_t>(value & 0xFF);
    return Write(&byte, 1);
}

bool CSerialPort::Write(const uint8_t* data, size_t count) {
    FuzzLine& line = TheFuzzLine();
    if (!IsOpen() || line.Gone()) return false;
    line.written.insert(line.written.end(), data, data + count);
    return true;
}

bool CSerialPort::Read(void* buffer, uint32_t count, uint32_t* received) {
    FuzzLine& line = TheFuzzLine();
    if (!IsOpen() || (!buffer && count > 0)) return false;
    uint32_t got = 0;
    // A read that does not wait finds a reply only when it had time to arrive.
    if (m_readTimeoutMs > 0 || TakePollBit(line)) {
        // Cannot wrap: `got` never exceeds `left`, so replyAt stops at the size.
        size_t left = line.replies.size() - line.replyAt;
        got = static_cast<uint32_t>(std::min<size_t>(count, left));
        if (got > 0) std::memcpy(buffer, &line.replies[line.replyAt], got);
        line.replyAt += got;
    }
    if (received) *received = got;
    // A short read fails only on a line that is gone. With two replies left and five asked for,
    // both are delivered, then the result is false if the line hangs up at its end, else true.
    return !(got < count && line.Gone());
}

// False also when no byte came, so a timeout and a hang-up look alike here.
bool CSerialPort::ReadByte(uint8_t* value) {
    uint32_t got = 0;
    return Read(value, 1, &got) && got == 1;
}
