// Target set-up: bit rate and clock, supported devices, erase blocks and the erase selection.
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstring>
#include <new>
#include <thread>

#include "protocol.h"
#include "run_state.h"

namespace {

uint8_t High(uint16_t v) {
    return static_cast<uint8_t>(v >> 8);
}
uint8_t Low(uint16_t v) {
    return static_cast<uint8_t>(v & 0xFF);
}

uint32_t BigEndian32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

bool SameLetters(char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) ==
           std::tolower(static_cast<unsigned char>(b));
}

bool MatchesByCode(const DeviceEntry& entry, const char* device) {
    if (std::strlen(device) < static_cast<size_t>(protocol::kDeviceCodeSize)) return false;
    for (int i = 0; i < protocol::kDeviceCodeSize; ++i)
        if (!SameLetters(entry.code[i], device[i])) return false;
    return true;
}

// "%g" of the C locale whatever the process locale is: the wizard runs with the
// user's, where printf would write "22,12".
std::string FormatNumber(double value) {
    char text[32];
    auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6);
    return std::string(text, result.ptr);
}

}  // namespace

int ContainsNoCase(const char* text, const char* part) {
    size_t textLength = std::strlen(text), partLength = std::strlen(part);
    if (partLength > textLength) return -1;
    for (size_t at = 0; at + partLength <= textLength; ++at) {
        size_t i = 0;
        while (i < partLength && SameLetters(text[at + i], part[i])) ++i;
        if (i == partLength) return static_cast<int>(at);
    }
    return -1;
}

namespace {

// Sends the bit-rate frame at the current rate and reads the kernel's first answer: true
// when it took the rate or refused it with an error reply (`*refusal`, its code).
bool OfferBitRate(uint16_t rateUnits, uint16_t clockUnits, std::optional<uint8_t>* refusal) {
    if (!SendFrame({protocol::kCmdSetBitRate, protocol::kBitRateFrameLength, High(rateUnits),
                    Low(rateUnits), High(clockUnits), Low(clockUnits), 0x01, 0x01, 0x00}))
        return false;
    return WaitAckOrErrorCode(protocol::kAckBitRateMs, protocol::kCmdSetBitRate, refusal);
}

// Both sides move to the rate the kernel took; the kernel confirms at the new rate.
bool SwitchLineTo(int32_t bitRate) {
    RunState& run = Run();
    // The kernel listens at the new rate from its acknowledge on.
    run.ending.switchedBitRate = bitRate;
    std::this_thread::sleep_for(std::chrono::milliseconds(protocol::kBitRateSettleMs));
    if (!StopIfInterrupted()) return false;
    if (!SetLineBitRate(bitRate)) {
        run.ending.unconfirmedBitRate = bitRate;
        run.ending.hostRefusedBitRate = true;
        return ReportError("Baud rate not supported by host");
    }
    if (!WriteByteToLine(protocol::kAck)) {
        run.ending.unconfirmedBitRate = bitRate;
        return ReportError("Baud rate setting error");
    }
    if (!WaitAck(protocol::kAckBitRateMs, protocol::kCmdSetBitRate)) {
        run.ending.unconfirmedBitRate = bitRate;
        return false;
    }
    run.ending.bitRate = bitRate;
    return true;
}

// Said at level 1, but no step of its own: an interruption still names "Setting baud rate".
void NoteRefusedBitRate(int32_t refused, uint8_t code) {
    std::string step = Run().ending.step;
    PrintMessage(Step, "The kernel refused %d bit/s (%s); going on at %d bit/s", refused,
                 KernelErrorMessage(code), protocol::kFallbackBitRate);
    Run().ending.step = step;
}

// Whole-number rounding to the units the kernel takes, as 16 bits.
uint16_t RateUnits(int32_t bitRate) {
    return static_cast<uint16_t>((int64_t{bitRate} + 50) / 100);
}

}  // namespace

bool SetBitRate(int32_t bitRate, int32_t clockHz) {
    auto clockUnits = static_cast<uint16_t>((int64_t{clockHz} + 5000) / 10000);
    std::optional<uint8_t> refusal;
    if (!OfferBitRate(RateUnits(bitRate), clockUnits, &refusal)) return false;
    // Refused while both sides are still at the first contact's rate: nothing has changed,
    // so the run may ask again for the rate every kernel takes. Only a refused rate is
    // worth asking again; any other refusal (the clock) would come back the same.
    if (refusal && *refusal == protocol::kErrBaudRate && bitRate != protocol::kFallbackBitRate) {
        NoteRefusedBitRate(bitRate, *refusal);
        std::this_thread::sleep_for(std::chrono::milliseconds(protocol::kBitRateRetryMs));
        bitRate = protocol::kFallbackBitRate;
        if (!OfferBitRate(RateUnits(bitRate), clockUnits, &refusal)) return false;
    }
    if (refusal) return ReportError("%s", KernelErrorMessage(*refusal));
    if (!SwitchLineTo(bitRate)) return false;
    PrintMessage(Detail, "Baud rate set to %s bps", FormatNumber(RateUnits(bitRate) * 100.0).c_str());
    PrintMessage(Detail, "Device clock set to %s MHz", FormatNumber(clockUnits * 0.01).c_str());
    return true;
}

