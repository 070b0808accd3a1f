#include "page_program.h"

#include <cstdio>

#include "main_dlg.h"
#include "message_dialog.h"
#include "run_verdict.h"
#include "stop_requests.h"
#include "texts.h"

namespace {

constexpr int kProgramPageTemplate = 153;
constexpr int kTitle = 1004;
constexpr int kRevisionText = 1012;
constexpr int kSetupText = 1013;

// Often enough for the bar and the percentage to move smoothly, seldom enough to cost
// the run nothing measurable.
constexpr std::chrono::milliseconds kRepaintInterval{100};

}  // namespace

CPageProgram::CPageProgram()
    : CWizardPage(kProgramPageTemplate),
      m_pFont(std::make_unique<controls::Font>(controls::Font{"Arial", 110})) {}

CPageProgram::~CPageProgram() {
    m_log.Close();
    ClearFirmwarePackage();
}

bool CPageProgram::OnInitDialog() {
    for (int id : {kTitle, kRevisionText, kSetupText, kPercentText})
        dialog->SetItemFont(id, *m_pFont);
    std::string folder = Frame() ? Frame()->m_programFolder : std::string();
    // Not tested: when the log cannot be created, runs work as usual without it.
    m_logPlace = OpenRunLog(m_log, folder, kStatusLogName);
    m_params = std::make_unique<FixedProgramParams>(folder);
    dialog->LoadButtonFaces(kProgramButton);
    SetPageTexts();
    ShowProgress(0);
    return true;
}

// Who signed the package, under its revision, where the person looks before pressing
// Program. With no trusted key installed the page stays as it always was; with keys, the
// file page lets only a verified package (the wizard never takes an unsigned one) come here.
std::string CPageProgram::SignatureNote() const {
    if (!Frame()) return "";
    const SignatureCheck& signature = Frame()->m_packageSignature;
    if (signature.status == SignatureStatus::Verified)
        return "\r\n\r\nSigned by key " + signature.keyId + ": " + signature.trustedComment;
    if (signature.status == SignatureStatus::Unsigned) return "\r\n\r\nUnsigned";
    return "";
}

void CPageProgram::SetPageTexts() {
    dialog->SetItemText(kTitle, controls::LoadResourceString(kTextProgrammingTitle));
    // The page's name for a screen reader: its heading.
    dialog->SetCaption(controls::LoadResourceString(kTextProgrammingTitle));
}

void CPageProgram::OnShowWindow(bool show) {
    if (!show) return;
    controls::WaitCursor wait;
    dialog->SetItemText(kRevisionText, GetRevisionText() + SignatureNote());
    dialog->SetItemText(kSetupText, GetDeviceSetupText());
    if (Frame() && m_params) m_params->SetPortName(Frame()->m_portName);
    ShowModuleNotice();
}

// Looked at on every showing: the person may copy the files meanwhile and come back.
void CPageProgram::ShowModuleNotice() {
    std::string notice;
    if (m_params && !UnusableModuleFiles(m_params->Params()).empty()) {
        notice = WithValue(PageText(kTextModuleFilesMissing),
                           Frame() ? Frame()->m_programFolder : std::string());
    }
    dialog->SetItemText(kModuleNotice, notice);
}

void CPageProgram::OnCommand(int id, controls::Notification what, controls::TreeItem, bool) {
    if (id == kProgramButton && what == controls::Notification::Clicked) OnClickedProgramButton();
}

void CPageProgram::OnClickedProgramButton() {
    if (!m_params || !Frame()) return;
    EnableRunControls(false);
    auto notice = std::make_unique<CMessageDialog>(Frame()->dialog);
    ProgramOutcome outcome;
    RunDetails details;
    {
        controls::InputBlock block;
        notice->UpdateWindow();
        controls::WaitCursor wait;
        m_lastRepaint = std::chrono::steady_clock::now();
        outcome = RunProgram(
            Frame()->m_packagePath, {Frame()->m_programFolder}, m_params->Params(), m_log,
            [this](int percent, int, int, const char*, uint8_t*) { PageProgressCallback(percent); },
            &details);
    }
    if (StopRequestCount() > 0) {
        notice.reset();
        EnableRunControls(true);
        EndAfterStopRequest(outcome, details);
        return;
    }
    // Error boxes come while the notice is still up and the controls are still disabled.
    if (outcome != ProgramOutcome::Success) ShowOutcome(outcome, details);
    EnableRunControls(true);
    // Program lost the focus when it was disabled: the keyboard user gets it back.
    dialog->SetFocus(kProgramButton);
    notice.reset();
    if (outcome == ProgramOutcome::Success) {
        // The bar and the percentage show the whole run, painted, until the box is closed.
        dialog->UpdateWindow();
        ShowOutcome(outcome, details);
    }
    ShowProgress(0);
    ShowModuleNotice();
}

