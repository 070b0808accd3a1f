// The boot-mode sequence: reset the target into its boot program with the modem
// lines, synchronise, send the micro-kernel with every byte echoed, then program
// through the micro-kernel and restart the target in user mode.
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "input_file.h"
#include "protocol.h"
#include "run_state.h"

namespace {

using Clock = std::chrono::steady_clock;

void Hold(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

// RTS asserted holds the target in reset; the DTR level when RTS is released picks
// boot mode (asserted) or user mode (deasserted).
bool ResetWithDtr(bool dtrAsserted) {
    CSerialPort& port = Run().port;
    if (!port.SetRts()) return false;
    Hold(protocol::kResetHoldMs);
    if (!(dtrAsserted ? port.SetDtr() : port.ClearDtr())) return false;
    Hold(protocol::kResetHoldMs);
    if (!port.ClearRts()) return false;
    Hold(protocol::kResetReleaseMs);
    return port.PurgeInput();  // whatever the target sent while it restarted
}

int32_t MsUntil(Clock::time_point end) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    return left.count() > 0 ? static_cast<int32_t>(left.count()) : 0;
}

int NextRingIndex(int index) { return (index + 1) % kEchoRingSize; }

// Sends 0x00 back to back until the target answers, for at most the sync window.
bool Synchronise(int32_t syncBitRate) {
    CSerialPort& port = Run().port;
    if (!port.SetReadTimeout(0)) return ReportError("Communication port error [301]");
    PrintMessage(Detail, "Synching at %d baud", syncBitRate);
    auto windowEnd = Clock::now() + std::chrono::milliseconds(protocol::kSyncWindowMs);
    uint8_t reply = 0;
    for (;;) {
        // Each zero stands alone: a stop request ends the loop before the next one.
        if (!StopIfInterrupted()) return false;
        if (!WriteByteToLine(protocol::kBootSync)) return ReportError("Communication port error [310]");
        // One zero at a time: queued zeros would hold back the 0x55 that follows the answer.
        port.WaitUntilSent(MsUntil(windowEnd));
        uint32_t got = 0;
        if (!port.Read(&reply, 1, &got)) return ReportError("Communications error [313]");
        if (got == 1) break;
        if (Clock::now() >= windowEnd) return ReportError("No reply from target");
    }
    if (reply != protocol::kBootSync)
        return ReportError("Bad reply from target, 0x%02X instead of 0x00", reply);
    return true;
}

// One reply of the boot program, waited for up to 10 s.
bool ReadBootReply(const char* timeLimitError, const char* readError, uint8_t* reply) {
    CSerialPort& port = Run().port;
    if (!port.SetReadTimeout(protocol::kBootReplyMs)) return ReportError("%s", timeLimitError);
    if (!port.ReadByte(reply)) return ReportError("%s", readError);
    NoteReplyHeard();
    return true;
}

// The boot program erases the flash on the start byte: the last point at which a stop
// request leaves the printer as it was.
bool StartTransfer() {
    if (!StopIfInterrupted()) return false;
    NoteFlashChange();
    if (!WriteByteToLine(protocol::kBootStart)) return ReportError("Communications error [321]");
    uint8_t reply = 0;
    if (!ReadBootReply("Communication port error [322]", "Communications error [323]", &reply))
        return false;
    if (reply == protocol::kBootAccepted) return true;
    return ReportError(reply == protocol::kBootEraseFailed ? "Erase error" : "Bad reply from target");
}

// The boot program takes the transfer as one frame with no way out but its end: cut
// short, it would wait for the missing bytes until the next reset. So a stop request is
// met once the micro-kernel is in and running (its erase has happened by then anyway).
void SayTransferIsFinishedFirst(bool& said) {
    if (said || !RunInterruptionRequested()) return;
    said = true;
    PrintMessage(Detail, "Stop requested: the micro-kernel transfer cannot be cut short and is "
                         "finished first");
}

bool SendMicroKernel(std::FILE* file, int32_t size) {
    PrintMessage(Detail, "Downloading image");
    bool said = false;
    if (!SendEchoed(static_cast<uint8_t>(size >> 8)) || !SendEchoed(static_cast<uint8_t>(size)))
        return false;
    for (int32_t i = 0; i < size; ++i) {
        int byte = std::fgetc(file);
        if (byte == EOF) return ReportError("Unexpected EOF");
        if (!SendEchoed(static_cast<uint8_t>(byte))) return false;
        SayTransferIsFinishedFirst(said);
    }
    if (!DrainEchoes()) return false;
    uint8_t reply = 0;
    if (!ReadBootReply("Communication port error [345]", "Communications error [346]", &reply))
        return false;
    if (reply == protocol::kBootAccepted) return true;
    return ReportError(reply == protocol::kBootEraseFailed ? "Erase error"
                                                           : "No download acknowledge from target");
}

}  // namespace

