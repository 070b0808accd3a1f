/*
 * Turns the engine's error text and the RunEnding of a failed run into words for a person.
 * AccountForFailedRun takes the verdict from the ending alone, and what happened mainly from the
 * start of the error text. Texts come through the caller's TextLookup by id, so the choice made
 * here is the same in whatever language the lookup answers. FailureParagraphs then joins the
 * finished account into one message.
 */
#include "run_verdict.h"

#include "port_diagnosis.h"
#include "port_discovery.h"
#include "port_selection.h"
#include "texts.h"

namespace {

struct PlainWords {
    const char* start;  // how the engine's error text starts
    int textId;         // what it means to a person, and what to do
};

// The engine's failures by the words it reports them with; the first match counts. Its
// texts stay as they are (logs and peers read them): the meaning is added beside them.
constexpr PlainWords kPlainWords[] = {
    {"No acknowledge from target", kTextPrinterSilent},
    {"No reply from target", kTextPrinterStopped},
    {"Incomprehensible reply from target", kTextPrinterStopped},
    {"Incomplete reply from target", kTextPrinterStopped},
    {"Unexpectedly long reply from target", kTextPrinterStopped},
    {"Bad reply from target", kTextPrinterStopped},
    {"Echo timeout", kTextPrinterStopped},
    {"Bad echo from target", kTextPrinterStopped},
    {"Checksum error", kTextPrinterStopped},
    {"Invalid device list", kTextPrinterStopped},
    {"Invalid erase block list", kTextPrinterStopped},
    {"Communications error [", kTextPrinterStopped},
    {"Communication port error [", kTextPrinterStopped},
    {"Image ends at ", kTextImageTooLarge},
    {"Error, kernel says: ", kTextPrinterFault},
    {"Device ", kTextOtherModel},
    {"Baud rate not supported by host", kTextBitRateRefused},
    {"Syncronization baud rate not supported by host", kTextBitRateRefused},
    {"Baud rate setting error", kTextBitRateRefused},
    {"Kernel module ", kTextModulesMissing},
    {"Programming interrupted", kTextRunStopped},
};

// rfind from position 0 can match only at the very start, so the rest of the text is not searched.
bool StartsWith(const std::string& text, const char* start) {
    return text.rfind(start, 0) == 0;
}

// A port that would not open also gives a text starting "Can't open ", so the words about the
// module files' folder are needed to tell the two apart.
bool ModuleFileMissing(const std::string& engineText) {
    return StartsWith(engineText, "Can't open ") &&
           engineText.find("kernel module files must be in") != std::string::npos;
}

// Whether the printer had answered before the failure: a later silence is a printer that
// stopped, not one that is off.
bool PrinterHadAnswered(const RunEnding& ending) {
    return ending.flashChanged || ending.switchedBitRate != 0 || ending.unconfirmedBitRate != 0;
}

// A port that is not there, and where the printer's bridge is when the lookup finds it
// elsewhere. ENOENT and Windows' ERROR_FILE_NOT_FOUND are both 2.
std::string MissingPortWords(const FailedRun& run, const TextLookup& text) {
    // Other errors, such as 5 (access denied on Windows), say nothing about a missing port and get
    // the general text.
    if (run.ending.portOpenError != 2) return text(kTextPortNotOpened);
    std::string words = WithValue(text(kTextPortMissing), run.port);
    // The first bridge on another port is named and the rest are not; the run's own port is passed
    // over, as naming it would send the user back to where the run failed.
    for (const std::string& bridge : FindBridgePorts(kBridgeDescription))
        if (bridge != run.port) return words + " " + WithValue(text(kTextBridgeIsOn), bridge);
    return words;
}

std::string WhatHappened(const FailedRun& run, const TextLookup& text) {
    // These two checks come before the table, which has no entry for "Can't open" texts; they
    // would otherwise end as the general failure.
    if (ModuleFileMissing(run.engineText)) return text(kTextModulesMissing);
    if (IsPortOpenFailure(run.engineText, run.port)) return MissingPortWords(run, text);
    for (const PlainWords& words : kPlainWords) {
        if (!StartsWith(run.engineText, words.start)) continue;
        // "No acknowledge from target" normally means a silent printer, but with switchedBitRate
        // at 115200 the printer had answered earlier, so the text for a stopped one is chosen.
        bool stopped = words.textId == kTextPrinterSilent && PrinterHadAnswered(run.ending);
        return text(stopped ? kTextPrinterStopped : words.textId);
    }
    // Reached by an empty engine text too, since no entry starts an empty string.
    return text(kTextRunFailed);
}

// NoFirmware has two texts: an erased printer that was also left at another rate must be switched
// off and on before it can be programmed again.
int VerdictTextId(RunVerdict verdict, const RunEnding& ending) {
    bool otherRate = ending.switchedBitRate != 0 || ending.unconfirmedBitRate != 0;
    switch (verdict) {
        case RunVerdict::FirmwareKept:
            return kTextVerdictFirmwareKept;
        case RunVerdict::OtherBitRate:
            return kTextVerdictOtherBitRate;
        case RunVerdict::NoFirmware:
            break;
    }
    return otherRate ? kTextVerdictNoFirmwarePowerCycle : kTextVerdictNoFirmware;
}

}  // namespace

