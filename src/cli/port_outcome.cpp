/*
 * Follows one port's programming run from the JSON lines its child prints, and works out a live
 * status, an error text and code, and a result entry. Feed cuts the bytes into lines, and Read
 * keeps either the progress or, in m_last, the outcome object; End adds how the child ended. The
 * methods that answer questions derive their answers from this state on each call, so an answer
 * can change after End. The output has to be fed before End is called, because End takes a null
 * m_last to mean that no outcome came.
 */
#include "port_outcome.h"

#include <cstring>
#include <filesystem>

#include "exit_codes.h"
#include "log_folder.h"
#include "run_verdict.h"
#include "terminal_text.h"
#include "texts.h"

namespace {

struct ErrorName {
    const char* start;  // how the engine's error text starts
    const char* code;   // null: the rest of the text is the kernel's own name
};

// The engine's failures by the words it reports them with; the first match counts.
constexpr ErrorName kErrorNames[] = {
    {"Error, kernel says: ", nullptr},
    {"No acknowledge from target", "noAcknowledge"},
    {"No reply from target", "noReply"},
    {"Incomprehensible reply from target", "badReply"},
    {"Incomplete reply from target", "badReply"},
    {"Unexpectedly long reply from target", "badReply"},
    {"Bad reply from target", "badReply"},
    {"Echo timeout", "badEcho"},
    {"Bad echo from target", "badEcho"},
    {"Checksum error", "checksumError"},
    {"Image ends at ", "imageBeyondFlash"},
    {"Invalid firmware image", "invalidImage"},
    {"Device ", "deviceNotSupported"},
    {"Invalid device list", "badDeviceList"},
    {"Invalid erase block list", "badEraseBlockList"},
    {"Erase block ", "eraseBlockOutOfRange"},
    {"Kernel module ", "moduleEmpty"},
    {"Baud rate not supported by host", "bitRateNotSupported"},
    {"Syncronization baud rate not supported by host", "bitRateNotSupported"},
    {"Baud rate setting error", "bitRateSettingError"},
    {"Communication port error [", "portError"},
    {"Communications error [", "lineError"},
    {"Programming interrupted", "interrupted"},
    {"Programming aborted", "aborted"},
    {"Unexpected EOF", "moduleTruncated"},
};

bool StartsWith(const std::string& text, const char* start) {
    return text.rfind(start, 0) == 0;
}

// "Can't open X" is the port, a module file or the micro-kernel: the diagnosis tells.
std::string OpenFailureCode(const std::string& error, const std::string& diagnosis) {
    // Tested before the diagnosis, because this text already says that a module file is what is
    // missing.
    if (error.find("kernel module files must be in") != std::string::npos) return "moduleMissing";
    if (StartsWith(diagnosis, "Busy:")) return "portBusy";
    if (StartsWith(diagnosis, "Permission denied:")) return "portPermission";
    if (StartsWith(diagnosis, "No such device:")) return "portMissing";
    return diagnosis.empty() ? "fileOpenFailed" : "portOpenFailed";
}

std::string EngineErrorCode(const std::string& error, const std::string& diagnosis) {
    if (StartsWith(error, "Can't open ")) return OpenFailureCode(error, diagnosis);
    // For a kernel error the code is whatever follows the prefix: "Error, kernel says: X" gives
    // "X".
    for (const ErrorName& name : kErrorNames)
        if (StartsWith(error, name.start))
            return name.code ? name.code : error.substr(std::strlen(name.start));
    return "otherError";
}

}  // namespace

PortRun::PortRun(std::string port) : m_port(std::move(port)) {}

// A chunk may end in the middle of a line. The unfinished part waits in m_pending for the next
// call, so a chunk with one and a half lines yields one object now and the other later.
std::vector<JsonObject> PortRun::Feed(std::string_view bytes) {
    std::vector<JsonObject> objects;
    m_pending.append(bytes);
    for (size_t end; (end = m_pending.find('\n')) != std::string::npos;) {
        // With exceptions off, a line that is not JSON parses to a discarded value, which fails
        // the is_object test below. The line is erased before that test, so a bad one is skipped
        // and not met again.
        JsonObject object = JsonObject::parse(m_pending.substr(0, end), nullptr, false);
        m_pending.erase(0, end + 1);
        if (!object.is_object()) continue;
        // Read has to come before the move, which leaves the object without its contents.
        Read(object);
        objects.push_back(std::move(object));
    }
    return objects;
}

