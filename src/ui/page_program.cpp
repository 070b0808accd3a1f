#include "page_program.h"

#include <QLabel>
#include <QProgressBar>

#include "bitmap_button.h"
#include "fonts.h"
#include "resource_module.h"
#include "texts.h"

CPageProgram::CPageProgram()
    : CWizardPage(153), m_pFont(std::make_unique<QFont>(PointFont("Arial", 110))) {}

bool CPageProgram::OnInitDialog() {
    CWizardPage::OnInitDialog();
    for (int id : {1004, 1012, 1013, 1016})
        if (QWidget* control = GetDlgItem(id)) control->setFont(*m_pFont);
    m_programButton = Item<CBitmapButton>(1014);
    if (m_programButton) {
        m_programButton->AutoLoad();
        connect(m_programButton, &QPushButton::clicked, this,
                &CPageProgram::OnClickedProgramButton);
    }
    SetPageTexts();
    m_progress = Item<QProgressBar>(1015);
    if (m_progress) m_progress->setValue(0);
    return true;
}

void CPageProgram::SetPageTexts() {
    if (auto* title = Item<QLabel>(1004))
        title->setText(ResourceModule::Current().String(kTextProgrammingTitle));
}

void CPageProgram::OnClickedProgramButton() {
    // The programming run arrives with the engine; until then the button does nothing.
}
