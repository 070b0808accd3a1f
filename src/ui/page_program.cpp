#include "page_program.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QStringList>

#include "bitmap_button.h"
#include "fonts.h"
#include "main_dlg.h"
#include "message_dialog.h"
#include "port_diagnosis.h"
#include "resource_module.h"
#include "texts.h"

namespace {

// Often enough for the bar and the percentage to move smoothly, seldom enough to cost
// the run nothing measurable.
constexpr qint64 kRepaintIntervalMs = 100;

// Swallows the user's input while a run lasts: the window keeps painting, nothing reaches it.
class InputBlocker : public QObject {
  public:
    InputBlocker() { qApp->installEventFilter(this); }
    ~InputBlocker() override {
        // Input that came during the run is dropped, not delivered afterwards.
        QCoreApplication::processEvents();
        qApp->removeEventFilter(this);
    }

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        return event->isInputEvent() || event->type() == QEvent::Shortcut ||
               event->type() == QEvent::ShortcutOverride;
    }
};

class WaitCursor {
  public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

QString PackageText(const std::string& text) {
    return QString::fromLocal8Bit(text).replace(QLatin1String("\r\n"), QLatin1String("\n"));
}

void ShowBox(QWidget* parent, int captionId, int textId, const QString& details) {
    const ResourceModule& module = ResourceModule::Current();
    QMessageBox box(QMessageBox::Warning, module.String(captionId), module.String(textId),
                    QMessageBox::Ok, parent);
    if (!details.isEmpty()) box.setDetailedText(details);
    box.exec();
}

}  // namespace

CPageProgram::CPageProgram()
    : CWizardPage(153), m_pFont(std::make_unique<QFont>(PointFont("Arial", 110))) {}

CPageProgram::~CPageProgram() {
    m_log.Close();
    ClearFirmwarePackage();
}

bool CPageProgram::OnInitDialog() {
    CWizardPage::OnInitDialog();
    for (int id : {1004, 1012, 1013, 1016})
        if (QWidget* control = GetDlgItem(id)) control->setFont(*m_pFont);
    std::string folder = Frame() ? QFile::encodeName(Frame()->m_programFolder).toStdString() : "";
    // Not tested: when the log cannot be created, runs work as usual without it.
    m_logPlace = ChooseLogFolder(folder);
    m_log.Open(m_logPlace.folder, kStatusLogName);
    m_params = std::make_unique<FixedProgramParams>(folder);
    m_programButton = Item<CBitmapButton>(1014);
    if (m_programButton) {
        m_programButton->AutoLoad();
        connect(m_programButton, &QPushButton::clicked, this,
                &CPageProgram::OnClickedProgramButton);
    }
    SetPageTexts();
    m_progress = Item<QProgressBar>(1015);
    m_percentText = Item<QLabel>(1016);
    ShowProgress(0);
    return true;
}

void CPageProgram::SetPageTexts() {
    if (auto* title = Item<QLabel>(1004))
        title->setText(ResourceModule::Current().String(kTextProgrammingTitle));
}

void CPageProgram::OnShowWindow(bool show) {
    if (!show) return;
    WaitCursor wait;
    if (auto* revision = Item<QLabel>(1012)) revision->setText(PackageText(GetRevisionText()));
    if (auto* setup = Item<QPlainTextEdit>(1013))
        setup->setPlainText(PackageText(GetDeviceSetupText()));
    if (Frame() && m_params)
        m_params->SetPortName(QFile::encodeName(Frame()->m_portName).toStdString());
}

void CPageProgram::OnClickedProgramButton() {
    if (!m_params) return;
    EnableRunControls(false);
    auto notice = std::make_unique<CMessageDialog>(this);
    ProgramOutcome outcome;
    RunDetails details;
    {
        InputBlocker blocker;
        notice->UpdateWindow();
        WaitCursor wait;
        std::string package =
            Frame() ? QFile::encodeName(Frame()->m_packagePath).toStdString() : "";
        m_sinceRepaint.start();
        outcome = RunProgram(
            package, m_params->Params(), m_log,
            [this](int percent, int, int, const char*, uint8_t*) { PageProgressCallback(percent); },
            &details);
    }
    // Error boxes come while the notice is still up and the controls are still disabled.
    if (outcome != ProgramOutcome::Success) ShowOutcome(outcome, details);
    EnableRunControls(true);
    ShowProgress(0);
    notice.reset();
    if (outcome == ProgramOutcome::Success) ShowOutcome(outcome, details);
}

void CPageProgram::ShowOutcome(ProgramOutcome outcome, const RunDetails& details) {
    switch (outcome) {
        case ProgramOutcome::Success:
            ShowBox(this, kTextSuccessCaption, kTextSuccessLoaded, OutcomeDetails(details));
            break;
        case ProgramOutcome::PackageUnavailable:
            ShowBox(this, kTextErrorCaption, kTextFileUnavailable, {});
            break;
        case ProgramOutcome::PackageUnusable:
            ShowBox(this, kTextErrorCaption, kTextFileUnusable, {});
            break;
        case ProgramOutcome::RunFailed:
            ShowBox(this, kTextErrorCaption, kTextTransferError, OutcomeDetails(details));
            break;
    }
}

// The engine's own reason (with what a person can do about a port that would not
// open), so that the user need not open Status.log for it; then where the log is
// when it is not complete or not in the program folder.
QString CPageProgram::OutcomeDetails(const RunDetails& details) const {
    QStringList parts;
    if (!details.lastError.empty()) {
        QString why = QString::fromLocal8Bit(details.lastError);
        const std::string port = m_params ? m_params->Params().portName : "";
        if (IsPortOpenFailure(details.lastError, port))
            why += QLatin1Char('\n') + QString::fromLocal8Bit(DescribePortOpenFailure(port));
        parts << why;
    }
    if (details.logIncomplete) parts << QString::fromLatin1(kLogIncompleteText);
    std::string notice = LogFolderNotice(m_logPlace, kStatusLogName);
    if (!notice.empty()) parts << QString::fromLocal8Bit(notice);
    return parts.join(QLatin1String("\n\n"));
}

void CPageProgram::PageProgressCallback(int percent) {
    ShowProgress(percent);
    if (m_sinceRepaint.elapsed() < kRepaintIntervalMs) return;
    m_sinceRepaint.restart();
    // Paints only: the input blocker keeps every click and key from the wizard.
    QCoreApplication::processEvents();
}

void CPageProgram::ShowProgress(int percent) {
    if (m_progress) m_progress->setValue(percent);
    if (m_percentText) m_percentText->setText(QString::asprintf("%d %%", percent));
}

void CPageProgram::EnableRunControls(bool enable) {
    CMainDlg* frame = Frame();
    if (frame) {
        frame->EnableClose(enable);
        if (frame->m_backButton) frame->m_backButton->setEnabled(enable);
        if (frame->m_exitButton) frame->m_exitButton->setEnabled(enable);
    }
    if (m_programButton) m_programButton->setEnabled(enable);
}
