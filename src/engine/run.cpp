// The run: its entry point, the resident-kernel sequence, reporting and clean-up.
#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "input_file.h"
#include "protocol.h"
#include "run_state.h"

namespace {

// Lock-free, so that a signal handler may set it.
std::atomic<bool> interruptionRequested{false};
// Stops the build on a platform where the atomic would need a lock, which a handler could find
// already held by the thread it interrupted.
static_assert(std::atomic<bool>::is_always_lock_free);

}  // namespace

// The request stays set until WithdrawRunInterruption clears it. ProgramTarget does not, so a
// request made before a run stops that run at its first check.
void RequestRunInterruption() {
    interruptionRequested.store(true);
}

void WithdrawRunInterruption() {
    interruptionRequested.store(false);
}

bool RunInterruptionRequested() {
    return interruptionRequested.load();
}

// A copy, which stays as it is when the next ProgramTarget call resets the run's own record.
RunEnding LastRunEnding() {
    return Run().ending;
}

bool StopIfInterrupted() {
    if (!RunInterruptionRequested()) return true;
    RunState& run = Run();
    run.ending.interrupted = true;
    // The step is empty until ReportMessage has stored a first heading, for instance while
    // OpenRunPort makes its check.
    if (run.ending.step.empty())
        return ReportError("Programming interrupted before the first step");
    return ReportError("Programming interrupted during \"%s\"", run.ending.step.c_str());
}

void NoteFlashChange() {
    Run().ending.flashChanged = true;
}

RunState& Run() {
    // Built on first use and kept for the life of the process: values outlast a run unless
    // ProgramTarget or ReleaseRunTables resets them.
    static RunState state;
    return state;
}

std::string ShortenMessage(std::string text) {
    static const char kCutMark[] = "...";
    if (text.size() <= static_cast<size_t>(kMaxMessageLength)) return text;
    // Leaves room for the mark, so the result never exceeds the limit: a text one byte too long
    // loses four bytes and gains three. The byte at `cut` is the first one dropped, so a letter
    // may start there but not continue there.
    size_t cut = kMaxMessageLength - (sizeof kCutMark - 1);
    // Never inside a UTF-8 sequence (a path's letter): half a letter would make the whole
    // text read as Windows-1252. A sequence has at most three bytes after its first.
    for (int back = 0; back < 3 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80; ++back)
        --cut;
    text.resize(cut);
    return text + kCutMark;
}

void ReportMessage(int32_t level, int32_t progressItem, const char* format, va_list args) {
    RunState& run = Run();
    // Formatted even without a callback: the step heading names an interruption.
    va_list measure;
    // The measuring call uses up its argument list, and the real formatting below needs the list
    // from its start.
    va_copy(measure, args);
    int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    // The extra byte is the terminator, which lands on the string's own. A formatting failure
    // gives a negative length and leaves the text empty.
    if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
    text = ShortenMessage(std::move(text));
    // Any step-level message outside a progress item becomes the current step's name, which is why
    // NoteRefusedBitRate saves the name and puts it back.
    if (level == Step && progressItem == 0) run.ending.step = text;
    if (!run.callback) return;
    // The text is a local string, so the callback must copy what it wants to keep after returning.
    run.callback(run.context, run.percent, level, progressItem, text.c_str(), &run.abortRequested);
}

void PrintMessage(int32_t level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    ReportMessage(level, 0, format, args);
    va_end(args);
}

// The item flag of 1 keeps these messages from replacing the step name, whatever their level.
void PrintProgressItem(int32_t level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    ReportMessage(level, 1, format, args);
    va_end(args);
}

bool BeginStep(const char* format, ...) {
    if (!StopIfInterrupted()) return false;
    va_list args;
    va_start(args, format);
    ReportMessage(Step, 0, format, args);
    va_end(args);
    return true;
}

bool ReportError(const char* format, ...) {
    // Whatever the driver still holds must not reach the target after the failure.
    Run().port.DiscardOutput();
    va_list args;
    va_start(args, format);
    ReportMessage(MessageLevel::Error, 0, format, args);
    va_end(args);
    // The result is fixed at false, so that callers can report and fail in one return statement.
    return false;
}

// ReadDeviceList and ReadEraseBlockList append to their tables, so these must be empty before the
// next run. The selection may point into ownEraseSelection or at the caller's array, and must not
// outlive either.
void ReleaseRunTables() {
    RunState& run = Run();
    run.devices.clear();
    run.eraseBlockTable.clear();
    run.ownEraseSelection.clear();
    run.eraseSelection = nullptr;
    run.eraseSelectionCount = 0;
}

namespace {

// The folder part of a path, with its separator; the place a module file must be put.
std::string FolderOf(const char* path) {
    std::string text = OrEmpty(path);
    size_t cut = text.find_last_of("/\\");
    // "kernels/main.bin" gives "kernels/"; a bare file name, or a null path read as empty, gives
    // "the current folder".
    return cut == std::string::npos ? std::string("the current folder") : text.substr(0, cut + 1);
}

}  // namespace

std::string ModuleFileFault(const char* path) {
    int64_t length = 0;
    InputFile file = path ? OpenInputFile(path, &length) : nullptr;
    std::string where = "; the printer maker's kernel module files must be in " + FolderOf(path);
    // Tested before the length, which is still 0 after a failed open and would make a missing file
    // look like an empty one.
    if (!file) return "Can't open " + std::string(OrEmpty(path)) + where;
    if (length == 0) return "Kernel module " + std::string(OrEmpty(path)) + " is empty" + where;
    return "";
}

