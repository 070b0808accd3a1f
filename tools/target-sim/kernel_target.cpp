/*
 * Plays the target's end of the command protocol as a state machine fed one byte at a time. OnByte
 * either collects a frame or passes a command byte to OnCommand; a complete frame goes through
 * OnFrameDone to its handler, which works on the flash image and answers. Flags set by finished
 * steps decide which commands are accepted next: bit rate and confirmation first, then the main
 * kernel, then the erase and write modules. Normal answers pass through Answer, where a configured
 * fault can replace or delay them.
 */
#include "kernel_target.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "protocol.h"

namespace p = protocol;

namespace {

constexpr int kDiscardAfterErrorMs = 200;  // the host's bytes still on their way

// The sum is kept modulo 256. A frame is valid when its sum with the checksum is 0: bytes 0x10 and
// 0x05 give 0x15, so their checksum is 0xEB.
uint8_t Sum(const std::vector<uint8_t>& bytes) {
    return static_cast<uint8_t>(std::accumulate(bytes.begin(), bytes.end(), 0u));
}

uint32_t BigEndian32(const uint8_t* b) {
    // Each byte is widened first, since a plain uint8_t is promoted to signed int and 0x80 or more
    // would not fit after a shift by 24.
    return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
}

// The kernel's choice of bit rates. This is our model of a typical kernel, not the
// printer's documented behaviour: its asynchronous serial port makes
//     rate = clock / (32 * (N + 1))   for a whole divisor setting N = 0 .. 255,
// and it takes a rate when the nearest of these lies within 2 % of it. With a
// 22.1184 MHz clock that admits 230400 (N = 2) and every usual rate below it, and
// refuses 460800 and 921600 (the nearest it makes, 345600 and 691200, are far off).
constexpr int kMaxDivisorSetting = 255;
constexpr double kRateTolerance = 0.02;

bool KernelCanMakeRate(int32_t rate, int32_t clockHz) {
    for (int n = 0; n <= kMaxDivisorSetting; ++n) {
        // With the 22.1184 MHz clock, 38400 is met exactly at n = 17. For 56000 the nearest is
        // 57600 at n = 11, which is 1600 away where 1120 is allowed, so it is refused.
        double made = clockHz / (32.0 * (n + 1));
        if (std::abs(made - rate) <= kRateTolerance * rate) return true;
    }
    return false;
}

// Old firmware: never blank, so a missed erase shows.
uint8_t OldContent(uint32_t address) {
    // Only the low six bits vary, so values stay within 0x40 to 0x7F: address 0 holds 0x5A and
    // address 0x3F holds 0x65.
    return static_cast<uint8_t>(0x5A ^ (address & 0x3F));
}

}  // namespace

// Four blocks of 4 KiB, one of 48 KiB and seven of 64 KiB. Both ends are inclusive, and a block's
// position in the list is the number the erase command uses.
std::vector<SimBlock> KernelTargetConfig::DefaultBlocks() {
    std::vector<SimBlock> blocks;
    for (uint32_t a = 0; a < 0x4000; a += 0x1000) blocks.push_back({a, a + 0xFFF});
    blocks.push_back({0x4000, 0xFFFF});
    for (uint32_t a = 0x10000; a < 0x80000; a += 0x10000) blocks.push_back({a, a + 0xFFFF});
    return blocks;
}

KernelTarget::KernelTarget(KernelTargetConfig config) : m_config(std::move(config)) {
    if (m_config.blocks.empty()) return;
    uint32_t low = m_config.blocks[0].first, high = m_config.blocks[0].last;
    for (const SimBlock& b : m_config.blocks) {
        low = std::min(low, b.first);
        high = std::max(high, b.last);
    }
    m_flashBase = low;
    // The image spans the lowest to the highest address, so gaps between blocks have cells too.
    // One is added because high is inclusive.
    m_flash.resize(size_t{high} - low + 1);
    for (size_t i = 0; i < m_flash.size(); ++i)
        m_flash[i] = OldContent(low + static_cast<uint32_t>(i));
}

void KernelTarget::OnHostBytes(const uint8_t* data, size_t count, std::vector<TargetOutput>& out) {
    for (size_t i = 0; i < count; ++i) {
        ++m_bytesSeen;
        // The clock is read again for each byte because an error on one byte must also drop the
        // rest of the same buffer. Dropped bytes still count in m_bytesSeen.
        if (std::chrono::steady_clock::now() < m_discardUntil) continue;
        OnByte(data[i], out);
    }
}