const char* VerdictName(RunVerdict verdict) {
    switch (verdict) {
        case RunVerdict::FirmwareKept:
            return "firmwareKept";
        case RunVerdict::OtherBitRate:
            return "otherBitRate";
        case RunVerdict::NoFirmware:
            // Leaving the switch instead of returning here gives a value outside the enum a name
            // as well.
            break;
    }
    return "noFirmware";
}

// Compares with VerdictName's own strings, so a changed name is still recognised; a new verdict
// has to be added to this list. The match is exact, case included, and `verdict` is written in
// both outcomes, so it must not be null.
bool VerdictNamed(const std::string& name, RunVerdict* verdict) {
    for (RunVerdict v :
         {RunVerdict::FirmwareKept, RunVerdict::OtherBitRate, RunVerdict::NoFirmware})
        if (name == VerdictName(v)) {
            *verdict = v;
            return true;
        }
    *verdict = RunVerdict::FirmwareKept;
    return false;
}

const char* VerdictInBrief(RunVerdict verdict) {
    switch (verdict) {
        case RunVerdict::FirmwareKept:
            return "firmware as it was";
        case RunVerdict::OtherBitRate:
            return "switch the printer off and on";
        case RunVerdict::NoFirmware:
            break;
    }
    return "no working firmware: program it again";
}

// An erase outweighs a changed rate: flashChanged with switchedBitRate 115200 is NoFirmware, and
// the rate then shows only in VerdictTextId's choice of text.
RunVerdict VerdictOf(const RunEnding& ending) {
    if (ending.flashChanged) return RunVerdict::NoFirmware;
    if (ending.switchedBitRate != 0 || ending.unconfirmedBitRate != 0)
        return RunVerdict::OtherBitRate;
    return RunVerdict::FirmwareKept;
}

FailureAccount AccountForFailedRun(const FailedRun& run, const TextLookup& text) {
    FailureAccount account;
    account.verdict = VerdictOf(run.ending);
    account.nothingSent = !run.ending.sentToPrinter;
    // Asked only when the port itself failed to open, because the diagnosis may open the port
    // again to find the cause.
    if (IsPortOpenFailure(run.engineText, run.port))
        account.portDiagnosis = DescribePortOpenFailure(run.port, run.ending.portOpenError);
    account.whatHappened = WhatHappened(run, text);
    account.verdictText = text(VerdictTextId(account.verdict, run.ending));
    account.logText =
        run.logPath.empty() ? text(kTextRunNotLogged) : WithValue(text(kTextLogIsAt), run.logPath);
    return account;
}

// OtherBitRate gets the text for kept firmware: nothing was erased, and its own text would repeat
// the power cycle.
std::string VerdictBesidePowerCycle(RunVerdict verdict, const TextLookup& text) {
    return text(verdict == RunVerdict::NoFirmware ? kTextVerdictNoFirmware
                                                  : kTextVerdictFirmwareKept);
}

std::string FailureParagraphs(const std::string& heading, const std::string& engineText,
                              const FailureAccount& account) {
    std::string text = heading;
    // Empty parts are skipped, so they leave no blank paragraph, and an empty heading leaves no
    // blank lines at the top.
    auto add = [&text](const std::string& part) {
        if (!part.empty()) text += (text.empty() ? "" : "\n\n") + part;
    };
    // The diagnosis belongs to the engine's "Can't open" line, under it.
    add(account.portDiagnosis.empty() ? engineText : engineText + "\n" + account.portDiagnosis);
    add(account.whatHappened);
    add(account.verdictText);
    add(account.logText);
    return text;
}

// Replaces the first marker only: "Log: %1" with "a.log" gives "Log: a.log". A text without a
// marker comes back unchanged, and a "%1" inside `value` is left as it is.
std::string WithValue(std::string text, const std::string& value) {
    size_t at = text.find("%1");
    if (at != std::string::npos) text.replace(at, 2, value);
    return text;
}