bool ResetToBootMode() { return ResetWithDtr(true); }

bool ResetToUserMode() { return ResetWithDtr(false); }

bool SendEchoed(uint8_t byte) {
    RunState& run = Run();
    if (!WriteByteToLine(byte)) return ReportError("Communication port error [185]");
    run.echoRing[run.echoWrite] = byte;
    run.echoWrite = NextRingIndex(run.echoWrite);
    uint8_t echo = 0;
    if (run.echoWrite == run.echoRead) {  // 100 outstanding: the lag may grow no further
        if (!run.port.SetReadTimeout(protocol::kEchoWaitMs))
            return ReportError("Communication port error [191]");
        if (!run.port.ReadByte(&echo)) return ReportError("Echo timeout");
    } else {
        if (!run.port.SetReadTimeout(0)) return ReportError("Communication port error [195]");
        uint32_t got = 0;
        if (!run.port.Read(&echo, 1, &got)) return ReportError("Communications error [196]");
        if (got == 0) return true;  // compared later
    }
    uint8_t expected = run.echoRing[run.echoRead];
    if (echo != expected)
        return ReportError("Bad echo from target, 0x%02X instead of 0x%02X", echo, expected);
    run.echoRead = NextRingIndex(run.echoRead);
    return true;
}

bool DrainEchoes() {
    RunState& run = Run();
    if (!run.port.SetReadTimeout(protocol::kEchoWaitMs))
        return ReportError("Communication port error [211]");
    while (run.echoRead != run.echoWrite) {
        uint8_t echo = 0;
        if (!run.port.ReadByte(&echo)) return ReportError("Communications error [216]");
        if (echo != run.echoRing[run.echoRead]) return ReportError("Communications error [217]");
        run.echoRead = NextRingIndex(run.echoRead);
    }
    return true;
}

bool DownloadMicroKernel(const char* path, int32_t syncBitRate) {
    RunState& run = Run();
    const char* name = OrEmpty(path);
    int64_t length = 0;
    InputFile file = OpenInputFile(path, &length);
    if (!file) return ReportError("Can't open %s", name);
    if (length > protocol::kMaxMicroKernelSize)
        return ReportError("Image %s is longer than 65535", name);
    // Echoes left over from an earlier download must not be compared with this one.
    run.echoWrite = run.echoRead = 0;

    if (!StopIfInterrupted()) return false;
    PrintMessage(Detail, "Resetting target in boot mode");
    if (!run.port.SetLineSettings(protocol::kLineSettings) || !SetLineBitRate(syncBitRate))
        return ReportError("Syncronization baud rate not supported by host");
    if (!ResetToBootMode()) return ReportError("Communication port error [296]");
    return Synchronise(syncBitRate) && StartTransfer() &&
           SendMicroKernel(file.get(), static_cast<int32_t>(length));
}

bool ProgramViaBootMode() {
    const ProgramParams& p = *Run().params;
    if (!OpenRunPort()) return false;
    if (!CheckModuleFiles({p.mainKernelPath, p.writeModulePath})) return false;
    if (!BeginStep("Loading uKernel %s", OrEmpty(p.microKernelPath)) ||
        !DownloadMicroKernel(p.microKernelPath, p.syncBitRate))
        return false;
    if (!SetUpTarget()) return false;
    if (!BeginStep("Loading main kernel %s", OrEmpty(p.mainKernelPath)) ||
        !DownloadModule(p.mainKernelPath, protocol::kCmdMainKernel))
        return false;
    if (!BeginStep("Performing a blank check") || !BlankCheck()) return false;
    if (!LoadWriteModuleAndWriteImage()) return false;
    if (!BeginStep("Resetting target in user mode")) return false;
    if (!ResetToUserMode()) return ReportError("Communication port error [923]");
    PrintMessage(Step, "Programming complete");
    return true;
}