void KernelTarget::EraseAll() {
    std::fill(m_flash.begin(), m_flash.end(), p::kEmptyByte);
}

// Clears only the progress of the conversation. Flash, stored modules, the erase list and the byte
// counters survive, so they still describe the whole run after a restart or a new bit-rate
// command.
void KernelTarget::ResetConversation() {
    m_bitRate = 9600;
    m_awaitConfirm = m_rateSet = m_devicesListed = false;
    m_mainKernel = m_eraseModule = m_writeModule = m_eraseEnded = m_writeEnded = false;
    m_frame = Frame::None;
    m_writeIndex = 0;
}

void KernelTarget::StartFrame(Frame kind, uint8_t command, size_t expected, Stage stage) {
    m_frame = kind;
    m_frameCommand = command;
    // Counts the bytes held in m_frameBytes, so it includes the command byte except in module
    // frames. For those it starts as the 4 size bytes and OnByte extends it.
    m_frameExpected = expected;
    m_frameStage = stage;
    m_frameBytes.clear();
    // Command frames are summed from their command byte; module frames from the size.
    if (kind != Frame::Module) m_frameBytes.push_back(command);
}

void KernelTarget::OnByte(uint8_t byte, std::vector<TargetOutput>& out) {
    if (m_frame == Frame::None) {
        // After an accepted bit-rate frame the next byte is the host's confirmation, not a
        // command, whatever its value.
        if (m_awaitConfirm) {
            m_awaitConfirm = false;
            if (byte != p::kAck) return Fail(p::kCmdSetBitRate, p::kErrCommand, out);
            Ack(Stage::Confirm, -1, p::kCmdSetBitRate, out);
            m_rateSet = true;
            return;
        }
        return OnCommand(byte, out);
    }
    m_frameBytes.push_back(byte);
    size_t got = m_frameBytes.size();
    if (m_frame == Frame::Module && got == 4) {
        uint32_t size = BigEndian32(m_frameBytes.data());
        if (size > m_config.maxModuleSize) return Fail(m_frameCommand, p::kErrPrgSize, out);
        // Size field, content and checksum: a size of 1024 gives 1029 bytes. The limit is checked
        // first, so an oversized module is refused before its content is collected.
        m_frameExpected = 4 + size_t{size} + 1;
    }
    // The end address carries no data, so the frame shrinks from 134 bytes to command, address and
    // checksum.
    if (m_frame == Frame::Write && got == 5 && BigEndian32(&m_frameBytes[1]) == p::kWriteEndAddress)
        m_frameExpected = 6;
    // Runs before the completion check, so an early error placed on the last byte still replaces
    // the normal answer. The position counts the command byte in write frames but not in module
    // frames. Modules pass -1 as index, so a fault meant for write frame 2 does not match them.
    if (m_frame == Frame::Module || m_frame == Frame::Write) {
        int index = m_frame == Frame::Write ? m_writeIndex : -1;
        for (const Fault& f : m_config.faults) {
            if (f.kind != FaultKind::EarlyError || f.stage != m_frameStage) continue;
            if ((f.at != -1 && f.at != index) || static_cast<size_t>(f.position) != got) continue;
            if (m_bytesAtFault < 0) m_bytesAtFault = m_bytesSeen;
            return Fail(m_frameCommand, f.code, out);
        }
    }
    if (got == m_frameExpected) OnFrameDone(out);
}

