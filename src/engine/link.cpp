// Byte-level primitives of the kernel protocol: frames, acknowledges, error replies, inquiries.
#include <algorithm>
#include <optional>

#include "protocol.h"
#include "run_state.h"

// Carries the host's side of the serial conversation: bytes and checksummed frames go out, and
// acknowledges, error replies and data replies come back. Writes pass through WriteToLine, which
// moves lineFreeAt forward; ReplyWaitMs turns that time into read timeouts, and NoteReplyHeard
// pulls it back once the target has answered. The checksum lives in the run state, so nothing else
// may touch it while a frame is being built in parts. The lowest-level helpers only return
// failure; the functions above them report it through ReportError and pass its false upwards.
const char* KernelErrorMessage(uint8_t code) {
    for (const auto& entry : protocol::KernelErrorTable)
        if (entry.code == code) return entry.message;
    return "Target reports unknown error";
}

namespace {

using Clock = std::chrono::steady_clock;

// Start bit, 8 data bits and 2 stop bits: the framing of the whole run.
constexpr int64_t kBitsPerByte = 11;

// ProgramTarget starts each run with a rate of 0, for which the line counts as taking no time;
// this also keeps the division from dividing by zero.
std::chrono::microseconds LineTime(uint64_t bytes) {
    int32_t rate = Run().lineBitRate;
    if (rate <= 0) return std::chrono::microseconds(0);
    // The product needs 64 bits: the longest inquiry wait, 2053 bytes, gives 22,583,000,000 before
    // the division. At 9600 bit/s, 129 bytes take 147812 microseconds.
    return std::chrono::microseconds(static_cast<int64_t>(bytes) * kBitsPerByte * 1000000 / rate);
}

}  // namespace

bool SetLineBitRate(int32_t bitRate) {
    RunState& run = Run();
    if (!run.port.SetBaudRate(bitRate)) return false;
    // Recorded only once the port has taken the rate, so a refusal leaves the reply waits computed
    // from the rate still in use.
    run.lineBitRate = bitRate;
    return true;
}

bool WriteToLine(const uint8_t* bytes, size_t count) {
    RunState& run = Run();
    // Before the write: a write that fails half-way may still have sent some of it.
    run.ending.sentToPrinter = true;
    if (!run.port.Write(bytes, count)) return false;
    // New bytes queue behind those still on the line, or start now if it is idle. Two writes of 96
    // bytes in a row at 9600 bit/s take 110 ms each, so the line is free 220 ms after the first.
    run.lineFreeAt = std::max(run.lineFreeAt, Clock::now()) + LineTime(count);
    return true;
}

bool WriteByteToLine(uint8_t byte) {
    return WriteToLine(&byte, 1);
}

int32_t ReplyWaitMs(int32_t limitMs, uint32_t replyBytes) {
    RunState& run = Run();
    auto onTheWay = std::max(run.lineFreeAt - Clock::now(), Clock::duration::zero());
    // Rounded up, so that the wait is never shorter than the line needs: one reply byte at 9600
    // bit/s takes 1.15 ms, which on an idle line turns a limit of 100 into 102.
    auto lineMs = std::chrono::ceil<std::chrono::milliseconds>(onTheWay + LineTime(replyBytes));
    return static_cast<int32_t>(std::min<int64_t>(int64_t{limitMs} + lineMs.count(), INT32_MAX));
}

void NoteReplyHeard() {
    // The estimate may still lie in the future; left there, the next wait would add time for bytes
    // that have already arrived.
    Run().lineFreeAt = Clock::now();
}

namespace {

// The run fails whatever follows a byte that is not the acknowledge: what the driver
// still holds is dropped at once, not after the error code has been waited for.
std::string DecodeAfterDiscarding(uint8_t command, uint8_t firstByte) {
    Run().port.DiscardOutput();
    return DecodeErrorReply(command, firstByte);
}

}  // namespace

