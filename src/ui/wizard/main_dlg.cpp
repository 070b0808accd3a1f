#include "main_dlg.h"

#include <algorithm>
#include <cctype>

#include "program_folder.h"
#include "texts.h"
#include "wizard_colours.h"

namespace {
constexpr int kFrameTemplate = 102;
constexpr int kLogoBitmap = 142;
constexpr int kIcon = 154;
constexpr int kLogoLeft = 5;
constexpr int kLogoBottomGap = 10;
constexpr int kBanner = 1018;

bool IsVersionNumber(const std::string& word) {
    return !word.empty() && word.find_first_not_of("0123456789.") == std::string::npos &&
           std::isdigit(static_cast<unsigned char>(word.front()));
}

}  // namespace

std::string CMainDlg::WithProgramVersion(const std::string& banner) {
    // The templates (and translations of them) end the banner's first line with a fixed
    // version; the program's own one replaces it.
    size_t lineEnd = std::min(banner.find_first_of("\r\n"), banner.size());
    size_t wordStart = banner.find_last_of(' ', lineEnd == 0 ? 0 : lineEnd - 1);
    wordStart = wordStart == std::string::npos ? 0 : wordStart + 1;
    if (!IsVersionNumber(banner.substr(wordStart, lineEnd - wordStart))) return banner;
    return banner.substr(0, wordStart) + VELDRANE_VERSION + banner.substr(lineEnd);
}

CMainDlg::CMainDlg() : m_programFolder(ProgramFolder()), m_hIcon(kIcon) {}

CMainDlg::~CMainDlg() = default;

bool CMainDlg::Create() {
    m_window = controls::Dialog::Create(kFrameTemplate, nullptr, *this);
    return m_window != nullptr;
}

int CMainDlg::DoModal() {
    if (!Create()) return -1;
    return m_window->RunModal();
}

bool CMainDlg::OnInitDialog() {
    // Next is the default button, so the confirm key acts as Next.
    dialog->SetDefaultButton(kNextButton);
    dialog->SetIcon(m_hIcon);
    m_brush = kWizardGrey;
    dialog->SetCaption(controls::LoadResourceString(kTextWindowCaption));
    if (dialog->HasItem(kBanner))
        dialog->SetItemText(kBanner, WithProgramVersion(dialog->ItemText(kBanner)));
    for (int button : {kBackButton, kNextButton, kExitButton}) dialog->LoadButtonFaces(button);
    CreatePage(m_portPage);
    CreatePage(m_filePage);
    CreatePage(m_programPage);
    ShowPage(0, &m_portPage);
    // Opens on the screen's middle (the run's notice is centred too, and must not cover
    // the percentage), with the focus on Next: false keeps it there.
    dialog->CentreOnWorkArea();
    dialog->SetFocus(kNextButton);
    return false;
}

void CMainDlg::CreatePage(CWizardPage& page) {
    if (!page.Create(*this)) return;
    // Pages cover the frame but for the strip with the buttons, above the frame's controls.
    page.dialog->MoveToTopLeft();
}

void CMainDlg::ShowPage(int index, CWizardPage* page) {
    CWizardPage* previous = m_pCurrentPage;
    // The new page appears before the old one goes, so the frame never shows a gap.
    // A page whose template the resource module lacks has no window to show.
    if (page->dialog) page->dialog->Show(true);
    m_pageIndex = index;
    m_pCurrentPage = page;
    dialog->EnableItem(kBackButton, index >= 1);
    dialog->EnableItem(kNextButton, index < 2);
    // A button the new page disables cannot keep the focus: it goes to the control the
    // keyboard user is likely to want next.
    if (index == 0) dialog->SetFocus(kNextButton);
    if (index == 2 && page->dialog) page->dialog->SetFocus(CPageProgram::kProgramButton);
    if (previous && previous != page && previous->dialog) previous->dialog->Show(false);
    if (!page->dialog) return;
    page->dialog->UpdateWindow();
    page->OnPageShown();
}

void CMainDlg::OnCommand(int id, controls::Notification what, controls::TreeItem, bool) {
    if (what != controls::Notification::Clicked) return;
    if (id == kNextButton) OnClickedNextButton();
    if (id == kBackButton) OnClickedBackButton();
    if (id == kExitButton) OnClickedExitButton();
}

void CMainDlg::OnClickedNextButton() {
    switch (m_pageIndex) {
        case 0:
            if (!m_portPage.ValidateSelection()) return;
            m_filePage.m_resetOnShow = 1;
            ShowPage(1, &m_filePage);
            break;
        case 1:
            if (!m_filePage.ValidateSelection()) return;
            ShowPage(2, &m_programPage);
            break;
        default:
            break;
    }
}

void CMainDlg::OnClickedBackButton() {
    switch (m_pageIndex) {
        case 1:
            ShowPage(0, &m_portPage);
            break;
        case 2:
            m_filePage.m_resetOnShow = 0;
            ShowPage(1, &m_filePage);
            break;
        default:
            break;
    }
}

void CMainDlg::OnClickedExitButton() {
    OnOK();
}

void CMainDlg::EndAfterStopRequest(bool interrupted) {
    m_runInterrupted = interrupted;
    if (dialog) dialog->EndDialog(kEndedByStopRequest);
}

std::optional<controls::CtlColours> CMainDlg::OnCtlColor(controls::CtlKind kind) {
    switch (kind) {
        case controls::CtlKind::Dialog:
            return controls::CtlColours{m_brush, std::nullopt, false};
        case controls::CtlKind::Static:
            // The banner is drawn on the frame's grey in the default text colour.
            return controls::CtlColours{m_brush, std::nullopt, true};
        default:
            return std::nullopt;
    }
}

void CMainDlg::OnPaint(controls::Canvas& canvas) {
    // Looked up on every paint so that a missing logo simply leaves the corner empty.
    std::optional<controls::Size> logo = canvas.BitmapSize(kLogoBitmap);
    if (!logo) return;
    canvas.DrawBitmap(kLogoBitmap, kLogoLeft,
                      canvas.ClientSize().height - logo->height - kLogoBottomGap);
}