// A command that comes out of order leaves the switch by break and meets the shared error at the
// end; accepted ones return from their case.
void KernelTarget::OnCommand(uint8_t c, std::vector<TargetOutput>& out) {
    switch (c) {
        case p::kCmdSetBitRate:
            ResetConversation();
            return StartFrame(Frame::BitRate, c, 10, Stage::BitRate);
        case p::kCmdDeviceInquiry:
            if (!m_rateSet) break;
            m_devicesListed = true;
            Answer(Stage::DeviceInquiry, -1, c, DataReply(c, DeviceData(), false), true, out);
            return;
        case p::kCmdSelectDevice:
            if (!m_devicesListed) break;
            return StartFrame(Frame::Select, c, 7, Stage::SelectDevice);
        case p::kCmdEraseInquiry:
            if (!m_rateSet) break;
            Answer(Stage::EraseInquiry, -1, c, DataReply(c, EraseBlockData(), true), true, out);
            return;
        case p::kCmdMainKernel:
            if (!m_rateSet) break;
            // The module frame opens only after a normal acknowledge. If a fault took its place,
            // the following bytes are read as commands.
            if (!Ack(Stage::MainKernelCommand, -1, c, out)) return;
            return StartFrame(Frame::Module, c, 4, Stage::MainKernelFrame);
        case p::kCmdWriteModule:
            if (!m_mainKernel) break;
            if (!Ack(Stage::WriteModuleCommand, -1, c, out)) return;
            return StartFrame(Frame::Module, c, 4, Stage::WriteModuleFrame);
        case p::kCmdEraseModule:  // also the block erase, once the erase module runs
            if (m_eraseModule) return StartFrame(Frame::Erase, c, 4, Stage::EraseBlock);
            if (!m_mainKernel) break;
            if (!Ack(Stage::EraseModuleCommand, -1, c, out)) return;
            return StartFrame(Frame::Module, c, 4, Stage::EraseModuleFrame);
        case p::kCmdBlankCheck: {
            // Allowed before the erase module is loaded or after erasing has been ended, but
            // refused in between.
            if (!m_mainKernel || (m_eraseModule && !m_eraseEnded)) break;
            bool blank = std::all_of(m_flash.begin(), m_flash.end(),
                                     [](uint8_t b) { return b == p::kEmptyByte; });
            std::vector<uint8_t> answer{p::kAck};
            if (!blank) answer = {static_cast<uint8_t>(c | p::kErrorReplyBit), p::kErrNotErased};
            // The not-erased result is sent through Answer instead of Fail, so faults apply to it
            // and no discard period begins.
            Answer(Stage::BlankCheck, -1, c, answer, false, out);
            return;
        }
        case p::kCmdWrite:
            if (!m_writeModule) break;
            // Command byte, 4 address bytes, 128 data bytes and the checksum.
            return StartFrame(Frame::Write, c, 134, Stage::WriteBlock);
        default:
            break;
    }
    Fail(c, p::kErrCommand, out);
}

void KernelTarget::OnFrameDone(std::vector<TargetOutput>& out) {
    Frame done = m_frame;
    // Cleared before the handler runs, so the next byte is taken as a command or a confirmation,
    // whether the frame is accepted or not.
    m_frame = Frame::None;
    if (Sum(m_frameBytes) != 0) return Fail(m_frameCommand, p::kErrSum, out);
    switch (done) {
        case Frame::BitRate:
            return OnBitRateFrame(out);
        case Frame::Select:
            return OnSelectFrame(out);
        case Frame::Module:
            return OnModuleFrame(out);
        case Frame::Erase:
            return OnEraseFrame(out);
        case Frame::Write:
            return OnWriteFrame(out);
        case Frame::None:
            return;
    }
}

void KernelTarget::OnBitRateFrame(std::vector<TargetOutput>& out) {
    const auto& f = m_frameBytes;
    if (f[1] != p::kBitRateFrameLength || f[6] != 1 || f[7] != 1 || f[8] != 0)
        return Fail(p::kCmdSetBitRate, p::kErrCommand, out);
    // The rate comes in units of 100, high byte first: 0x04 0x80 is 1152, so 115200.
    int32_t rate = (f[2] << 8 | f[3]) * 100;
    int clockUnits = f[4] << 8 | f[5];
    if (!KernelCanMakeRate(rate, m_config.clockHz)) return Fail(p::kCmdSetBitRate, p::kErrBaudRate, out);
    // The clock comes in units of 10 kHz, rounded to the nearest: 22118400 Hz must be sent as
    // 2212.
    if (clockUnits != (m_config.clockHz + 5000) / 10000) return Fail(p::kCmdSetBitRate, 0x25, out);
    // When a fault replaces the acknowledge, the old rate stays and no confirmation is awaited.
    if (!Ack(Stage::BitRate, -1, p::kCmdSetBitRate, out)) return;
    // The target switches as soon as its acknowledge is out.
    m_bitRate = rate;
    m_awaitConfirm = true;
}

