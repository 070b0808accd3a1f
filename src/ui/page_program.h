// Page 2: the chosen package's texts, the Program button and the run's progress.
#pragma once

#include <QFont>
#include <memory>

#include "wizard_page.h"

class CBitmapButton;
class QProgressBar;

class CPageProgram : public CWizardPage {
    Q_OBJECT
  public:
    CPageProgram();

    std::unique_ptr<QFont> m_pFont;
    QProgressBar* m_progress = nullptr;
    CBitmapButton* m_programButton = nullptr;

  protected:
    bool OnInitDialog() override;

  private:
    void SetPageTexts();
    void OnClickedProgramButton();
};
