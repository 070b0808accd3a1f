// The flash work: kernel modules, block erase, blank check and the write of the image.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "input_file.h"
#include "protocol.h"
#include "run_state.h"

namespace {

// Most significant byte first, whatever the host's byte order: 0x00C01234 goes out as 00 C0 12 34.
void PutBigEndian32(uint8_t* out, uint32_t v) {
    out[0] = static_cast<uint8_t>(v >> 24);
    out[1] = static_cast<uint8_t>(v >> 16);
    out[2] = static_cast<uint8_t>(v >> 8);
    out[3] = static_cast<uint8_t>(v);
}

// Shared by CheckImageFits and WriteImage, so the blocks left out of the check are the same ones
// left out of the write.
bool IsEmptyBlock(const uint8_t* bytes, int32_t count) {
    return std::all_of(bytes, bytes + count, [](uint8_t b) { return b == protocol::kEmptyByte; });
}

// True when [first, last] lies inside the reported blocks, taken as one span where they touch.
bool InsideFlash(uint64_t first, uint64_t last) {
    // The table may be in any order, so it is walked again until a pass no longer moves `first`.
    // With blocks 0x0000..0x3FFF and 0x4000..0x7FFF, the range 0x3F00..0x40FF moves `first` to
    // 0x4000 and then ends inside the second block. The 64-bit step keeps a block ending at
    // 0xFFFFFFFF from wrapping to 0.
    for (bool grew = true; grew;) {
        grew = false;
        for (const EraseBlock& block : Run().eraseBlockTable) {
            if (first < block.first || first > block.last) continue;
            if (last <= block.last) return true;
            first = uint64_t{block.last} + 1;  // the rest must lie in a following block
            grew = true;
        }
    }
    return false;
}

uint32_t FlashEnd() {
    uint32_t end = 0;
    for (const EraseBlock& block : Run().eraseBlockTable) end = std::max(end, block.last);
    return end;
}

bool SendEraseFrame(uint8_t block) {
    // Noted before the frame goes out, so a send that fails halfway still counts as a flash
    // change.
    NoteFlashChange();
    return SendFrame({protocol::kCmdEraseBlock, protocol::kEraseFrameLength, block});
}

bool SendWriteFrame(uint32_t address, const uint8_t* bytes, int32_t count) {
    uint8_t head[5] = {protocol::kCmdWrite};
    PutBigEndian32(head + 1, address);
    Run().checksum = 0;
    if (!SendSummedBytes(head, sizeof head)) return false;
    if (!PollErrorReply(protocol::kCmdWrite)) return false;
    uint8_t body[protocol::kWriteBlockSize + 1];
    // The frame has a fixed size: a short last block is filled up with the empty value. `count`
    // may not exceed kWriteBlockSize, or the copy would run into the checksum's place and beyond.
    std::memset(body, protocol::kEmptyByte, sizeof body);
    std::memcpy(body, bytes, static_cast<size_t>(count));
    RunState& run = Run();
    for (int i = 0; i < protocol::kWriteBlockSize; ++i)
        run.checksum = static_cast<uint8_t>(run.checksum + body[i]);
    // The two's complement makes data and checksum add up to zero modulo 256: a running sum of
    // 0x3A gives 0xC6.
    body[protocol::kWriteBlockSize] = static_cast<uint8_t>(-run.checksum);
    // Data and checksum go out together: nothing is polled between them.
    if (!WriteToLine(body, sizeof body)) return ReportError("Communication port error [161]");
    return true;
}

}  // namespace

bool DownloadModule(const char* path, uint8_t command) {
    if (!StopIfInterrupted()) return false;
    if (!WriteByteToLine(command)) return ReportError("Communication port error [161]");
    if (!WaitAck(protocol::kAckCommandMs, command)) return false;
    // The module frame is a frame of its own: a request that came during the command's
    // acknowledge stops the run before it.
    if (!StopIfInterrupted()) return false;
    int64_t length = 0;
    InputFile file = OpenInputFile(path, &length);
    // The size travels in four bytes: a longer file cannot be sent as it is.
    if (!file || length > int64_t{UINT32_MAX}) return ReportError("Can't open %s", OrEmpty(path));
    return SendModuleImage(file.get(), command, static_cast<uint32_t>(length));
}

// Sends one frame: four length bytes, the data, the checksum, then a single acknowledge for the
// whole. `command` is not sent here; it only tells the reply checks which command they belong to,
// so the caller must have sent it already.
bool SendModuleImage(std::FILE* file, uint8_t command, uint32_t length) {
    RunState& run = Run();
    if (!run.port.SetReadTimeout(0)) return ReportError("Communication port error [382]");
    PrintMessage(Detail, "Sending image size");
    uint8_t size[4];
    PutBigEndian32(size, length);
    run.checksum = 0;
    if (!SendSummedBytes(size, sizeof size)) return false;
    if (!PollErrorReply(command)) return false;
    PrintMessage(Detail, "Sending image");
    // Each byte is followed by a look for an early error reply, so they go one by one.
    for (uint32_t i = 0; i < length; ++i) {
        int c = std::fgetc(file);
        // The length was measured when the file was opened; a file that has shrunk since, or a
        // read error, ends the run here.
        if (c == EOF) return ReportError("Unexpected EOF");
        if (!SendSummed(static_cast<uint8_t>(c))) return false;
        if (!PollErrorReply(command)) return false;
    }
    PrintMessage(Detail, "Sending checksum");
    if (!SendChecksum()) return false;
    PrintMessage(Detail, "Waiting for acknowledge");
    return WaitAck(protocol::kAckModuleMs, command);
}