void KernelTarget::OnSelectFrame(std::vector<TargetOutput>& out) {
    const auto& f = m_frameBytes;
    if (f[1] != p::kSelectFrameLength) return Fail(p::kCmdSelectDevice, p::kErrCommand, out);
    // The code is bytes 2 to 5 of the frame and is compared as a whole string, so a configured
    // code must have exactly four characters to match.
    std::string code(f.begin() + 2, f.begin() + 6);
    for (const SimDevice& d : m_config.devices)
        if (d.code == code) {
            Ack(Stage::SelectDevice, -1, p::kCmdSelectDevice, out);
            return;
        }
    Fail(p::kCmdSelectDevice, p::kErrDeviceCode, out);
}

void KernelTarget::OnModuleFrame(std::vector<TargetOutput>& out) {
    uint8_t command = m_frameCommand;
    Stage stage = m_frameStage;
    if (!Ack(stage, -1, command, out)) return;
    // Leaves out the 4 size bytes and the checksum. A later module under the same command replaces
    // the stored one.
    m_modules[command].assign(m_frameBytes.begin() + 4, m_frameBytes.end() - 1);
    if (command == p::kCmdMainKernel) m_mainKernel = true;
    if (command == p::kCmdEraseModule) m_eraseModule = true;
    if (command == p::kCmdWriteModule) m_writeModule = true;
}

void KernelTarget::OnEraseFrame(std::vector<TargetOutput>& out) {
    const auto& f = m_frameBytes;
    if (f[1] != p::kEraseFrameLength) return Fail(p::kCmdEraseBlock, p::kErrCommand, out);
    uint8_t block = f[2];
    // Tested before the range check, so the end marker is not taken for a block number.
    if (block == p::kEraseEndBlock) {
        m_eraseEnded = true;
        Ack(Stage::EraseEnd, -1, p::kCmdEraseBlock, out);
        return;
    }
    if (block >= m_config.blocks.size()) return Fail(p::kCmdEraseBlock, p::kErrEraseBlockNo, out);
    const SimBlock& b = m_config.blocks[block];
    // Block addresses are absolute while m_flash starts at m_flashBase. The added 1 takes in the
    // inclusive last byte: default block 4 fills offsets 0x4000 to 0xFFFF.
    std::fill(m_flash.begin() + (b.first - m_flashBase),
              m_flash.begin() + (b.last - m_flashBase) + 1, p::kEmptyByte);
    // Erasing and recording come before the answer, so a fault in the answer does not undo them. A
    // block erased twice is listed twice.
    m_erased.push_back(block);
    Ack(Stage::EraseBlock, block, p::kCmdEraseBlock, out);
}

void KernelTarget::OnWriteFrame(std::vector<TargetOutput>& out) {
    uint32_t address = BigEndian32(&m_frameBytes[1]);
    if (address == p::kWriteEndAddress) {
        m_writeEnded = true;
        Ack(Stage::WriteEnd, -1, p::kCmdWrite, out);
        return;
    }
    // Counted before the address checks, so a refused frame uses up an index as well, and faults
    // select frames by order of arrival.
    int index = m_writeIndex++;
    const uint8_t* data = &m_frameBytes[5];
    // The lower bound is tested before the subtraction, which would wrap below the base. In the
    // default 512 KiB, a 128-byte block at 0x7FF80 just fits and one at 0x80000 is refused.
    if (address % p::kWriteBlockSize != 0 || address < m_flashBase ||
        address - m_flashBase + p::kWriteBlockSize > m_flash.size())
        return Fail(p::kCmdWrite, p::kErrWriteAddress, out);
    uint8_t* cell = &m_flash[address - m_flashBase];
    // The whole block is checked before any cell changes, so a refused write leaves the flash as
    // it was. Empty data bytes may fall on cells already programmed.
    for (int i = 0; i < p::kWriteBlockSize; ++i)
        if (data[i] != p::kEmptyByte && cell[i] != p::kEmptyByte)
            return Fail(p::kCmdWrite, p::kErrWrite, out);
    for (int i = 0; i < p::kWriteBlockSize; ++i) cell[i] &= data[i];
    Ack(Stage::WriteBlock, index, p::kCmdWrite, out);
}

// The first match in configuration order wins. Early errors are left out because OnByte handles
// them while a frame is still arriving.
const Fault* KernelTarget::FindFault(Stage stage, int index) const {
    for (const Fault& f : m_config.faults)
        if (f.kind != FaultKind::EarlyError && f.stage == stage && (f.at == -1 || f.at == index))
            return &f;
    return nullptr;
}

