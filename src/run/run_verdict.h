// What a run that did not succeed left the printer with, and its failure in words a
// person can act on. Made once here from what the engine reports, so that every front
// end (the wizard's box, the command line, its JSON, the several-port table, the
// station) says the same.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine.h"

enum class RunVerdict {
    FirmwareKept,  // nothing was erased: the printer's firmware is as it was
    OtherBitRate,  // nothing was erased, but the printer listens at another rate
    NoFirmware,    // an erase had begun: the printer must be programmed again
};

// The stable name of a verdict for JSON and records: "firmwareKept", "otherBitRate",
// "noFirmware".
const char* VerdictName(RunVerdict verdict);
RunVerdict VerdictOf(const RunEnding& ending);
// The verdict of a stable name; FirmwareKept for a name that is none, false returned.
bool VerdictNamed(const std::string& name, RunVerdict* verdict);
// A few words for a line that has little room (the several-port live line): "no working
// firmware".
const char* VerdictInBrief(RunVerdict verdict);

// A text of the front end's string table by its id: the wizard's in its language, the
// command line's built-in one.
using TextLookup = std::function<std::string(int id)>;

struct FailedRun {
    std::string engineText;  // the engine's own error, unchanged ("" when it gave none)
    std::string port;        // the run's port
    std::string logPath;     // "" when the run was not logged
    RunEnding ending;
};

struct FailureAccount {
    RunVerdict verdict = RunVerdict::FirmwareKept;
    bool nothingSent = false;  // it failed before a byte went to the printer
    // Why the port would not open, from the port itself (English; "" when it opened).
    std::string portDiagnosis;
    std::string whatHappened;  // what the engine's text means, and what to do next
    std::string verdictText;
    std::string logText;  // where the log is, or that there is none
};

// The account of a run that did not succeed. Looks at the port when it would not open,
// and for a port that is not there, for the printer's bridge.
FailureAccount AccountForFailedRun(const FailedRun& run, const TextLookup& text);

// The verdict's text when the power cycle has already been said beside it (the command
// line names the bit rate the printer was left at): without "switch it off and on".
std::string VerdictBesidePowerCycle(RunVerdict verdict, const TextLookup& text);

// The box's text: `heading` (string 160), the engine's text, the port's diagnosis, what
// happened, the verdict and the log, one paragraph each.
std::string FailureParagraphs(const std::string& heading, const std::string& engineText,
                              const FailureAccount& account);

// The text with its "%1" replaced by `value` (translations keep the marker where their
// language puts it; nothing else in them is read as a format).
std::string WithValue(std::string text, const std::string& value);
