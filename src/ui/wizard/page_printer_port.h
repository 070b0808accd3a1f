// Page 0: the printer picture and the list of ports to program through.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "port_selection.h"
#include "wizard_page.h"

class CPagePrinterPort : public CWizardPage {
  public:
    static constexpr int kPortList = 1010;
    static constexpr int kSelectLabel = 1009;
    static constexpr int kNoticeText = 1019;
    static constexpr int kLookAgainButton = 1020;

    CPagePrinterPort();

    // True lets the frame move on; the frame's m_portName then holds the chosen port.
    bool ValidateSelection();

    // Where the list comes from: the machine's discovery unless a test hands in its own.
    std::function<ShownPorts()> m_discoverPorts = DiscoverShownPorts;

    std::unique_ptr<controls::Font> m_pFont;
    std::unique_ptr<std::vector<std::string>> m_pPorts;

    // Discovers again: a printer plugged in or switched on after the start is found.
    void OnClickedLookAgainButton();

    bool OnInitDialog() override;
    void OnCommand(int id, controls::Notification what, controls::TreeItem item,
                   bool expanded) override;

  private:
    void FillPortList();
    void ShowNotice(const ShownPorts& shown);
};
