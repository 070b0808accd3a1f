// One port's run as its child reports it in JSON lines: its progress while it lasts and
// its outcome at the end. Every front end of several runs reads a run through this, so
// the live line, the summary, the station's events and its record say the same.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "json_output.h"

class PortRun {
  public:
    explicit PortRun(std::string port);

    // The child's output as it arrives; returns its complete objects, each one read.
    std::vector<JsonObject> Feed(std::string_view bytes);
    void Read(const JsonObject& object);
    // The child ended: its exit status, or -1 with why (`ended`: "killed by signal 9").
    // `logLeft` is the log a child that ended without its outcome left behind.
    void End(int exitStatus, const std::string& ended, const std::string& logLeft = "");

    const std::string& Port() const { return m_port; }
    // What a person is shown for the port ("slot 3 (/dev/ttyUSB0)"); the port by default.
    const std::string& Label() const { return m_label.empty() ? m_port : m_label; }
    void SetLabel(std::string label) { m_label = std::move(label); }
    int Percent() const { return m_percent; }
    // Its last step or message, then "done" or "FAILED: ..." once it has ended.
    const std::string& LiveText() const { return m_live; }
    bool Ended() const { return m_ended; }
    bool HasOutcome() const { return m_last.is_object(); }

    bool Succeeded() const;
    bool Interrupted() const;
    std::string Outcome() const;  // the child's, "runFailed" when it gave none
    int ExitStatus() const { return m_exitStatus; }
    // The child's own error ("" after a success): an interrupted run's note, or for a
    // child that ended without its outcome how it ended and the step it was in.
    std::string Error() const;
    // The error with what the child added for a person: why the port would not open, the
    // advice to switch the printer off and on, and what the run left the printer with.
    std::string ErrorWithAdvice() const;
    // "FAILED", with what the run left the printer with when the child said it:
    // "FAILED (no working firmware: program it again)".
    std::string FailedHeading() const;
    // A stable name to group failures by: the kernel's error name, or ours for a failure
    // on this side ("noAcknowledge", "portBusy", "runKilled"); "" after a success.
    std::string ErrorCode() const;
    // The step heading during which it failed ("Erasing target EEPROM") and the block or
    // detail it was at ("Erasing block 3"); "" when none.
    const std::string& FailedStep() const { return m_failedStep; }
    const std::string& FailedDetail() const { return m_failedDetail; }
    // A member of the outcome object (portDiagnosis, advice, flashChanged, bitRate, ...);
    // null when the child did not give it.
    JsonObject Field(const char* key) const;
    std::string Text(const char* key) const;  // the same for a text; "" when missing
    std::string Log() const;                  // "" when the run was not logged
    bool LogIncomplete() const;

    // The run's result in the shape of a one-port run's last object.
    JsonObject Result() const;

  private:
    std::string m_port;
    std::string m_label;
    std::string m_pending;  // output after its last complete line
    int m_percent = 0;
    std::string m_live, m_heading, m_detail;
    std::string m_failedStep, m_failedDetail;
    JsonObject m_last;  // its outcome object; null while it has given none
    bool m_ended = false;
    int m_exitStatus = -1;
    std::string m_endedHow;  // why it ended without an outcome
    std::string m_logLeft;
};

// The log a child that ended without its outcome (killed, crashed) left behind: it wrote
// it where every run with `runFolder` does, by the same rule. "" when there is none.
std::string LogLeftBehind(const std::string& runFolder, const std::string& logName);

// "/dev/ttyUSB0" as a label: "COM6: Erasing", not "COM6:: Erasing".
std::string PortLabel(const std::string& port);