CPageProgram::OutcomeBox CPageProgram::DescribeOutcome(ProgramOutcome outcome,
                                                       const RunDetails& details) const {
    auto text = [](int id) { return controls::LoadResourceString(id); };
    const std::string& package = Frame() ? Frame()->m_packagePath : std::string();
    switch (outcome) {
        case ProgramOutcome::Success:
            // What the run's last line ("please reset target") asks of the person.
            return {text(kTextSuccessCaption),
                    text(kTextSuccessLoaded) + "\n\n" + PageText(kTextSwitchOffAndOn),
                    OutcomeDetails(details)};
        case ProgramOutcome::PackageUnavailable:
            return {text(kTextErrorCaption),
                    PackageBoxText(kTextFileUnavailable, details.packageProblem, package),
                    {}};
        case ProgramOutcome::PackageUnusable:
            return {text(kTextErrorCaption),
                    PackageBoxText(kTextFileUnusable, details.packageProblem, package),
                    {}};
        case ProgramOutcome::RunFailed:
            break;
    }
    return {text(kTextErrorCaption), FailureText(details), OutcomeDetails(details)};
}

void CPageProgram::ShowOutcome(ProgramOutcome outcome, const RunDetails& details) {
    OutcomeBox box = DescribeOutcome(outcome, details);
    controls::ShowMessageBox(dialog, box.text, box.caption, controls::BoxIcon::Exclamation,
                             box.details);
}

// Nobody waits at the window for a box when the program was asked to stop (a signal, the
// session's end): the outcome goes to whoever started it, and the wizard ends.
void CPageProgram::EndAfterStopRequest(ProgramOutcome outcome, const RunDetails& details) {
    OutcomeBox box = DescribeOutcome(outcome, details);
    // One line: the box's paragraphs run on, each line end a space.
    std::string line;
    for (char c : box.text + "\n" + box.details)
        if (c != '\n')
            line += c;
        else if (!line.empty() && line.back() != ' ')
            line += ' ';
    while (!line.empty() && line.back() == ' ') line.pop_back();
    controls::ReportStartupProblem(line);
    Frame()->EndAfterStopRequest(details.ending.interrupted);
}

// String 160, then the engine's own reason, what it means and what to do, what the run
// left the printer with and where the log is: all in the box itself, so that the user
// need not open Status.log or the details to know whether the printer can be used.
std::string CPageProgram::FailureText(const RunDetails& details) const {
    FailedRun run{details.lastError, m_params ? m_params->Params().portName : "", "",
                  details.ending};
    if (m_log.IsOpen()) run.logPath = m_logPlace.folder + kStatusLogName;
    FailureAccount account = AccountForFailedRun(run, &controls::LoadResourceString);
    return FailureParagraphs(controls::LoadResourceString(kTextTransferError), details.lastError,
                             account);
}

// What the box's text leaves out: that the log is not complete, or not in the program
// folder and why.
std::string CPageProgram::OutcomeDetails(const RunDetails& details) const {
    std::string text;
    auto add = [&text](const std::string& part) { text += (text.empty() ? "" : "\n\n") + part; };
    if (details.logIncomplete) add(kLogIncompleteText);
    std::string notice = LogFolderNotice(m_logPlace, kStatusLogName);
    if (!notice.empty()) add(notice);
    return text;
}

void CPageProgram::PageProgressCallback(int percent) {
    ShowProgress(percent);
    auto now = std::chrono::steady_clock::now();
    if (now - m_lastRepaint < kRepaintInterval) return;
    m_lastRepaint = now;
    // Paints only: the input block keeps every click and key from the wizard.
    controls::RepaintDuringRun();
}

void CPageProgram::ShowProgress(int percent) {
    // The engine reports every block; the controls change only with the percentage.
    if (percent == m_shownPercent) return;
    m_shownPercent = percent;
    dialog->ProgressSetPos(kProgressBar, percent);
    char text[16];
    std::snprintf(text, sizeof text, "%d %%", percent);
    dialog->SetItemText(kPercentText, text);
}

void CPageProgram::EnableRunControls(bool enable) {
    if (CMainDlg* frame = Frame(); frame && frame->dialog) {
        frame->dialog->EnableClose(enable);
        frame->dialog->EnableItem(CMainDlg::kBackButton, enable);
        frame->dialog->EnableItem(CMainDlg::kExitButton, enable);
    }
    dialog->EnableItem(kProgramButton, enable);
}
