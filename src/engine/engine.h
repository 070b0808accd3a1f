// The flash programming engine: one complete programming run over the serial line,
// every step reported through the caller's callback.
#pragma once

#include <cstdint>
#include <string>

// Configuration of one run; filled by the caller, never written by the engine.
struct ProgramParams {
    uint8_t residentKernel = 0;  // non-zero: the target already answers the kernel protocol
    const char* portName = "";
    int32_t syncBitRate = 0;
    int32_t bitRate = 0;
    int32_t clockHz = 0;
    uint32_t writeAddress = 0;
    const int32_t* eraseBlocks = nullptr;  // null: every block the target reports
    int32_t eraseBlockCount = 0;
    const char* deviceCode = nullptr;  // null: no device selection
    const char* microKernelPath = nullptr;
    const char* mainKernelPath = nullptr;
    const char* writeModulePath = nullptr;
    const char* eraseModulePath = nullptr;
};

enum MessageLevel : int32_t {
    Error = 0,
    Step = 1,
    Detail = 2,
    Listing = 3,
};

// Called once per message, on the thread of the run, before the engine goes on.
// `text` is valid only during the call; storing non-zero in *abortRequested stops the
// write phase before its next block. The result is ignored.
using ProgressCallback = int (*)(void* context, int32_t percent, int32_t level,
                                 int32_t progressItem, const char* text, uint8_t* abortRequested);

// Longest message text; longer ones are cut and end in "...".
constexpr int kMaxMessageLength = 255;

// One complete programming run; true on success. The port is closed and the run's
// tables freed before it returns.
bool ProgramTarget(const ProgramParams* params, const uint8_t* image, int32_t imageSize,
                   ProgressCallback callback, void* context);

// What a run would fail with before sending anything when the module file `path` cannot
// be sent (missing, not a regular file, empty); "" when it can.
std::string ModuleFileFault(const char* path);

// Asks the run in progress, or the next one, to end at its next frame boundary: nothing
// more is sent and the run fails with "Programming interrupted ...". Safe to call from a
// signal handler or another thread; the request stays until it is withdrawn.
void RequestRunInterruption();
void WithdrawRunInterruption();
bool RunInterruptionRequested();

// How the last run ended, beside its result.
struct RunEnding {
    bool interrupted = false;    // it ended on RequestRunInterruption
    bool flashChanged = false;   // an erase had begun: the printer's firmware is gone
    bool sentToPrinter = false;  // a byte went to the line (before it, nothing can have changed)
    std::string step;            // its last step heading ("" before the first)
    int32_t bitRate = 0;         // the working bit rate both sides agreed on; 0 before
    // The kernel took this rate: from then on the printer listens at it until it is
    // switched off, whatever becomes of the run (0 before).
    int32_t switchedBitRate = 0;
    // The kernel took this rate, then its confirmation at that rate failed: the printer
    // may be listening at a rate the line cannot carry (0 otherwise).
    int32_t unconfirmedBitRate = 0;
    bool hostRefusedBitRate = false;  // ... because this port could not be set to it
    int portOpenError = 0;            // the system's error when the port would not open
    std::string portLockNote;         // why the port was opened without our runs' lock
};
RunEnding LastRunEnding();

// Position of the first occurrence of `part` in `text`, ignoring letter case, or -1.
int ContainsNoCase(const char* text, const char* part);
