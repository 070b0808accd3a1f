// A machine for wizard tests: the ports, the volumes and the program folder the pages see.
#pragma once

#include <QString>
#include <memory>
#include <vector>

#include "bitmap_button.h"
#include "dialog_widgets.h"
#include "drives.h"
#include "main_dlg.h"
#include "port_selection.h"

// One bridge port, pre-selected, with nothing else around it.
ShownPorts OneBridgePort();

// The shown list the discovery would make of these ports, printers and bridge.
ShownPorts ShownPortsOf(const std::vector<std::string>& ports,
                        const std::vector<PrinterRecord>& printers, const BridgePort& bridge);

// A wizard, created and open, on the given machine.
std::unique_ptr<CMainDlg> OpenWizardOn(const QString& programFolder,
                                       const std::vector<DriveEntry>& drives,
                                       const ShownPorts& ports = OneBridgePort());

// Writes a package with `revision` (an unusable file when it is empty).
void WritePackage(const QString& path, const QString& revision);

// The window of the frame or of a page.
inline QWidget* Window(const controls::DialogEvents& events) {
    return DialogWidget(events);
}

// The frame's buttons.
inline CBitmapButton* BackButton(const CMainDlg& dlg) {
    return ControlWidget<CBitmapButton>(dlg, CMainDlg::kBackButton);
}
inline CBitmapButton* NextButton(const CMainDlg& dlg) {
    return ControlWidget<CBitmapButton>(dlg, CMainDlg::kNextButton);
}
inline CBitmapButton* ExitButton(const CMainDlg& dlg) {
    return ControlWidget<CBitmapButton>(dlg, CMainDlg::kExitButton);
}

// The notice's window while one is up: the one template window with an owner.
CTemplateDialog* VisibleNotice();
