/*
 * Sets up an invented machine for the wizard. ShownPortsOf runs the given ports and printers
 * through the program's own labelling, sorting and preselection, and OpenWizardOn gives the result
 * to the port page in place of discovery. WritePackage puts a firmware file on disk for the file
 * page.
 */
#include "test_machine.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

ShownPorts OneBridgePort() {
    return ShownPortsOf({"/dev/ttyUSB0"}, {}, {BridgePort::kFound, "/dev/ttyUSB0"});
}

ShownPorts ShownPortsOf(const std::vector<std::string>& ports,
                        const std::vector<PrinterRecord>& printers, const BridgePort& bridge) {
    ShownPorts shown;
    shown.ports = ports;
    shown.entries = SortAsShown(LabelPorts(ports, printers));
    shown.bridge = bridge;
    shown.selected = PreselectEntry(shown.entries, shown.ports, bridge);
    return shown;
}

std::unique_ptr<CMainDlg> OpenWizardOn(const QString& programFolder,
                                       const std::vector<DriveEntry>& drives,
                                       const ShownPorts& ports) {
    auto dlg = std::make_unique<CMainDlg>();
    dlg->m_programFolder = programFolder.toStdString();
    // Both callbacks hold copies, since the wizard outlives this call and the caller's arguments
    // may not.
    dlg->m_portPage.m_discoverPorts = [ports] { return ports; };
    dlg->m_filePage.m_listDrives = [drives] { return drives; };
    // Created only after the folder and callbacks are set, so the pages start with them.
    if (!dlg->Create()) return nullptr;
    DialogWidget(*dlg)->open();
    return dlg;
}

void WritePackage(const QString& path, const QString& revision) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return;
    if (revision.isEmpty()) {
        file.write("not a package\r\n");
        return;
    }
    file.write("<REVISION>\r\n" + revision.toUtf8() +
               "\r\n<END REVISION>\r\n<DEVICE SETUP>\r\nsetup\r\n<END DEVICE SETUP>\r\n<CODE>\r\n");
    file.write(QByteArray(64, '\x5A'));
}

CTemplateDialog* VisibleNotice() {
    // The wizard's frame has no parent, so the parent check keeps it from being returned.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* notice = qobject_cast<CTemplateDialog*>(w);
            notice && notice->isVisible() && notice->parentWidget())
            return notice;
    return nullptr;
}
