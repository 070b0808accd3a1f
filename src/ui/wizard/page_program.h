// Page 2: the chosen package's texts, the Program button and the run's progress.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "log_folder.h"
#include "program_run.h"
#include "wizard_page.h"

class CPageProgram : public CWizardPage {
  public:
    static constexpr int kProgramButton = 1014;
    static constexpr int kProgressBar = 1015;
    static constexpr int kPercentText = 1016;
    static constexpr int kModuleNotice = 1017;

    CPageProgram();
    ~CPageProgram() override;

    // The run controls together: the window's close, Back, Exit and Program.
    void EnableRunControls(bool enable);
    // One complete programming run; returns when the run and its message box are over.
    void OnClickedProgramButton();

    std::unique_ptr<controls::Font> m_pFont;
    std::unique_ptr<FixedProgramParams> m_params;
    StatusLog m_log;
    LogFolder m_logPlace;  // where Status.log went: the program folder unless it is read-only

    bool OnInitDialog() override;
    void OnShowWindow(bool show) override;
    void OnCommand(int id, controls::Notification what, controls::TreeItem item,
                   bool expanded) override;

  private:
    void SetPageTexts();
    // Says before Program is pressed that the printer maker's module files are missing.
    void ShowModuleNotice();
    std::string SignatureNote() const;
    void PageProgressCallback(int percent);
    void ShowProgress(int percent);
    struct OutcomeBox {
        std::string caption, text, details;
    };
    OutcomeBox DescribeOutcome(ProgramOutcome outcome, const RunDetails& details) const;
    void ShowOutcome(ProgramOutcome outcome, const RunDetails& details);
    std::string FailureText(const RunDetails& details) const;
    void EndAfterStopRequest(ProgramOutcome outcome, const RunDetails& details);
    std::string OutcomeDetails(const RunDetails& details) const;

    // Paints during a run are spaced out so that they cost the run next to nothing.
    std::chrono::steady_clock::time_point m_lastRepaint;
    int m_shownPercent = -1;
};
