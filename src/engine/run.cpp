// The run: its entry point, the resident-kernel sequence, reporting and clean-up.
#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "protocol.h"
#include "run_state.h"

namespace {

// Lock-free, so that a signal handler may set it.
std::atomic<bool> interruptionRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

}  // namespace

void RequestRunInterruption() {
    interruptionRequested.store(true);
}

void WithdrawRunInterruption() {
    interruptionRequested.store(false);
}

bool RunInterruptionRequested() {
    return interruptionRequested.load();
}

RunEnding LastRunEnding() {
    return Run().ending;
}

bool StopIfInterrupted() {
    if (!RunInterruptionRequested()) return true;
    RunState& run = Run();
    run.ending.interrupted = true;
    if (run.ending.step.empty())
        return ReportError("Programming interrupted before the first step");
    return ReportError("Programming interrupted during \"%s\"", run.ending.step.c_str());
}

void NoteFlashChange() {
    Run().ending.flashChanged = true;
}

RunState& Run() {
    static RunState state;
    return state;
}

std::string ShortenMessage(std::string text) {
    static const char kCutMark[] = "...";
    if (text.size() <= static_cast<size_t>(kMaxMessageLength)) return text;
    text.resize(kMaxMessageLength - (sizeof kCutMark - 1));
    return text + kCutMark;
}

void ReportMessage(int32_t level, int32_t progressItem, const char* format, va_list args) {
    RunState& run = Run();
    // Formatted even without a callback: the step heading names an interruption.
    va_list measure;
    va_copy(measure, args);
    int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
    text = ShortenMessage(std::move(text));
    if (level == Step && progressItem == 0) run.ending.step = text;
    if (!run.callback) return;
    run.callback(run.context, run.percent, level, progressItem, text.c_str(), &run.abortRequested);
}

void PrintMessage(int32_t level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    ReportMessage(level, 0, format, args);
    va_end(args);
}

void PrintProgressItem(int32_t level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    ReportMessage(level, 1, format, args);
    va_end(args);
}

bool ReportError(const char* format, ...) {
    // Whatever the driver still holds must not reach the target after the failure.
    Run().port.DiscardOutput();
    va_list args;
    va_start(args, format);
    ReportMessage(MessageLevel::Error, 0, format, args);
    va_end(args);
    return false;
}

void ReleaseRunTables() {
    RunState& run = Run();
    run.devices.clear();
    run.eraseBlockTable.clear();
    run.ownEraseSelection.clear();
    run.eraseSelection = nullptr;
    run.eraseSelectionCount = 0;
}

bool OpenRunPort() {
    RunState& run = Run();
    const char* name = OrEmpty(run.params->portName);
    if (!StopIfInterrupted()) return false;
    bool opened = run.port.Open(name);
    run.ending.portLockNote = run.port.LockNote();
    if (!opened) {
        run.ending.portOpenError = run.port.OpenError();
        return ReportError("Can't open %s", name);
    }
    if (!run.port.SetBufferSizes(protocol::kReceiveQueueSize, protocol::kSendQueueSize))
        return ReportError("Can't allocate communications buffers");
    return true;
}

bool SetUpTarget() {
    const ProgramParams& p = *Run().params;
    PrintMessage(Step, "Setting baud rate");
    if (!SetBitRate(p.bitRate, p.clockHz)) return false;
    PrintMessage(Step, "Reading supported device list");
    if (!ReadDeviceList()) return false;
    if (!p.deviceCode) return true;
    PrintMessage(Step, "Selecting device");
    return SelectDevice(p.deviceCode);
}

bool LoadWriteModuleAndWriteImage() {
    RunState& run = Run();
    const ProgramParams& p = *run.params;
    PrintMessage(Step, "Loading EEPROM write module %s", OrEmpty(p.writeModulePath));
    if (!DownloadModule(p.writeModulePath, protocol::kCmdWriteModule)) return false;
    PrintMessage(Step, "Writing image to the EEPROM");
    return WriteImage(p.writeAddress, protocol::kWriteBlockSize, run.image, run.imageSize);
}

namespace {

bool IsOwnEraseSelection() {
    RunState& run = Run();
    return run.params->eraseBlocks == nullptr;
}

}  // namespace

bool ProgramViaResidentKernel() {
    RunState& run = Run();
    const ProgramParams& p = *run.params;
    if (!OpenRunPort()) return false;
    // DTR and RTS stay deasserted: the target must not be reset.
    if (!run.port.SetLineSettings(protocol::kLineSettings) || !run.port.SetBaudRate(p.syncBitRate))
        return ReportError("Syncronization baud rate not supported by host");

    if (!SetUpTarget()) return false;
    PrintMessage(Step, "Reading erase block list from target");
    if (!ReadEraseBlockList() || !ChooseEraseBlocks()) return false;
    // Refused before anything is erased: a printer erased for an image that cannot be
    // written is left without firmware.
    if (!CheckImageFits(p.writeAddress, protocol::kWriteBlockSize, run.image, run.imageSize))
        return false;
    PrintMessage(Step, "Loading main kernel %s", OrEmpty(p.mainKernelPath));
    if (!DownloadModule(p.mainKernelPath, protocol::kCmdMainKernel)) return false;
    PrintMessage(Step, "Loading EEPROM erase module %s", OrEmpty(p.eraseModulePath));
    if (!DownloadModule(p.eraseModulePath, protocol::kCmdEraseModule)) return false;
    PrintMessage(Step, "Erasing target EEPROM");
    if (!EraseBlocks(run.eraseSelection, run.eraseSelectionCount)) return false;
    if (IsOwnEraseSelection()) {
        PrintMessage(Step, "Performing a blank check");
        if (!BlankCheck()) return false;
    }
    if (!LoadWriteModuleAndWriteImage()) return false;
    PrintMessage(Step, "Programming complete, please reset target");
    return true;
}

bool ProgramTarget(const ProgramParams* params, const uint8_t* image, int32_t imageSize,
                   ProgressCallback callback, void* context) {
    RunState& run = Run();
    run.image = image;
    run.imageSize = imageSize;
    run.callback = callback;
    run.context = context;
    run.abortRequested = 0;
    run.params = params;
    run.percent = 0;
    run.ending = RunEnding{};
    bool ok;
    if (!params)
        ok = ReportError("No programming parameters");
    else if (imageSize < 0 || (imageSize > 0 && !image))
        ok = ReportError("Invalid firmware image");
    else
        ok = params->residentKernel ? ProgramViaResidentKernel() : ProgramViaBootMode();
    run.port.Close();
    ReleaseRunTables();
    return ok;
}