bool SendByte(uint8_t byte) {
    if (!WriteByteToLine(byte)) return ReportError("Communication port error [161]");
    return true;
}

bool SendSummed(uint8_t byte) {
    // The sum wraps at 256 and is not started here: the caller must have set it to 0 before the
    // first byte of its frame.
    Run().checksum = static_cast<uint8_t>(Run().checksum + byte);
    return SendByte(byte);
}

bool SendSummedBytes(const uint8_t* bytes, size_t count) {
    RunState& run = Run();
    for (size_t i = 0; i < count; ++i) run.checksum = static_cast<uint8_t>(run.checksum + bytes[i]);
    if (!WriteToLine(bytes, count)) return ReportError("Communication port error [161]");
    return true;
}

bool SendFrame(std::initializer_list<uint8_t> bytes) {
    if (!StopIfInterrupted()) return false;
    uint8_t frame[16];
    size_t count = 0;
    Run().checksum = 0;
    for (uint8_t b : bytes) {
        frame[count++] = b;
        Run().checksum = static_cast<uint8_t>(Run().checksum + b);
    }
    // The negated sum makes the whole frame add up to 0 modulo 256: 48 01 05 sums to 4E, so B2 is
    // sent.
    frame[count++] = static_cast<uint8_t>(-Run().checksum);
    if (!WriteToLine(frame, count)) return ReportError("Communication port error [161]");
    return true;
}

bool SendChecksum() {
    return SendByte(static_cast<uint8_t>(-Run().checksum));
}

std::optional<uint8_t> ReadErrorCode(uint8_t command, uint8_t firstByte, std::string* failure) {
    CSerialPort& port = Run().port;
    // An error reply repeats the command with its top bit set: 3F is refused with BF, then the
    // code.
    if (firstByte != (command | protocol::kErrorReplyBit)) {
        *failure = "Unexpected reply from target";
        return std::nullopt;
    }
    if (!port.SetReadTimeout(ReplyWaitMs(protocol::kReplyByteMs, 1))) {
        *failure = "Communication port error [234]";
        return std::nullopt;
    }
    uint8_t code = 0;
    uint32_t got = 0;
    if (!port.Read(&code, 1, &got)) {
        *failure = "Communications error [235]";
        return std::nullopt;
    }
    if (got == 0) {
        *failure = "Received incomplete error code from target";
        return std::nullopt;
    }
    // Returned as received, even if the table does not know it; KernelErrorMessage has a text for
    // that case.
    return code;
}

std::string DecodeErrorReply(uint8_t command, uint8_t firstByte) {
    std::string failure;
    std::optional<uint8_t> code = ReadErrorCode(command, firstByte, &failure);
    return code ? KernelErrorMessage(*code) : failure;
}

bool WaitAckOrErrorCode(int32_t timeLimitMs, uint8_t command, std::optional<uint8_t>* errorCode) {
    CSerialPort& port = Run().port;
    // SetBitRate passes the same variable for both of its offers: without the reset, an
    // acknowledge of the second would still look like the first refusal.
    errorCode->reset();
    // Time for the error reply's two bytes, so that its code is not cut off either.
    if (!port.SetReadTimeout(ReplyWaitMs(timeLimitMs, 2)))
        return ReportError("Communication port error [264]");
    uint8_t reply = 0;
    uint32_t got = 0;
    if (!port.Read(&reply, 1, &got)) return ReportError("Communications error [265]");
    if (got == 0) return ReportError("No acknowledge from target");
    NoteReplyHeard();
    if (reply == protocol::kAck) return true;
    // Whatever follows a byte that is not the acknowledge, what the driver still holds
    // is dropped at once (a refused bit rate leaves nothing there to drop).
    Run().port.DiscardOutput();
    std::string failure;
    *errorCode = ReadErrorCode(command, reply, &failure);
    // True here means only that the kernel gave a readable answer; the caller must look at
    // `*errorCode` to tell a refusal from an acknowledge.
    return errorCode->has_value() || ReportError("%s", failure.c_str());
}

