// The wizard frame: start state, navigation, the ways it ends, keys, logo, colours, faces.
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "bitmap_button.h"
#include "fonts.h"
#include "main_dlg.h"
#include "message_dialog.h"
#include "resource_module.h"
#include "test_machine.h"
#include "ui_test_support.h"
#include "wizard_colours.h"

namespace {

// A machine with one port and a volume whose program folder holds a package, so that
// Next is accepted on every page.
std::unique_ptr<CMainDlg> OpenWizard() {
    static QTemporaryDir volume;
    static bool prepared = false;
    if (!prepared) {
        WritePackage(volume.filePath("prog/Firmware Files/demo.vfp"), "Revision 1");
        prepared = true;
    }
    return OpenWizardOn(volume.filePath("prog/"), {{volume.path().toStdString(), DriveKind::Fixed}});
}

QRgb PixelAt(QWidget* w, QPoint p) {
    return w->grab().toImage().pixel(p);
}

}  // namespace

class WizardTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() {
        InstallFontSubstitutions();
        ResourceModule::Current().UseBuiltIn();
    }

    void startState() {
        auto dlg = OpenWizard();
        QVERIFY(dlg);
        QCOMPARE(dlg->m_pageIndex, 0);
        QCOMPARE(dlg->m_pCurrentPage, &dlg->m_portPage);
        QVERIFY(dlg->m_portPage.isVisible());
        QVERIFY(!dlg->m_filePage.isVisible());
        QVERIFY(!dlg->m_programPage.isVisible());
        QVERIFY(!dlg->m_backButton->isEnabled());
        QVERIFY(dlg->m_nextButton->isEnabled());
        QVERIFY(dlg->m_exitButton->isEnabled());
        QCOMPARE(dlg->windowTitle(), QString("Corvane VELDRANE Firmware Loader"));
        QVERIFY(!(dlg->windowFlags() & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(dlg->windowFlags() & Qt::WindowMaximizeButtonHint));
        // Pages sit at the top-left, full width, above the 30-unit strip of the frame.
        DialogUnits units(dlg->font());
        QCOMPARE(dlg->size(), units.ToPixels(QSize(429, 281)));
        for (QWidget* page :
             {static_cast<QWidget*>(&dlg->m_portPage), static_cast<QWidget*>(&dlg->m_filePage),
              static_cast<QWidget*>(&dlg->m_programPage)}) {
            QCOMPARE(page->parentWidget(), dlg.get());
            QCOMPARE(page->geometry(), QRect(QPoint(0, 0), units.ToPixels(QSize(429, 251))));
        }
        QCOMPARE(dlg->m_hIcon.availableSizes().size(), 16);
    }

    void navigation_data() {
        QTest::addColumn<QString>("clicks");  // N = Next, B = Back
        QTest::addColumn<int>("page");
        QTest::addColumn<bool>("backEnabled");
        QTest::addColumn<bool>("nextEnabled");
        QTest::addColumn<int>("resetOnShow");
        QTest::newRow("next") << "N" << 1 << true << true << 1;
        QTest::newRow("next next") << "NN" << 2 << true << false << 1;
        QTest::newRow("next on the last page") << "NNN" << 2 << true << false << 1;
        QTest::newRow("back from the last page keeps the file page")
            << "NNB" << 1 << true << true << 0;
        QTest::newRow("back to the first page") << "NB" << 0 << false << true << 1;
        QTest::newRow("back on the first page") << "B" << 0 << false << true << 1;
        QTest::newRow("forward again rebuilds") << "NNBBN" << 1 << true << true << 1;
    }

    void navigation() {
        QFETCH(QString, clicks);
        auto dlg = OpenWizard();
        for (QChar c : clicks) c == 'N' ? dlg->OnClickedNextButton() : dlg->OnClickedBackButton();
        QFETCH(int, page);
        QWidget* pages[] = {&dlg->m_portPage, &dlg->m_filePage, &dlg->m_programPage};
        QCOMPARE(dlg->m_pageIndex, page);
        QCOMPARE(dlg->m_pCurrentPage, pages[page]);
        for (int i = 0; i < 3; ++i) QCOMPARE(pages[i]->isVisible(), i == page);
        QTEST(dlg->m_backButton->isEnabled(), "backEnabled");
        QTEST(dlg->m_nextButton->isEnabled(), "nextEnabled");
        QTEST(dlg->m_filePage.m_resetOnShow, "resetOnShow");
    }

    void newPageShownBeforeOldHidden() {
        auto dlg = OpenWizard();
        bool bothVisible = false;
        struct Watch : QObject {
            CMainDlg* dlg;
            bool* seen;
            bool eventFilter(QObject*, QEvent* e) override {
                if (e->type() == QEvent::Show && dlg->m_portPage.isVisible()) *seen = true;
                return false;
            }
        } watch;
        watch.dlg = dlg.get();
        watch.seen = &bothVisible;
        dlg->m_filePage.installEventFilter(&watch);
        QTest::mouseClick(dlg->m_nextButton, Qt::LeftButton);
        QVERIFY(bothVisible);
        QVERIFY(!dlg->m_portPage.isVisible());
    }

    void endings_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("result");
        QTest::newRow("exit button") << "exit" << int(QDialog::Accepted);
        QTest::newRow("window close") << "close" << int(QDialog::Rejected);
        QTest::newRow("escape on the frame") << "escape" << int(QDialog::Rejected);
    }

    void endings() {
        QFETCH(QString, how);
        auto dlg = OpenWizard();
        QSignalSpy finished(dlg.get(), &QDialog::finished);
        if (how == "exit")
            QTest::mouseClick(dlg->m_exitButton, Qt::LeftButton);
        else if (how == "close")
            dlg->close();
        else
            QTest::keyClick(dlg->m_nextButton, Qt::Key_Escape);
        QCOMPARE(finished.size(), 1);
        QTEST(finished.at(0).at(0).toInt(), "result");
        QVERIFY(!dlg->isVisible());
    }

    void closeRefusedWhileDisabled() {
        auto dlg = OpenWizard();
        dlg->EnableClose(false);
        dlg->close();
        QVERIFY(dlg->isVisible());
        dlg->EnableClose(true);
        dlg->close();
        QVERIFY(!dlg->isVisible());
    }

    void enterOnTheFrameActsAsNext() {
        auto dlg = OpenWizard();
        QVERIFY(dlg->m_nextButton->isDefault());
        QTest::keyClick(dlg->m_nextButton, Qt::Key_Return);
        QCOMPARE(dlg->m_pageIndex, 1);
        // Enter with the focus on Back still means Next.
        QTest::keyClick(dlg->m_backButton, Qt::Key_Enter);
        QCOMPARE(dlg->m_pageIndex, 2);
    }

    void keysInsideAPageDoNothing() {
        auto dlg = OpenWizard();
        QWidget* list = dlg->m_portPage.GetDlgItem(1010);
        QVERIFY(list);
        QSignalSpy finished(dlg.get(), &QDialog::finished);
        for (auto key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) QTest::keyClick(list, key);
        QCOMPARE(dlg->m_pageIndex, 0);
        QVERIFY(dlg->m_portPage.isVisible());
        QVERIFY(dlg->isVisible());
        QCOMPARE(finished.size(), 0);
    }

    // The logo keeps its place in the corner whatever size the dialog font gives the frame.
    void logoPosition_data() {
        QTest::addColumn<QString>("systemFont");
        QTest::newRow("sans") << "Liberation Sans";
        QTest::newRow("mono") << "Liberation Mono";
    }

    void logoPosition() {
        QFETCH(QString, systemFont);
        QFont::removeSubstitutions("MS Shell Dlg");
        QFont::insertSubstitution("MS Shell Dlg", systemFont);
        auto dlg = OpenWizard();
        QFont::removeSubstitutions("MS Shell Dlg");
        InstallFontSubstitutions();
        QImage logo = ResourceModule::Current().Bitmap(142);
        QCOMPARE(logo.size(), QSize(151, 31));
        QImage shot = dlg->grab().toImage();
        QPoint expected(5, dlg->height() - 10 - 31);
        QVERIFY2(ContainsImageAt(shot, logo, expected), qPrintable(systemFont));
        static QSize firstSize;
        if (firstSize.isEmpty())
            firstSize = dlg->size();
        else
            QVERIFY(dlg->size() != firstSize);  // the fonts did change the frame
    }

    void colours() {
        auto dlg = OpenWizard();
        // The frame's strip and the page background are grey.
        QCOMPARE(QColor(PixelAt(dlg.get(), QPoint(dlg->m_backButton->x() - 10, dlg->height() - 3))),
                 kWizardGrey);
        QCOMPARE(QColor(PixelAt(dlg.get(), QPoint(3, 3))), kWizardGrey);
        auto* label = dlg->m_portPage.Item<QLabel>(1009);
        QCOMPARE(label->palette().color(QPalette::WindowText), kWizardNavy);
        // The label's text is actually drawn in navy.
        QImage text = label->grab().toImage();
        bool navy = false;
        for (int y = 0; y < text.height() && !navy; ++y)
            for (int x = 0; x < text.width() && !navy; ++x)
                navy = QColor(text.pixel(x, y)) == kWizardNavy;
        QVERIFY(navy);
        // The banner keeps the default text colour; list boxes keep their own colours.
        QVERIFY(dlg->Item<QLabel>(1018)->palette().color(QPalette::WindowText) != kWizardNavy);
        QVERIFY(dlg->m_portPage.GetDlgItem(1010)->palette().color(QPalette::Base) != kWizardGrey);
        auto* edit = dlg->m_programPage.Item<QPlainTextEdit>(1013);
        QCOMPARE(edit->palette().color(QPalette::Text), kWizardNavy);
        QCOMPARE(edit->palette().color(QPalette::Base), kWizardGrey);
    }

    void buttonFaces() {
        auto dlg = OpenWizard();
        const ResourceModule& module = ResourceModule::Current();
        DialogUnits units(dlg->font());
        QCOMPARE(dlg->m_nextButton->geometry(),
                 QRect(units.ToPixels(QRect(314, 260, 50, 14)).topLeft(), QSize(75, 23)));
        QCOMPARE(dlg->m_backButton->CurrentFace(), module.Bitmap("BACKX"));
        QCOMPARE(dlg->m_nextButton->CurrentFace(), module.Bitmap("NEXTU"));
        dlg->m_exitButton->setDown(true);
        QCOMPARE(dlg->m_exitButton->CurrentFace(), module.Bitmap("EXITD"));
        QVERIFY(ContainsImageAt(dlg->grab().toImage(), module.Bitmap("NEXTU"),
                                dlg->m_nextButton->pos()));
        QCOMPARE(dlg->m_programPage.m_programButton->size(), QSize(112, 23));
    }

    void focusedFaceWhenPresent() {
        QWidget window;
        auto* button = new CBitmapButton("Next", &window);
        const ResourceModule& module = ResourceModule::Current();
        QVERIFY(button->LoadBitmaps("NEXTU", "NEXTD", "EXITU", "NEXTX"));
        window.show();
        QApplication::setActiveWindow(&window);
        button->setFocus();
        QTRY_VERIFY_WITH_TIMEOUT(button->hasFocus(), 5000);
        QCOMPARE(button->CurrentFace(), module.Bitmap("EXITU"));
        button->setDown(true);
        QCOMPARE(button->CurrentFace(), module.Bitmap("NEXTD"));
        // A caption without faces keeps the button's own size.
        CBitmapButton plain("Nothing");
        plain.resize(40, 10);
        QVERIFY(!plain.AutoLoad());
        QCOMPARE(plain.size(), QSize(40, 10));
    }

    void pageTextsAndFonts() {
        auto dlg = OpenWizard();
        QCOMPARE(dlg->m_portPage.Item<QLabel>(1009)->text(), QString("Select a port to program"));
        QCOMPARE(dlg->m_filePage.Item<QLabel>(1004)->text(),
                 QString("Programming the VELDRANE Printer"));
        QCOMPARE(dlg->m_filePage.Item<QLabel>(1005)->text(),
                 QString("Select the file to download"));
        QCOMPARE(dlg->m_programPage.Item<QLabel>(1004)->text(),
                 QString("Programming the VELDRANE Printer"));
        QCOMPARE(dlg->m_programPage.Item<QLabel>(1016)->text(), QString("0 %"));
        QCOMPARE(dlg->m_programPage.Item<QLabel>(1012)->font().family(), QString("Arial"));
        QCOMPARE(dlg->m_programPage.Item<QLabel>(1012)->font().pixelSize(), 15);
        QCOMPARE(dlg->m_filePage.m_initialFolder, dlg->m_programFolder + "Firmware Files");
        // Every control of the three page templates is there, by number.
        for (int id : {1011, 1009, 1010}) QVERIFY(dlg->m_portPage.GetDlgItem(id));
        for (int id : {1003, 1004, 1005, 1006, 1007, 1008}) QVERIFY(dlg->m_filePage.GetDlgItem(id));
        for (int id : {1004, 1012, 1013, 1014, 1015, 1016})
            QVERIFY(dlg->m_programPage.GetDlgItem(id));
        DialogUnits units(dlg->m_portPage.font());
        QCOMPARE(dlg->m_portPage.GetDlgItem(1010)->geometry(),
                 units.ToPixels(QRect(151, 186, 128, 58)));
    }

    void screenshots() {
        auto dlg = OpenWizard();
        QStringList saved;
        for (int page = 0; page < 3; ++page) {
            if (page > 0) dlg->OnClickedNextButton();
            saved << SaveScreenshot(dlg.get(), QString("wizard_page%1").arg(page));
        }
        CMessageDialog notice(&dlg->m_programPage);
        saved << SaveScreenshot(&notice, "notice");
        QDir dir(QCoreApplication::applicationDirPath() + "/screenshots");
        dlg->m_hIcon.pixmap(128).save(dir.filePath("icon128.png"));
        dlg->m_hIcon.pixmap(16).save(dir.filePath("icon16.png"));
        for (const QString& path : saved) QVERIFY2(QImage(path).width() > 0, qPrintable(path));
    }

    void noticeCannotBeClosed() {
        auto dlg = OpenWizard();
        CMessageDialog notice(&dlg->m_programPage);
        QVERIFY(notice.isVisible());
        QVERIFY(notice.isWindow());
        QVERIFY(!notice.isModal());
        QCOMPARE(notice.parentWidget(), dlg.get());
        QCOMPARE(notice.windowTitle(), QString("Updating Firmware..."));
        QVERIFY(!(notice.windowFlags() & Qt::WindowCloseButtonHint));
        QVERIFY(!(notice.windowFlags() & Qt::WindowSystemMenuHint));
        notice.close();
        QTest::keyClick(&notice, Qt::Key_Escape);
        QTest::keyClick(&notice, Qt::Key_Return);
        QVERIFY(notice.isVisible());
        QPoint screenCentre = notice.screen()->availableGeometry().center();
        QVERIFY((notice.geometry().center() - screenCentre).manhattanLength() <= 2);
        auto* text = notice.findChild<QLabel*>();
        QVERIFY(text && text->text().startsWith("Do not press any printer keys"));
    }
};

QTEST_MAIN(WizardTest)
#include "wizard_test.moc"