bool ReadDeviceList() {
    RunState& run = Run();
    uint8_t data[protocol::kDeviceReplyCapacity];
    uint32_t length = 0;
    if (!QueryTarget(protocol::kCmdDeviceInquiry, data, sizeof data, &length, 0)) return false;
    // An empty reply has no count byte: it lists no devices.
    int count = length > 0 ? data[0] : 0;
    PrintMessage(Detail, "This kernel supports %d devices", count);
    try {
        run.devices.reserve(static_cast<size_t>(count));
    } catch (const std::bad_alloc&) {
        return ReportError("Not enough memory");
    }
    uint32_t at = 1;  // the record's length byte
    for (int i = 0; i < count; ++i) {
        // A record must hold its code and lie within the reply: never read past it.
        if (at >= length) return ReportError("Invalid device list");
        uint32_t recordLength = data[at];
        if (recordLength < protocol::kDeviceCodeSize || at + 1 + recordLength > length)
            return ReportError("Invalid device list");
        DeviceEntry entry;
        std::memcpy(entry.code, &data[at + 1], protocol::kDeviceCodeSize);
        try {
            entry.name.assign(
                reinterpret_cast<const char*>(&data[at + 1 + protocol::kDeviceCodeSize]),
                recordLength - protocol::kDeviceCodeSize);
        } catch (const std::bad_alloc&) {
            return ReportError("Not enough memory");
        }
        // A name with a zero byte is shown and matched up to it, as a C text would be.
        entry.name.resize(std::strlen(entry.name.c_str()));
        run.devices.push_back(entry);
        PrintMessage(Listing, "Device %s, code %c%c%c%c", entry.name.c_str(), entry.code[0],
                     entry.code[1], entry.code[2], entry.code[3]);
        at += recordLength + 1;
    }
    return true;
}

bool SelectDevice(const char* device) {
    RunState& run = Run();
    const DeviceEntry* chosen = nullptr;
    for (const DeviceEntry& entry : run.devices) {
        if (ContainsNoCase(entry.name.c_str(), device) >= 0 || MatchesByCode(entry, device)) {
            chosen = &entry;
            break;
        }
    }
    if (!chosen) return ReportError("Device %s not supported by this kernel", device);
    const char* code = chosen->code;
    if (!SendFrame({protocol::kCmdSelectDevice, protocol::kSelectFrameLength, uint8_t(code[0]),
                    uint8_t(code[1]), uint8_t(code[2]), uint8_t(code[3])}))
        return false;
    if (!WaitAck(protocol::kAckCommandMs, protocol::kCmdSelectDevice)) return false;
    PrintMessage(Detail, "Selected device %s, code %c%c%c%c", chosen->name.c_str(), chosen->code[0],
                 chosen->code[1], chosen->code[2], chosen->code[3]);
    return true;
}

bool ReadEraseBlockList() {
    RunState& run = Run();
    uint8_t data[protocol::kEraseReplyCapacity];
    uint32_t length = 0;
    if (!QueryTarget(protocol::kCmdEraseInquiry, data, sizeof data, &length, 1)) return false;
    int count = length > 0 ? data[0] : 0;
    if (length != static_cast<uint32_t>(count) * protocol::kEraseRecordSize + 1)
        return ReportError("Invalid erase block list");
    PrintMessage(Detail, "There are %d erase blocks", count);
    try {
        run.eraseBlockTable.reserve(static_cast<size_t>(count));
    } catch (const std::bad_alloc&) {
        return ReportError("Not enough memory");
    }
    for (int i = 0; i < count; ++i) {
        const uint8_t* record = &data[1 + i * protocol::kEraseRecordSize];
        EraseBlock block{BigEndian32(record), BigEndian32(record + 4)};
        run.eraseBlockTable.push_back(block);
        uint32_t size = block.last - block.first + 1;
        bool whole = size % 1024 == 0;
        PrintMessage(Listing, "Block %d: 0x%08X..0x%08X, %d%s bytes", i, block.first, block.last,
                     static_cast<int>(whole ? size / 1024 : size), whole ? "K" : "");
    }
    return true;
}

bool ChooseEraseBlocks() {
    RunState& run = Run();
    const ProgramParams& p = *run.params;
    auto blockCount = static_cast<int32_t>(run.eraseBlockTable.size());
    if (p.eraseBlocks) {
        for (int32_t i = 0; i < p.eraseBlockCount; ++i)
            if (p.eraseBlocks[i] < 0 || p.eraseBlocks[i] >= blockCount)
                return ReportError("Erase block %d out of range", p.eraseBlocks[i]);
        run.eraseSelection = p.eraseBlocks;
        run.eraseSelectionCount = p.eraseBlockCount;
        return true;
    }
    try {
        run.ownEraseSelection.resize(static_cast<size_t>(blockCount));
    } catch (const std::bad_alloc&) {
        return ReportError("Not enough memory");
    }
    for (int32_t i = 0; i < blockCount; ++i) run.ownEraseSelection[static_cast<size_t>(i)] = i;
    run.eraseSelection = run.ownEraseSelection.data();
    run.eraseSelectionCount = blockCount;
    return true;
}
