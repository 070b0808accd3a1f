// What the three wizard pages share: a child dialog of the frame that neither the confirm
// nor the cancel key closes, painted in the frame's grey with navy texts.
#pragma once

#include "template_dialog.h"

class CMainDlg;

class CWizardPage : public CTemplateDialog {
    Q_OBJECT
  public:
    using CTemplateDialog::CTemplateDialog;

    // Enter and Escape inside a page do nothing.
    void OnOK() override {}
    void OnCancel() override {}

  protected:
    bool OnInitDialog() override;
    // The frame this page lives in; null before the page is created.
    CMainDlg* Frame() const;
    // Gives the page and its controls the wizard's colours.
    void OnCtlColor();
};
