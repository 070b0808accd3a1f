#include "page_file_chooser.h"

#include <QLabel>

#include "fonts.h"
#include "main_dlg.h"
#include "resource_module.h"
#include "texts.h"

CPageFileChooser::CPageFileChooser()
    : CWizardPage(151), m_pFont(std::make_unique<QFont>(PointFont("Arial", 110))) {}

bool CPageFileChooser::OnInitDialog() {
    CWizardPage::OnInitDialog();
    if (Frame()) m_initialFolder = Frame()->m_programFolder + QStringLiteral("Firmware Files");
    for (int id : {1004, 1005, 1008})
        if (QWidget* control = GetDlgItem(id)) control->setFont(*m_pFont);
    SetPageTexts();
    return true;
}

void CPageFileChooser::SetPageTexts() {
    const ResourceModule& module = ResourceModule::Current();
    if (auto* title = Item<QLabel>(1004)) title->setText(module.String(kTextProgrammingTitle));
    if (auto* subtitle = Item<QLabel>(1005)) subtitle->setText(module.String(kTextSelectFile));
}

bool CPageFileChooser::ValidateSelection() {
    // Browsing and package checks arrive later; until then every selection is accepted.
    return true;
}
