// The notice shown while a programming run lasts: modeless, centred, not closable.
#pragma once

#include "template_dialog.h"

class CMessageDialog : public CTemplateDialog {
    Q_OBJECT
  public:
    // Creates the notice from its template, owned by `parent`'s window, and shows it.
    explicit CMessageDialog(QWidget* parent);

    // The user cannot dismiss the notice: neither key nor Close does anything.
    void OnOK() override {}
    void OnCancel() override {}

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void CentreOnScreen();
};
