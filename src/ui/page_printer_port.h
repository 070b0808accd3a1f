// Page 0: the printer picture and the list of ports to program through.
#pragma once

#include <QFont>
#include <QStringList>
#include <functional>
#include <memory>

#include "port_selection.h"
#include "wizard_page.h"

class QListWidget;

class CPagePrinterPort : public CWizardPage {
    Q_OBJECT
  public:
    CPagePrinterPort();

    // True lets the frame move on; the frame's m_portName then holds the chosen port.
    bool ValidateSelection();

    // Where the list comes from: the machine's discovery unless a test hands in its own.
    std::function<ShownPorts()> m_discoverPorts = DiscoverShownPorts;

    QListWidget* m_portList = nullptr;
    std::unique_ptr<QFont> m_pFont;
    std::unique_ptr<QStringList> m_pPorts;

  protected:
    bool OnInitDialog() override;

  private:
    void FillPortList();
};
