#include "page_printer_port.h"

#include "main_dlg.h"
#include "texts.h"

namespace {
constexpr int kPortPageTemplate = 152;
}  // namespace

CPagePrinterPort::CPagePrinterPort()
    : CWizardPage(kPortPageTemplate),
      m_pFont(std::make_unique<controls::Font>(controls::Font{"Arial", 110})) {}

bool CPagePrinterPort::OnInitDialog() {
    dialog->SetItemFont(kSelectLabel, *m_pFont);
    dialog->SetItemText(kSelectLabel, controls::LoadResourceString(kTextSelectPort));
    // The page's name for a screen reader: what the person does on it.
    dialog->SetCaption(controls::LoadResourceString(kTextSelectPort));
    if (dialog->HasItem(kPortList)) {
        dialog->SetItemFont(kPortList, controls::Font{{}, 80, true});
        FillPortList();
    }
    return true;
}

void CPagePrinterPort::OnCommand(int id, controls::Notification what, controls::TreeItem, bool) {
    if (id == kLookAgainButton && what == controls::Notification::Clicked)
        OnClickedLookAgainButton();
}

void CPagePrinterPort::OnClickedLookAgainButton() {
    if (!dialog->HasItem(kPortList)) return;
    controls::WaitCursor wait;
    FillPortList();
}

// Runs while the window is created and when the person asks to look again: showing the
// page again never rediscovers, so a chosen port stays chosen.
void CPagePrinterPort::FillPortList() {
    ShownPorts shown = m_discoverPorts();
    dialog->ListClear(kPortList);
    ShowNotice(shown);
    m_pPorts = std::make_unique<std::vector<std::string>>(shown.ports);
    // The list sorts its items; the port's position keeps the link to its name.
    for (const PortEntry& entry : shown.entries)
        dialog->ListAdd(kPortList, entry.text, entry.portIndex);
    if (shown.selected < 0) return;
    intptr_t preselected = shown.entries[static_cast<size_t>(shown.selected)].portIndex;
    for (int i = 0; i < dialog->ListCount(kPortList); ++i)
        if (dialog->ListData(kPortList, i) == preselected) dialog->ListSelect(kPortList, i);
}

// An empty list or a guessed port would otherwise look like a working page.
void CPagePrinterPort::ShowNotice(const ShownPorts& shown) {
    std::string notice;
    if (shown.entries.empty())
        notice = PageText(kTextNoPortFound);
    else if (shown.bridge.status == BridgePort::kNotLookedFor)
        notice = PageText(kTextBridgeNotLookedFor);
    dialog->SetItemText(kNoticeText, notice);
}

bool CPagePrinterPort::ValidateSelection() {
    // A resource module without this page's template leaves the page out; the wizard
    // passes it like any missing page, and a run without a port fails when it opens one.
    if (!dialog || !dialog->HasItem(kPortList)) return true;
    int selected = dialog->ListSelection(kPortList);
    intptr_t index = selected >= 0 ? dialog->ListData(kPortList, selected) : -1;
    if (m_pPorts && index >= 0 && index < static_cast<intptr_t>(m_pPorts->size())) {
        if (Frame()) Frame()->m_portName = (*m_pPorts)[static_cast<size_t>(index)];
        return true;
    }
    controls::ShowMessageBox(dialog, PageText(kTextNoPortSelected),
                             controls::LoadResourceString(kTextErrorCaption),
                             controls::BoxIcon::Exclamation);
    return false;
}
