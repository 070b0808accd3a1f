// The real wizard window on an X server: xdotool moves the pointer and clicks Next.
#include <QProcess>
#include <QTest>

#include "bitmap_button.h"
#include "fonts.h"
#include "main_dlg.h"
#include "test_machine.h"

class SmokeTest : public QObject {
    Q_OBJECT
  private slots:
    void clickNextWithXdotool() {
        InstallFontSubstitutions();
        CMainDlg dlg;
        // The port page needs a port to accept Next, whatever this machine has.
        dlg.m_portPage.m_discoverPorts = OneBridgePort;
        QVERIFY(dlg.Create());
        DialogWidget(dlg)->open();
        QVERIFY(QTest::qWaitForWindowExposed(DialogWidget(dlg), 10000));
        QPoint centre = NextButton(dlg)->mapToGlobal(NextButton(dlg)->rect().center());
        QProcess xdotool;
        xdotool.start("xdotool", {"mousemove", "--sync", QString::number(centre.x()),
                                  QString::number(centre.y()), "click", "1"});
        QVERIFY(xdotool.waitForFinished(10000));
        QCOMPARE(xdotool.exitCode(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(dlg.m_pageIndex, 1, 10000);
        QVERIFY(DialogWidget(dlg.m_filePage)->isVisible());
        QVERIFY(!DialogWidget(dlg.m_portPage)->isVisible());
    }
};

QTEST_MAIN(SmokeTest)
#include "smoke_test.moc"
