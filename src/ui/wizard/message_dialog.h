// The notice shown while a programming run lasts: modeless, centred, not closable.
#pragma once

#include <memory>

#include "controls.h"

class CMessageDialog : public controls::DialogEvents {
  public:
    // Creates the notice from its template, owned by `owner`'s window, and shows it.
    explicit CMessageDialog(controls::Dialog* owner);
    ~CMessageDialog() override;

    // Paints the notice now, once the window system has put it on the screen.
    void UpdateWindow();

    // The user cannot dismiss the notice: neither key nor Close does anything.
    void OnOK() override {}
    void OnCancel() override {}
    bool OnClose() override { return false; }

  private:
    std::unique_ptr<controls::Dialog> m_window;
};
