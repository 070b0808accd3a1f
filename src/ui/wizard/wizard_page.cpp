/*
 * Gives a wizard page its window, colours and box texts. Create stores the frame before it builds
 * the window, because the page's OnInitDialog runs during that call and may already ask for the
 * frame.
 */
#include "wizard_page.h"

#include "main_dlg.h"
#include "package_check.h"
#include "texts.h"
#include "wizard_colours.h"

std::string PageText(int id) {
    std::string text = controls::LoadResourceString(id);
    return text.empty() ? BuiltInString(id) : text;
}

bool CWizardPage::Create(CMainDlg& frame) {
    m_frame = &frame;
    m_window = controls::Dialog::Create(m_templateId, frame.dialog, *this);
    return m_window != nullptr;
}

std::optional<controls::CtlColours> CWizardPage::OnCtlColor(controls::CtlKind kind) {
    controls::Rgb brush = m_frame ? m_frame->m_brush : kWizardGrey;
    switch (kind) {
        case controls::CtlKind::Dialog:
            return controls::CtlColours{brush, std::nullopt, false};
        case controls::CtlKind::Static:
            return controls::CtlColours{brush, kWizardNavy, false};
        default:
            return std::nullopt;
    }
}

std::string PackageBoxText(int textId, const std::string& problem, const std::string& path) {
    std::string text = controls::LoadResourceString(textId);
    // With no problem given, the resource text stands alone, without an empty paragraph or a stray
    // full stop.
    if (!problem.empty()) text += "\n\n" + PackageRefusalReason(path, problem) + ".";
    return text;
}