bool WaitAck(int32_t timeLimitMs, uint8_t command) {
    std::optional<uint8_t> errorCode;
    if (!WaitAckOrErrorCode(timeLimitMs, command, &errorCode)) return false;
    return !errorCode || ReportError("%s", KernelErrorMessage(*errorCode));
}

bool PollErrorReply(uint8_t command) {
    CSerialPort& port = Run().port;
    if (!port.SetReadTimeout(0)) return ReportError("Communication port error [252]");
    uint8_t reply = 0;
    uint32_t got = 0;
    if (!port.Read(&reply, 1, &got)) return ReportError("Communications error [253]");
    // Silence is the good case here, unlike in WaitAck. Any byte that did arrive ends in failure,
    // even an acknowledge.
    if (got == 0) return true;
    return ReportError("%s", DecodeAfterDiscarding(command, reply).c_str());
}

bool SendCommand(uint8_t command) {
    if (!StopIfInterrupted()) return false;
    if (!WriteByteToLine(command)) return ReportError("Communication port error [441]");
    return WaitAck(protocol::kAckCommandMs, command);
}

// The reply is command | 0x10, a length of one or two bytes, the data and a sum. The buffer is
// filled before the sum is checked, so its contents count only when the result is true;
// `*received` is set only then.
bool QueryTarget(uint8_t command, uint8_t* buffer, uint32_t capacity, uint32_t* received,
                 uint8_t twoByteLength) {
    RunState& run = Run();
    CSerialPort& port = run.port;
    if (!StopIfInterrupted()) return false;
    if (!WriteByteToLine(command)) return ReportError("Communication port error [457]");
    uint8_t header[3] = {};
    uint32_t headerSize = twoByteLength ? 3 : 2;
    // A bridge may hand the reply over only once it is whole: its header can take as long
    // as the longest reply the buffer takes.
    if (!port.SetReadTimeout(ReplyWaitMs(protocol::kReplyByteMs, headerSize + capacity + 1)))
        return ReportError("Communication port error [461]");
    uint32_t got = 0;
    if (!port.Read(header, headerSize, &got)) return ReportError("Communications error [462]");
    if (got < headerSize || header[0] != (command | protocol::kDataReplyBit))
        return ReportError("Incomprehensible reply from target");
    NoteReplyHeard();
    // A two-byte length comes high byte first: 08 01 is 2049, the count byte and 255 records of 8
    // bytes.
    uint32_t length = twoByteLength ? (uint32_t{header[1]} << 8 | header[2]) : header[1];
    // Checked before any data is read, since the loop below writes `length` bytes into the buffer.
    if (length > capacity) return ReportError("Unexpectedly long reply from target");
    if (!port.SetReadTimeout(ReplyWaitMs(protocol::kReplyByteMs, length + 1)))
        return ReportError("Communication port error [461]");
    run.checksum = 0;
    for (uint32_t i = 0; i < headerSize; ++i)
        run.checksum = static_cast<uint8_t>(run.checksum + header[i]);
    for (uint32_t i = 0; i < length; ++i) {
        if (!port.Read(&buffer[i], 1, &got)) return ReportError("Communications error [475]");
        if (got == 0) return ReportError("Incomplete reply from target");
        run.checksum = static_cast<uint8_t>(run.checksum + buffer[i]);
    }
    uint8_t sum = 0;
    if (!port.Read(&sum, 1, &got)) return ReportError("Communications error [482]");
    if (got == 0) return ReportError("Incomplete reply from target");
    run.checksum = static_cast<uint8_t>(run.checksum + sum);
    // The sum covers header, data and the sum byte itself, and must come out as 0: 30 01 00 adds
    // up to 31, so CF has to follow.
    if (run.checksum != 0) return ReportError("Checksum error");
    if (received) *received = length;
    return true;
}
