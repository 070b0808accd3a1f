#include "page_printer_port.h"

#include <QLabel>
#include <QListWidget>
#include <QMessageBox>

#include "fonts.h"
#include "main_dlg.h"
#include "resource_module.h"
#include "sorted_list_item.h"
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
    if (m_portList) {
        m_portList->setFont(FixedPitchFont());
        FillPortList();
    }
    return true;
}

// Runs once, while the window is created: showing the page again never rediscovers.
void CPagePrinterPort::FillPortList() {
    ShownPorts shown = m_discoverPorts();
    m_pPorts = std::make_unique<QStringList>();
    for (const std::string& port : shown.ports) m_pPorts->append(QString::fromStdString(port));
    CSortedListItem* preselected = nullptr;
    for (size_t i = 0; i < shown.entries.size(); ++i) {
        auto* item = new CSortedListItem(QString::fromStdString(shown.entries[i].text));
        // The list sorts its items; the port's position keeps the link to its name.
        item->setData(Qt::UserRole, shown.entries[i].portIndex);
        m_portList->addItem(item);
        if (static_cast<int>(i) == shown.selected) preselected = item;
    }
    if (preselected) m_portList->setCurrentItem(preselected);
}

bool CPagePrinterPort::ValidateSelection() {
    // A resource module without this page's template leaves the page out; the wizard
    // passes it like any missing page, and a run without a port fails when it opens one.
    if (!m_portList) return true;
    QListWidgetItem* item = m_portList->currentItem();
    bool valid = false;
    int index = item && item->isSelected() ? item->data(Qt::UserRole).toInt(&valid) : -1;
    if (valid && m_pPorts && index >= 0 && index < m_pPorts->size()) {
        if (Frame()) Frame()->m_portName = m_pPorts->at(index);
        return true;
    }
    QMessageBox box(QMessageBox::Critical, ResourceModule::Current().String(kTextWindowCaption),
                    QString::fromLatin1(kTextInvalidArgument), QMessageBox::Ok, this);
    box.exec();
    return false;
}