void PortRun::Read(const JsonObject& object) {
    if (object.contains("outcome")) {
        m_last = object;
        // Before End the child's exit status is not known, so "done" rests on the outcome object
        // alone.
        m_live = Succeeded() ? "done"
                             : FailedHeading() + ": " +
                                   (Text("error").empty() ? Text("message") : Text("error"));
        return;
    }
    // A line without a percent keeps the last one.
    m_percent = object.value("percent", m_percent);
    int level = object.value("level", 0);
    std::string text = object.contains("text") && object["text"].is_string()
                           ? object["text"].get<std::string>()
                           : "";
    // Item 0 on level 1 starts a new step. Its detail is cleared so that a failure is not reported
    // with the detail of the step before; other items on this level only replace the detail.
    if (level == 1 && object.value("progressItem", 0) == 0) {
        m_heading = text;
        m_detail.clear();
    } else if (level == 1) {
        m_detail = text;
    }
    // The first error names the failure; what follows it is the run winding down.
    if (level == 0 && m_failedStep.empty() && m_failedDetail.empty()) {
        m_failedStep = m_heading;
        m_failedDetail = m_detail;
    }
    if (level <= 1) m_live = text;
}

void PortRun::End(int exitStatus, const std::string& ended, const std::string& logLeft) {
    m_ended = true;
    m_exitStatus = exitStatus;
    m_endedHow = ended;
    // An outcome that arrived speaks for itself. Without one, and with nothing said by the caller,
    // the exit status is all there is to tell.
    if (m_last.is_null() && ended.empty())
        m_endedHow = "ended without an outcome (exit " + std::to_string(exitStatus) + ")";
    if (m_last.is_null()) {
        m_logLeft = logLeft;
        // Where it was, for the record: the step it never finished.
        if (m_failedStep.empty() && m_failedDetail.empty()) {
            m_failedStep = m_heading;
            m_failedDetail = m_detail;
        }
        // Error reads m_endedHow, so that must be set by now. Exit 3 in a step "Erasing" without a
        // detail gives: FAILED: ended without an outcome (exit 3) during "Erasing".
        m_live = "FAILED: " + Error();
    }
}

// Its outcome says so, and the child, once it has ended, exited so too.
bool PortRun::Succeeded() const {
    // The type is tested first because value() throws on a null object. An outcome without an
    // exitStatus reads as -1 and so does not count as success.
    return m_last.is_object() && m_last.value("exitStatus", -1) == kExitSuccess &&
           (!m_ended || m_exitStatus == kExitSuccess);
}

bool PortRun::Interrupted() const {
    return m_last.is_object() && m_last.value("outcome", "") == "interrupted";
}

std::string PortRun::Outcome() const {
    // A description in m_endedHow outranks an outcome the child reported before it ended, so the
    // result is then "runFailed".
    std::string outcome = m_endedHow.empty() ? Text("outcome") : "";
    return outcome.empty() ? "runFailed" : outcome;  // it ended without saying
}

std::string PortRun::Error() const {
    if (!m_endedHow.empty()) {
        // The detail is the narrower place, so the heading serves only when there is no detail.
        std::string where = !m_detail.empty() ? m_detail : m_heading;
        return where.empty() ? m_endedHow : m_endedHow + " during \"" + where + "\"";
    }
    if (!m_last.is_object() || Succeeded()) return "";
    if (Interrupted()) return Text("message");
    std::string error = Text("error");
    return error.empty() ? Text("message") : error;
}

std::string PortRun::ErrorWithAdvice() const {
    std::string text = Error();
    if (!HasOutcome() || Succeeded()) return text;
    // The parts follow the error in a fixed order, each after " - ": diagnosis, advice, then
    // verdict. Missing ones leave no separator behind.
    for (const char* key : {"portDiagnosis", "advice"}) {
        std::string more = Text(key);
        if (!more.empty()) text += " - " + more;
    }
    // The advice names the rate and asks for the power cycle; the verdict need not again.
    RunVerdict verdict;
    std::string verdictText = Text("verdictText");
    // The shorter wording needs both an advice and a verdict name that VerdictNamed knows;
    // otherwise the run's own verdict text stays.
    if (!Text("advice").empty() && VerdictNamed(Text("verdict"), &verdict))
        verdictText =
            VerdictBesidePowerCycle(verdict, [](int id) { return std::string(BuiltInString(id)); });
    if (!verdictText.empty()) text += " - " + verdictText;
    return text;
}