bool BlankCheck() {
    return SendCommand(protocol::kCmdBlankCheck);
}

// Each block is acknowledged before the next is sent, so a stop request takes effect between
// blocks. The closing frame ends the command and goes out even when `count` is 0.
bool EraseBlocks(const int32_t* blocks, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        if (!StopIfInterrupted()) return false;
        PrintProgressItem(Step, "Erasing block %d", blocks[i]);
        if (!SendEraseFrame(static_cast<uint8_t>(blocks[i] & 0xFF))) return false;
        if (!WaitAck(protocol::kAckEraseBlockMs, protocol::kCmdEraseBlock)) return false;
    }
    if (!SendEraseFrame(protocol::kEraseEndBlock)) return false;
    return WaitAck(protocol::kAckCommandMs, protocol::kCmdEraseBlock);
}

bool CheckImageFits(uint32_t address, int blockSize, const uint8_t* image, int32_t size) {
    RunState& run = Run();
    // Used only in the messages: the last address of the whole image, not of the block that
    // failed. It is computed in 64 bits so that an image reaching past 0xFFFFFFFF is shown with
    // its true end.
    uint64_t imageEnd = uint64_t{address} + static_cast<uint64_t>(size) - 1;
    for (int32_t offset = 0; offset < size; offset += blockSize) {
        int32_t n = std::min<int32_t>(blockSize, size - offset);
        if (IsEmptyBlock(image + offset, n)) continue;  // not sent
        uint64_t first = uint64_t{address} + static_cast<uint64_t>(offset);
        // Checks the full block even when the image ends inside it, because the write pads it.
        // With 600 bytes in blocks of 256, the last holds 88 bytes but needs room for 256.
        if (InsideFlash(first, first + static_cast<uint64_t>(blockSize) - 1)) continue;
        if (run.eraseBlockTable.empty())
            return ReportError("Image ends at 0x%08llX, the target reports no flash",
                               static_cast<unsigned long long>(imageEnd));
        return ReportError("Image ends at 0x%08llX, beyond the flash, which ends at 0x%08X",
                           static_cast<unsigned long long>(imageEnd), FlashEnd());
    }
    return true;
}

// Needs the same address and block size as CheckImageFits, and a block size no larger than
// kWriteBlockSize. Empty blocks are skipped, which relies on the flash there already reading as
// empty.
bool WriteImage(uint32_t address, int blockSize, const uint8_t* image, int32_t size) {
    RunState& run = Run();
    int written = 0, skipped = 0;
    int32_t remaining = size;
    uint32_t blockEnd = address + static_cast<uint32_t>(blockSize) - 1;
    const uint8_t* at = image;
    while (remaining != 0) {
        if (!StopIfInterrupted()) return false;
        if (run.abortRequested) return ReportError("Programming aborted");
        int32_t n = std::min<int32_t>(blockSize, remaining);
        if (IsEmptyBlock(at, n)) {
            ++skipped;
        } else {
            // Counts the bytes before this block: at 1000 bytes in blocks of 256, the third block
            // shows 512 * 100 / 1000 = 51. The 64-bit product avoids overflow for images above
            // about 21 MB, and a size of 0 never reaches the division.
            run.percent = static_cast<int32_t>(int64_t{size - remaining} * 100 / size);
            PrintProgressItem(Step, "Writing block %04X..%04X", address, blockEnd);
            if (!SendWriteFrame(address, at, n)) return false;
            if (!WaitAck(protocol::kAckWriteBlockMs, protocol::kCmdWrite)) return false;
            ++written;
        }
        // The address moves on by a whole block for skipped blocks too, so later blocks keep their
        // place in the flash.
        address += static_cast<uint32_t>(blockSize);
        blockEnd += static_cast<uint32_t>(blockSize);
        at += n;
        remaining -= n;
    }
    // An address of all ones without data closes the write command, and is sent even when every
    // block was skipped.
    if (!SendFrame({protocol::kCmdWrite, 0xFF, 0xFF, 0xFF, 0xFF})) return false;  // end of writing
    if (!WaitAck(protocol::kAckCommandMs, protocol::kCmdWrite)) return false;
    // Full progress is set only after the target has acknowledged the end; within the loop the
    // value stays below 100.
    run.percent = 100;
    PrintMessage(Detail, "Written %d blocks, skipped %d empty blocks", written, skipped);
    return true;
}
