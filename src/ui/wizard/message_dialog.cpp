/*
 * Creates the notice centred and visible on construction, then repaints it on request.
 */
#include "message_dialog.h"

namespace {
constexpr int kNoticeTemplate = 103;
}  // namespace

CMessageDialog::CMessageDialog(controls::Dialog* owner)
    : m_window(controls::Dialog::Create(kNoticeTemplate, owner, *this)) {
    // When creation fails m_window stays null, and UpdateWindow then does nothing.
    if (!m_window) return;
    m_window->CentreOnWorkArea();
    m_window->Show(true);
}

CMessageDialog::~CMessageDialog() = default;

void CMessageDialog::UpdateWindow() {
    if (m_window) m_window->UpdateWindow();
}