bool CheckModuleFiles(std::initializer_list<const char*> paths) {
    for (const char* path : paths) {
        std::string fault = ModuleFileFault(path);
        // Stops at the first fault, so that the run reports a single error.
        if (!fault.empty()) return ReportError("%s", fault.c_str());
    }
    return true;
}

bool OpenRunPort() {
    RunState& run = Run();
    const char* name = OrEmpty(run.params->portName);
    if (!StopIfInterrupted()) return false;
    bool opened = run.port.Open(name);
    // Taken over before the result is looked at, so the note reaches the run's ending whether or
    // not the port opened.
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
    if (!BeginStep("Setting baud rate") || !SetBitRate(p.bitRate, p.clockHz)) return false;
    // The list has to be read before a selection, because SelectDevice searches only the devices
    // stored here.
    if (!BeginStep("Reading supported device list") || !ReadDeviceList()) return false;
    // Without a device code the selection is left out and the set-up still counts as successful.
    if (!p.deviceCode) return true;
    return BeginStep("Selecting device") && SelectDevice(p.deviceCode);
}

bool LoadWriteModuleAndWriteImage() {
    RunState& run = Run();
    const ProgramParams& p = *run.params;
    if (!BeginStep("Loading EEPROM write module %s", OrEmpty(p.writeModulePath)) ||
        !DownloadModule(p.writeModulePath, protocol::kCmdWriteModule))
        return false;
    if (!BeginStep("Writing image to the EEPROM")) return false;
    return WriteImage(p.writeAddress, protocol::kWriteBlockSize, run.image, run.imageSize);
}

namespace {

bool IsOwnEraseSelection() {
    RunState& run = Run();
    // With no list from the caller, ChooseEraseBlocks selects every block the target reported.
    return run.params->eraseBlocks == nullptr;
}

}  // namespace

bool ProgramViaResidentKernel() {
    RunState& run = Run();
    const ProgramParams& p = *run.params;
    if (!OpenRunPort()) return false;
    // Checked before the first byte is sent, so a missing module cannot stop the run between
    // erasing and writing.
    if (!CheckModuleFiles({p.mainKernelPath, p.eraseModulePath, p.writeModulePath})) return false;
    // DTR and RTS stay deasserted: the target must not be reset.
    if (!run.port.SetLineSettings(protocol::kLineSettings) || !SetLineBitRate(p.syncBitRate))
        return ReportError("Syncronization baud rate not supported by host");

    if (!SetUpTarget()) return false;
    if (!BeginStep("Reading erase block list from target")) return false;
    // The choice is checked against, or built from, the table just read, so the order matters.
    if (!ReadEraseBlockList() || !ChooseEraseBlocks()) return false;
    // Refused before anything is erased: a printer erased for an image that cannot be
    // written is left without firmware.
    if (!CheckImageFits(p.writeAddress, protocol::kWriteBlockSize, run.image, run.imageSize))
        return false;
    if (!BeginStep("Loading main kernel %s", OrEmpty(p.mainKernelPath)) ||
        !DownloadModule(p.mainKernelPath, protocol::kCmdMainKernel))
        return false;
    // Command 0x48 downloads this module now and erases blocks once the module runs, so
    // EraseBlocks may only follow the download.
    if (!BeginStep("Loading EEPROM erase module %s", OrEmpty(p.eraseModulePath)) ||
        !DownloadModule(p.eraseModulePath, protocol::kCmdEraseModule))
        return false;
    if (!BeginStep("Erasing target EEPROM") ||
        !EraseBlocks(run.eraseSelection, run.eraseSelectionCount))
        return false;
    // Skipped for a caller's own list, which may leave out blocks that still hold data.
    if (IsOwnEraseSelection() && (!BeginStep("Performing a blank check") || !BlankCheck()))
        return false;
    if (!LoadWriteModuleAndWriteImage()) return false;
    PrintMessage(Step, "Programming complete, please reset target");
    return true;
}

bool ProgramTarget(const ProgramParams* params, const uint8_t* image, int32_t imageSize,
                   ProgressCallback callback, void* context) {
    RunState& run = Run();
    // The image and parameters are borrowed, not copied, and must stay valid until the call
    // returns. The callback is stored before the arguments are checked, so that even a refusal of
    // those reaches the caller.
    run.image = image;
    run.imageSize = imageSize;
    run.callback = callback;
    run.context = context;
    run.abortRequested = 0;
    run.params = params;
    run.percent = 0;
    // Reset at the start and not at the end, so that LastRunEnding can still be asked after the
    // run.
    run.ending = RunEnding{};
    run.lineBitRate = 0;
    run.lineFreeAt = {};
    bool ok;
    if (!params)
        ok = ReportError("No programming parameters");
    else if (imageSize < 0 || (imageSize > 0 && !image))
        ok = ReportError("Invalid firmware image");
    else
        ok = params->residentKernel ? ProgramViaResidentKernel() : ProgramViaBootMode();
    // Every outcome passes through here, so the sequences can return at any failure without
    // closing the port or clearing tables themselves.
    run.port.Close();
    ReleaseRunTables();
    return ok;
}
