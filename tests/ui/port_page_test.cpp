// The port page: its list, the pre-selection, the link from shown items to port names.
#include <QAbstractButton>
#include <QFontInfo>
#include <QLabel>
#include <QListWidget>
#include <QTest>

#include "bitmap_button.h"
#include "fonts.h"
#include "main_dlg.h"
#include "message_boxes.h"
#include "resource_module.h"
#include "test_machine.h"
#include "ui_test_support.h"

// QTest stores table values in QVariant, so a ShownPorts column needs this declaration, at global
// scope and before the first addColumn or QFETCH that uses the type.
Q_DECLARE_METATYPE(ShownPorts)

namespace {

// The order differs from the sorted order on the page, so a mix-up of list row and port index
// shows up. "/dev/ttyUSB1" is also a prefix of "/dev/ttyUSB10".
const std::vector<std::string> kPorts = {"/dev/ttyUSB10", "/dev/ttyS4", "/dev/ttyUSB1",
                                         "/dev/usb/lp0", "/dev/ttyACM0"};
const std::vector<PrinterRecord> kPrinters = {{"Corvane VELDRANE 2", "/dev/ttyS4"},
                                              {"Office laser", "/dev/usb/lp0"}};

}  // namespace

// QTest runs the private slots as tests, initTestCase before the others. Each test opens a wizard
// of its own on ports built from the constants above, so a selection or page change in one test
// does not reach the next.
class PortPageTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() {
        InstallFontSubstitutions();
        // The tests compare whole English sentences, so the built-in texts have to be in use
        // whatever the locale.
        ResourceModule::Current().UseBuiltIn();
    }

    // Feeds preselection(), which QTest runs once per row. Each row pairs a set of ports with the
    // device path that Next should store when nobody touches the list.
    void preselection_data() {
        QTest::addColumn<ShownPorts>("ports");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("the bridge's port wins over a printer's name")
            << ShownPortsOf(kPorts, kPrinters, {BridgePort::kFound, "/dev/ttyUSB1"})
            << "/dev/ttyUSB1";
        QTest::newRow("no bridge: the port of a VELDRANE printer")
            << ShownPortsOf(kPorts, kPrinters, {}) << "/dev/ttyS4";
        // Without regard to case the names sort ttyACM0, ttyS4, ttyUSB1, ttyUSB10, usb/lp0, so the
        // first shown is the last entry of kPorts.
        QTest::newRow("no bridge, no printer: the first in shown order")
            << ShownPortsOf(kPorts, {}, {}) << "/dev/ttyACM0";
        // "/dev/ttyUSB7" is not in kPorts. The expected port is the first one shown, not the
        // VELDRANE printer's "/dev/ttyS4": a bridge that was found rules out the choice by printer
        // name even when its port is not listed.
        QTest::newRow("bridge without a listed port: the first in shown order")
            << ShownPortsOf(kPorts, kPrinters, {BridgePort::kFound, "/dev/ttyUSB7"})
            << "/dev/ttyACM0";
        QTest::newRow("bridge without a port: no printer search")
            << ShownPortsOf(kPorts, kPrinters, {BridgePort::kNoPort, ""}) << "/dev/ttyS4";
    }

    // Next stores the device path of the selected item, never its shown text.
    void preselection() {
        QFETCH(ShownPorts, ports);
        auto dlg = OpenWizardOn("/nowhere/", {}, ports);
        QVERIFY(dlg);
        auto* list = ControlWidget<QListWidget>(dlg->m_portPage, CPagePrinterPort::kPortList);
        QCOMPARE(list->count(), static_cast<int>(kPorts.size()));
        // Exactly one item is selected before any click, so Next can go on at once.
        QCOMPARE(list->selectedItems().size(), 1);
        MessageBoxAnswerer answers;  // the file page may find nothing to show
        dlg->OnClickedNextButton();
        QCOMPARE(dlg->m_pageIndex, 1);
        QTEST(QString::fromStdString(dlg->m_portName), "chosen");
    }

    // The list is sorted for display, so a row number says nothing about the place in m_pPorts.
    // Each item carries its index into that vector as Qt::UserRole data, and the test follows this
    // link for each row through to m_portName.
    void shownOrderAndItemData() {
        auto dlg = OpenWizardOn("/nowhere/", {}, ShownPortsOf(kPorts, kPrinters, {}));
        auto* list = ControlWidget<QListWidget>(dlg->m_portPage, CPagePrinterPort::kPortList);
        QStringList shown;
        for (int row = 0; row < list->count(); ++row) shown << list->item(row)->text();
        // Sorted by text without regard to case; the printer column lines up.
        QCOMPARE(shown,
                 QStringList({"/dev/ttyACM0", "/dev/ttyS4    Corvane VELDRANE 2", "/dev/ttyUSB1",
                              "/dev/ttyUSB10", "/dev/usb/lp0  Office laser"}));
        // The printer column is lined up with spaces, which works only if all characters are
        // equally wide. The longest name has 13 characters and the printer starts after 14:
        // "/dev/ttyS4" is 10 plus 4 spaces, "/dev/usb/lp0" is 12 plus 2. QFontInfo reports the
        // font really in use, not the one asked for.
        QVERIFY(QFontInfo(list->font()).fixedPitch());
        const std::vector<std::string>& names = *dlg->m_portPage.m_pPorts;
        QCOMPARE(names.size(), kPorts.size());
        MessageBoxAnswerer answers;
        for (int row = 0; row < list->count(); ++row) {
            int index = list->item(row)->data(Qt::UserRole).toInt();
            QVERIFY(shown[row].startsWith(QString::fromStdString(names[index])));
            // On the first pass the wizard is still on the port page; on later passes this returns
            // from the file page that the previous Next opened.
            dlg->OnClickedBackButton();
            list->setCurrentRow(row);
            dlg->OnClickedNextButton();
            QCOMPARE(dlg->m_portName, names[index]);
        }
    }

    // No printer found: the page says so and what to do, Next refuses in words, and the
    // person looks again once the printer is plugged in, without restarting.
    void noPortFoundThenLookAgain() {
        // The counter and the ports are declared before the dialog because the lookup function
        // captures them by reference and must not outlive them.
        int discoveries = 0;
        ShownPorts found = ShownPortsOf(kPorts, kPrinters, {BridgePort::kFound, "/dev/ttyUSB1"});
        auto dlg = std::make_unique<CMainDlg>();
        // Set before Create(), which already runs the first lookup. That one finds no ports
        // although printers are known; later ones return the full set.
        dlg->m_portPage.m_discoverPorts = [&] {
            return ++discoveries == 1 ? ShownPortsOf({}, kPrinters, {}) : found;
        };
        dlg->m_filePage.m_listDrives = [] { return std::vector<DriveEntry>(); };
        QVERIFY(dlg->Create());
        DialogWidget(*dlg)->open();
        auto* list = ControlWidget<QListWidget>(dlg->m_portPage, CPagePrinterPort::kPortList);
        auto* notice = ControlWidget<QLabel>(dlg->m_portPage, CPagePrinterPort::kNoticeText);
        QCOMPARE(list->count(), 0);
        QCOMPARE(notice->text(),
                 QString("No printer port was found. Connect the printer's USB cable, "
                         "switch the printer on, then press Look again."));
        // Shown whole.
        QVERIFY(notice->isVisible());
        // The height the wrapped text needs at the label's present width must fit the label, or
        // its last lines would be cut off.
        QVERIFY(notice->heightForWidth(notice->width()) <= notice->height());
        SaveScreenshot(DialogWidget(*dlg), "port_page_empty");
        MessageBoxAnswerer answers;
        dlg->OnClickedNextButton();
        // The box is modal, so by the time Next returns it has been answered and recorded.
        QCOMPARE(answers.boxes.size(), 1);
        QVERIFY(
            answers.boxes[0].text.startsWith("No port is selected.\n\nSelect the printer's port"));
        QCOMPARE(answers.boxes[0].caption, QString("Error"));
        QCOMPARE(answers.boxes[0].icon, QMessageBox::Warning);
        // A refused Next changes nothing: the wizard stays on the port page and no port name is
        // stored.
        QCOMPARE(dlg->m_pageIndex, 0);
        QVERIFY(dlg->m_portName.empty());

        auto* lookAgain =
            ControlWidget<QAbstractButton>(dlg->m_portPage, CPagePrinterPort::kLookAgainButton);
        QCOMPARE(lookAgain->text(), QString("Look again"));
        QTest::mouseClick(lookAgain, Qt::LeftButton);
        // One lookup came from Create() and one from the button; the refused Next did not start
        // another.
        QCOMPARE(discoveries, 2);
        QCOMPARE(list->count(), static_cast<int>(kPorts.size()));
        // The new lookup also repeats the pre-selection, here the bridge's port, and the notice is
        // emptied.
        QCOMPARE(list->selectedItems().value(0)->text(), QString("/dev/ttyUSB1"));
        QCOMPARE(notice->text(), QString());
        dlg->OnClickedNextButton();
        QCOMPARE(dlg->m_portName, std::string("/dev/ttyUSB1"));
        // Looking again never doubles the list.
        dlg->OnClickedBackButton();
        QTest::mouseClick(lookAgain, Qt::LeftButton);
        QCOMPARE(list->count(), static_cast<int>(kPorts.size()));
    }

    // Without the bridge lookup a port is still pre-selected, and the page says it is a guess.
    void bridgeNotLookedFor() {
        auto dlg = OpenWizardOn("/nowhere/", {},
                                ShownPortsOf(kPorts, kPrinters, {BridgePort::kNotLookedFor, ""}));
        auto* list = ControlWidget<QListWidget>(dlg->m_portPage, CPagePrinterPort::kPortList);
        // The VELDRANE printer's port is chosen by name, as when no bridge is found. The
        // comparison is with the item's shown text, so it includes the padding and the printer's
        // name.
        QCOMPARE(list->selectedItems().value(0)->text(),
                 QString("/dev/ttyS4    Corvane VELDRANE 2"));
        QCOMPARE(ControlWidget<QLabel>(dlg->m_portPage, CPagePrinterPort::kNoticeText)->text(),
                 QString("The printer's USB bridge could not be looked for (its library is "
                         "missing): check that the selected port is the printer's."));
        SaveScreenshot(DialogWidget(*dlg), "port_page_bridge_not_looked_for");
    }

    // Ctrl+click and Ctrl+Space on the selected item leave it selected, so Next goes on.
    void selectionCannotBeEmptied() {
        auto dlg = OpenWizardOn("/nowhere/", {}, ShownPortsOf(kPorts, kPrinters, {}));
        auto* list = ControlWidget<QListWidget>(dlg->m_portPage, CPagePrinterPort::kPortList);
        DialogWidget(*dlg)->show();
        // The simulated clicks need item positions from a window that is really on screen and laid
        // out.
        QVERIFY(QTest::qWaitForWindowExposed(DialogWidget(*dlg)));
        QListWidgetItem* selected = list->selectedItems().value(0);
        QVERIFY(selected);
        QPoint at = list->visualItemRect(selected).center();
        // In Qt's usual single selection, Ctrl+click on the selected item clears it, which would
        // leave Next without a port. The click goes to the viewport because visualItemRect() gives
        // viewport coordinates.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, at);
        QCOMPARE(list->selectedItems(), QList<QListWidgetItem*>{selected});
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Space, Qt::ControlModifier);
        QCOMPARE(list->selectedItems(), QList<QListWidgetItem*>{selected});
        // Another item is still chosen by a Ctrl+click.
        QListWidgetItem* other = list->item(list->row(selected) == 0 ? 1 : 0);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier,
                          list->visualItemRect(other).center());
        // The selection moves instead of growing: "/dev/ttyS4" in row 1 was selected, so the other
        // item is row 0, and it alone remains.
        QCOMPARE(list->selectedItems(), QList<QListWidgetItem*>{other});
        MessageBoxAnswerer answers;
        dlg->OnClickedNextButton();
        QCOMPARE(dlg->m_pageIndex, 1);
    }

    // Ports are looked up once, in Create(), and moving between the pages neither repeats the
    // lookup nor resets the person's choice.
    void backAndNextKeepTheList() {
        int discoveries = 0;
        auto dlg = std::make_unique<CMainDlg>();
        dlg->m_portPage.m_discoverPorts = [&discoveries] {
            ++discoveries;
            return ShownPortsOf(kPorts, kPrinters, {});
        };
        dlg->m_filePage.m_listDrives = [] { return std::vector<DriveEntry>(); };
        QVERIFY(dlg->Create());
        QCOMPARE(discoveries, 1);  // before the frame is ever shown
        DialogWidget(*dlg)->open();
        auto* list = ControlWidget<QListWidget>(dlg->m_portPage, CPagePrinterPort::kPortList);
        // Row 3 is neither the pre-selected row 1 nor the same port as kPorts[3]: sorted, it is
        // "/dev/ttyUSB10", while kPorts[3] is "/dev/usb/lp0". A reset selection or a row taken for
        // an index would therefore fail below.
        list->setCurrentRow(3);
        MessageBoxAnswerer answers;
        dlg->OnClickedNextButton();
        dlg->OnClickedBackButton();
        QCOMPARE(discoveries, 1);
        QCOMPARE(list->count(), static_cast<int>(kPorts.size()));
        QCOMPARE(list->currentRow(), 3);
        // The name stored by Next is still there after Back.
        QCOMPARE(dlg->m_portName, std::string("/dev/ttyUSB10"));
        SaveScreenshot(DialogWidget(*dlg), "port_page");
    }
};

// Supplies main() with the application object the widgets need. The class with Q_OBJECT is defined
// in a .cpp file, so the moc output has to be included after it.
QTEST_MAIN(PortPageTest)
#include "port_page_test.moc"
