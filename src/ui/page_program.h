// Page 2: the chosen package's texts, the Program button and the run's progress.
#pragma once

#include <QElapsedTimer>
#include <QFont>
#include <memory>

#include "log_folder.h"
#include "program_run.h"
#include "wizard_page.h"

class CBitmapButton;
class QLabel;
class QProgressBar;

class CPageProgram : public CWizardPage {
    Q_OBJECT
  public:
    CPageProgram();
    ~CPageProgram() override;

    // The run controls together: the window's close, Back, Exit and Program.
    void EnableRunControls(bool enable);
    // One complete programming run; returns when the run and its message box are over.
    void OnClickedProgramButton();

    std::unique_ptr<QFont> m_pFont;
    QProgressBar* m_progress = nullptr;
    CBitmapButton* m_programButton = nullptr;
    std::unique_ptr<FixedProgramParams> m_params;
    StatusLog m_log;
    LogFolder m_logPlace;  // where Status.log went: the program folder unless it is read-only

  protected:
    bool OnInitDialog() override;
    void OnShowWindow(bool show) override;

  private:
    void SetPageTexts();
    void PageProgressCallback(int percent);
    void ShowProgress(int percent);
    void ShowOutcome(ProgramOutcome outcome, const RunDetails& details);
    QString OutcomeDetails(const RunDetails& details) const;

    QLabel* m_percentText = nullptr;
    // Paints during a run are spaced out so that they cost the run next to nothing.
    QElapsedTimer m_sinceRepaint;
};