std::string PortRun::ErrorCode() const {
    if (Succeeded()) return "";
    if (!m_endedHow.empty()) {
        // The code depends on how the caller's description begins, so new wording there needs a
        // new case here. "runLost" also covers the text End makes up for a child without an
        // outcome.
        if (StartsWith(m_endedHow, "killed")) return "runKilled";
        if (StartsWith(m_endedHow, "crashed")) return "runCrashed";
        if (StartsWith(m_endedHow, "could not be started")) return "runNotStarted";
        return "runLost";
    }
    std::string outcome = Outcome();
    if (outcome == "interrupted") return "interrupted";
    if (outcome == "packageUnavailable" || outcome == "packageUnusable" || outcome == "usageError")
        return outcome;
    if (outcome == "noPort") return "portMissing";
    // What remains is told apart by the engine's error text: "Checksum error" gives
    // "checksumError", and a text no row matches gives "otherError".
    return EngineErrorCode(Text("error"), Text("portDiagnosis"));
}

std::string PortRun::FailedHeading() const {
    RunVerdict verdict;
    if (!VerdictNamed(Text("verdict"), &verdict)) return "FAILED";
    return std::string("FAILED (") + VerdictInBrief(verdict) + ")";
}

// A missing key, or no outcome at all, gives null, which Result can put into its entry as it is.
JsonObject PortRun::Field(const char* key) const {
    if (!m_last.is_object() || !m_last.contains(key)) return JsonObject();
    return m_last[key];
}

std::string PortRun::Text(const char* key) const {
    // A value of another type counts as empty, so callers need to test only for "".
    JsonObject value = Field(key);
    return value.is_string() ? value.get<std::string>() : "";
}

std::string PortRun::Log() const {
    return m_last.is_object() ? Text("log") : m_logLeft;
}

bool PortRun::LogIncomplete() const {
    if (Log().empty()) return false;
    // A log left by a run without an outcome counts as incomplete, since nothing said that it was
    // finished.
    return !m_last.is_object() || m_last.value("logIncomplete", false);
}

JsonObject PortRun::Result() const {
    JsonObject entry = {{"port", m_port}};
    entry.update(OutcomeObject(Outcome(), m_exitStatus, Succeeded() ? "" : Error()));
    std::string log = Log();
    // The log and the bit rate are in the entry even when unknown, then as null; the keys in the
    // loop below appear only when the outcome has them.
    entry["log"] = log.empty() ? JsonObject() : JsonObject(log);
    if (LogIncomplete()) entry["logIncomplete"] = true;
    entry["bitRate"] = Field("bitRate");
    for (const char* key : {"portDiagnosis", "advice", "flashChanged", "logNotice", "verdict",
                            "verdictText", "whatHappened", "nothingSent"})
        if (m_last.is_object() && m_last.contains(key)) entry[key] = m_last[key];
    if (!Succeeded()) {
        entry["errorCode"] = ErrorCode();
        entry["failedStep"] = m_failedStep.empty() ? JsonObject() : JsonObject(m_failedStep);
        entry["failedDetail"] = m_failedDetail.empty() ? JsonObject() : JsonObject(m_failedDetail);
    }
    return entry;
}

std::string LogLeftBehind(const std::string& runFolder, const std::string& logName) {
    // Nothing is put between folder and name, so the chosen folder has to bring its own separator.
    std::string path = ChooseLogFolder(runFolder, logName).folder + logName;
    std::error_code error;  // never opened: a FIFO there would block
    // With the error code passed in, a path that cannot be examined gives "" instead of an
    // exception.
    return std::filesystem::is_regular_file(path, error) ? path : "";
}

std::string PortLabel(const std::string& port) {
    std::string label = VisibleLine(port);
    // "COM3:" becomes "COM3"; one colon at most is taken off.
    if (!label.empty() && label.back() == ':') label.pop_back();
    return label;
}
