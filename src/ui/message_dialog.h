// The notice shown while a programming run lasts: modeless, centred, not closable.
#pragma once

#include "template_dialog.h"

class CMessageDialog : public CTemplateDialog {
    Q_OBJECT
  public:
    // Creates the notice from its template, owned by `parent`'s window, and shows it.
    explicit CMessageDialog(QWidget* parent);

    // Paints the notice now, once the window system has put it on the screen (bounded wait).
    void UpdateWindow();

    // The user cannot dismiss the notice: neither key nor Close does anything.
    void OnOK() override {}
    void OnCancel() override {}

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    // Centres the window with its frame on the screen's work area.
    void CentreOnScreen();
    QMargins FrameMargins() const;
};