bool KernelTarget::Ack(Stage stage, int index, uint8_t command, std::vector<TargetOutput>& out) {
    return Answer(stage, index, command, {p::kAck}, false, out);
}

// Goes straight to the output without looking for faults, so protocol errors are not altered by
// them.
void KernelTarget::Fail(uint8_t command, uint8_t code, std::vector<TargetOutput>& out) {
    // The rest of a rejected frame is dropped, not taken for commands.
    m_frame = Frame::None;
    m_discardUntil =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kDiscardAfterErrorMs);
    out.push_back({{static_cast<uint8_t>(command | p::kErrorReplyBit), code}});
}

bool KernelTarget::Answer(Stage stage, int index, uint8_t command, std::vector<uint8_t> answer,
                          bool isData, std::vector<TargetOutput>& out) {
    const Fault* f = FindFault(stage, index);
    // A delayed answer still counts as normal and returns true, so callers go on to change their
    // state. The other kinds return false.
    if (!f || f->kind == FaultKind::Delay) {
        out.push_back({std::move(answer), f ? f->delayMs : 0});
        return true;
    }
    if (m_bytesAtFault < 0) m_bytesAtFault = m_bytesSeen;
    switch (f->kind) {
        case FaultKind::ErrorReply:
            Fail(command, f->code, out);
            break;
        case FaultKind::Reply:
            out.push_back({f->bytes});
            break;
        case FaultKind::BadChecksum:
            // DataReply puts the checksum last, so this spoils only that byte. An answer without a
            // checksum goes out unchanged.
            if (isData) answer.back() = static_cast<uint8_t>(answer.back() + 1);
            out.push_back({std::move(answer)});
            break;
        case FaultKind::Truncated:
            // A negative keep is raised to 0 before the cast, which would otherwise make it huge;
            // the minimum stops resize from padding a short answer.
            answer.resize(std::min(answer.size(), static_cast<size_t>(std::max(f->keep, 0))));
            out.push_back({std::move(answer)});
            break;
        case FaultKind::HangUp:
            out.push_back({{}, 0, true});
            break;
        default:
            break;  // silence
    }
    return false;
}

std::vector<uint8_t> KernelTarget::DataReply(uint8_t command, const std::vector<uint8_t>& data,
                                             bool twoByteLength) const {
    std::vector<uint8_t> reply{static_cast<uint8_t>(command | p::kDataReplyBit)};
    // The default 12 blocks make 97 bytes of data, sent with the length bytes 0x00 0x61.
    if (twoByteLength) reply.push_back(static_cast<uint8_t>(data.size() >> 8));
    reply.push_back(static_cast<uint8_t>(data.size()));
    reply.insert(reply.end(), data.begin(), data.end());
    // The negated sum brings the reply's total to 0 modulo 256: a sum of 0x2C gets the checksum
    // 0xD4.
    reply.push_back(static_cast<uint8_t>(-Sum(reply)));
    return reply;
}

std::vector<uint8_t> KernelTarget::DeviceData() const {
    if (!m_config.deviceReplyData.empty()) return m_config.deviceReplyData;
    std::vector<uint8_t> data{static_cast<uint8_t>(m_config.devices.size())};
    for (const SimDevice& d : m_config.devices) {
        // The length covers the 4-character code and the name: the default device's 15-character
        // name gives 19.
        data.push_back(static_cast<uint8_t>(4 + d.name.size()));
        // Short codes are filled with spaces and long ones cut, so the length above holds.
        std::string code = (d.code + "    ").substr(0, 4);
        data.insert(data.end(), code.begin(), code.end());
        data.insert(data.end(), d.name.begin(), d.name.end());
    }
    return data;
}

std::vector<uint8_t> KernelTarget::EraseBlockData() const {
    // A count byte, then 8 bytes for each block: first and last address, high byte first. The
    // order of the list tells the host the block numbers.
    std::vector<uint8_t> data{static_cast<uint8_t>(m_config.blocks.size())};
    for (const SimBlock& b : m_config.blocks)
        for (uint32_t v : {b.first, b.last})
            for (int shift = 24; shift >= 0; shift -= 8)
                data.push_back(static_cast<uint8_t>(v >> shift));
    return data;
}
