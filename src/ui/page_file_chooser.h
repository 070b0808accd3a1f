// Page 1: the drive, folder and package browser.
#pragma once

#include <QFont>
#include <QString>
#include <memory>

#include "wizard_page.h"

class CPageFileChooser : public CWizardPage {
    Q_OBJECT
  public:
    CPageFileChooser();

    // True lets the frame move on; the frame's m_packagePath then holds the chosen package.
    bool ValidateSelection();

    std::unique_ptr<QFont> m_pFont;
    QString m_initialFolder;
    int m_lastDrive = -1;
    // Non-zero: the next showing rebuilds drives and tree. Written only by the frame.
    int m_resetOnShow = 1;

  protected:
    bool OnInitDialog() override;

  private:
    void SetPageTexts();
};
