#include "page_printer_port.h"

#include <QLabel>
#include <QListWidget>

#include "fonts.h"
#include "resource_module.h"
#include "texts.h"

CPagePrinterPort::CPagePrinterPort()
    : CWizardPage(152), m_pFont(std::make_unique<QFont>(PointFont("Arial", 110))) {}

bool CPagePrinterPort::OnInitDialog() {
    CWizardPage::OnInitDialog();
    m_portList = Item<QListWidget>(1010);
    if (auto* label = Item<QLabel>(1009)) {
        label->setFont(*m_pFont);
        label->setText(ResourceModule::Current().String(kTextSelectPort));
    }
    if (m_portList) m_portList->setFont(FixedPitchFont());
    return true;
}

bool CPagePrinterPort::ValidateSelection() {
    // The port list arrives with port discovery; until then every selection is accepted.
    return true;
}
