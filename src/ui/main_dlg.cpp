#include "main_dlg.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPainter>
#include <QWindow>

#include "bitmap_button.h"
#include "program_folder.h"
#include "resource_module.h"
#include "texts.h"
#include "wizard_colours.h"

namespace {
constexpr int kLogoBitmap = 142;
constexpr int kIcon = 154;
constexpr int kLogoLeft = 5;
constexpr int kLogoBottomGap = 10;
}  // namespace

CMainDlg::CMainDlg(QWidget* parent)
    : CTemplateDialog(102),
      m_programFolder(QString::fromStdString(ProgramFolder())),
      m_hIcon(ResourceModule::Current().Icon(kIcon)),
      m_pParentWnd(parent) {}

int CMainDlg::DoModal() {
    if (!Create(m_pParentWnd)) return -1;
    return exec();
}

bool CMainDlg::OnInitDialog() {
    m_nextButton = Item<CBitmapButton>(1001);
    m_backButton = Item<CBitmapButton>(1002);
    m_exitButton = Item<CBitmapButton>(1000);
    // Next is the default button, so the confirm key acts as Next.
    if (m_nextButton) m_nextButton->setDefault(true);
    setWindowIcon(m_hIcon);
    m_brush = QBrush(kWizardGrey);
    setWindowTitle(ResourceModule::Current().String(kTextWindowCaption));
    LoadButtonFaces();
    OnCtlColor();
    CreatePage(m_portPage);
    CreatePage(m_filePage);
    CreatePage(m_programPage);
    ShowPage(0, &m_portPage);
    if (m_nextButton) m_nextButton->setFocus();
    return true;
}

void CMainDlg::LoadButtonFaces() {
    for (CBitmapButton* button : {m_backButton, m_nextButton, m_exitButton})
        if (button) button->AutoLoad();
    if (m_backButton)
        connect(m_backButton, &QPushButton::clicked, this, &CMainDlg::OnClickedBackButton);
    if (m_nextButton)
        connect(m_nextButton, &QPushButton::clicked, this, &CMainDlg::OnClickedNextButton);
    if (m_exitButton)
        connect(m_exitButton, &QPushButton::clicked, this, &CMainDlg::OnClickedExitButton);
}

void CMainDlg::CreatePage(CTemplateDialog& page) {
    if (!page.Create(this)) return;
    // Pages cover the frame but for the strip with the buttons, above the frame's controls.
    page.move(0, 0);
    page.raise();
}

void CMainDlg::ShowPage(int index, CTemplateDialog* page) {
    QWidget* previous = m_pCurrentPage;
    // The new page appears before the old one goes, so the frame never shows a gap.
    // A page whose template the resource module lacks has no window to show.
    if (page->IsCreated()) page->show();
    m_pageIndex = index;
    m_pCurrentPage = page;
    if (m_backButton) m_backButton->setEnabled(index >= 1);
    if (m_nextButton) m_nextButton->setEnabled(index < 2);
    if (previous && previous != page) previous->hide();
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

void CMainDlg::EnableClose(bool enable) {
    m_closeEnabled = enable;
    // Through the platform window: changing the widget's flags would hide and re-create it.
    if (QWindow* window = windowHandle()) window->setFlag(Qt::WindowCloseButtonHint, enable);
}

void CMainDlg::closeEvent(QCloseEvent* event) {
    if (!m_closeEnabled) {
        event->ignore();
        return;
    }
    CTemplateDialog::closeEvent(event);
}

void CMainDlg::OnCtlColor() {
    QPalette frame = palette();
    frame.setBrush(QPalette::Window, m_brush);
    setPalette(frame);
    setAutoFillBackground(true);
    // The banner is drawn on the frame's grey in the default text colour.
    if (auto* banner = Item<QLabel>(1018)) banner->setAutoFillBackground(false);
}

void CMainDlg::paintEvent(QPaintEvent* event) {
    // Loaded on every paint so that a missing logo simply leaves the corner empty.
    QImage logo = ResourceModule::Current().Bitmap(kLogoBitmap);
    if (!logo.isNull()) {
        QPainter painter(this);
        painter.drawImage(kLogoLeft, height() - logo.height() - kLogoBottomGap, logo);
    }
    CTemplateDialog::paintEvent(event);
}
