// The wizard frame: start state, navigation, the ways it ends, keys, logo, colours, faces.
#include <QAccessible>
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
#include "template_dialog.h"
#include "test_machine.h"
#include "ui_test_support.h"
#include "wizard_colours.h"

namespace {

// A machine with one port and a volume whose program folder holds a package, so that
// Next is accepted on every page.
QColor ToQColor(controls::Rgb rgb) {
    // Gives the program's own colour constants the type that palettes and pixels are compared in.
    return QColor(rgb.red, rgb.green, rgb.blue);
}

std::unique_ptr<CMainDlg> OpenWizard() {
    // The volume is made on the first call, shared by all later wizards and deleted when the test
    // program ends, so the package has to be written only once.
    static QTemporaryDir volume;
    static bool prepared = false;
    if (!prepared) {
        WritePackage(volume.filePath("prog/Firmware Files/demo.vfp"), "Revision 1");
        prepared = true;
    }
    // The closing slash matters: the file page's start folder is this string with "Firmware Files"
    // put straight after it, which is where the package lies. The ports are left to the default,
    // one bridge port already selected.
    return OpenWizardOn(volume.filePath("prog/"),
                        {{volume.path().toStdString(), DriveKind::Fixed}});
}

// grab() renders the widget with its children, so the point is in the coordinates of `w` and other
// windows on the screen do not matter.
QRgb PixelAt(QWidget* w, QPoint p) {
    return w->grab().toImage().pixel(p);
}

}  // namespace

// Each test opens a wizard of its own, which is destroyed when the test returns. What the tests
// share is the font substitutions, the resource module and the volume made by OpenWizard, so a
// test that changes one of these has to put it back.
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
        QVERIFY(Window(dlg->m_portPage)->isVisible());
        QVERIFY(!Window(dlg->m_filePage)->isVisible());
        QVERIFY(!Window(dlg->m_programPage)->isVisible());
        // Back is off because there is no earlier page, and Next is on because the machine's only
        // port is already selected.
        QVERIFY(!BackButton(*dlg)->isEnabled());
        QVERIFY(NextButton(*dlg)->isEnabled());
        QVERIFY(ExitButton(*dlg)->isEnabled());
        QCOMPARE(Window(*dlg)->windowTitle(), QString("Corvane VELDRANE Firmware Loader"));
        QVERIFY(!(Window(*dlg)->windowFlags() & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(Window(*dlg)->windowFlags() & Qt::WindowMaximizeButtonHint));
        // Pages sit at the top-left, full width, above the 30-unit strip of the frame.
        DialogUnits units(Window(*dlg)->font());
        // The expected sizes are worked out from the frame's own font, so they hold for whichever
        // font was substituted. The frame is 281 units high and a page 251, which leaves the 30 of
        // the strip.
        QCOMPARE(Window(*dlg)->size(), units.ToPixels(QSize(429, 281)));
        for (QWidget* page :
             {Window(dlg->m_portPage), Window(dlg->m_filePage), Window(dlg->m_programPage)}) {
            QCOMPARE(page->parentWidget(), Window(*dlg));
            QCOMPARE(page->geometry(), QRect(QPoint(0, 0), units.ToPixels(QSize(429, 251))));
        }
        QCOMPARE(Window(*dlg)->windowIcon().availableSizes().size(), 16);
    }

    void navigation_data() {
        QTest::addColumn<QString>("clicks");  // N = Next, B = Back
        QTest::addColumn<int>("page");
        QTest::addColumn<bool>("backEnabled");
        QTest::addColumn<bool>("nextEnabled");
        // Whether the file page starts afresh the next time it is shown. Back from the last page
        // clears it, so that the user's choice of package is kept; the other ways listed here end
        // with it set.
        QTest::addColumn<int>("resetOnShow");
        QTest::newRow("next") << "N" << 1 << true << true << 1;
        QTest::newRow("next next") << "NN" << 2 << true << false << 1;
        QTest::newRow("next on the last page") << "NNN" << 2 << true << false << 1;
        QTest::newRow("back from the last page keeps the file page")
            << "NNB" << 1 << true << true << 0;
        QTest::newRow("back to the first page") << "NB" << 0 << false << true << 1;
        QTest::newRow("back on the first page") << "B" << 0 << false << true << 1;
        // The pages are 0, 1, 2, 1, 0, 1. The first Back clears the flag, but going on to the port
        // page and forward again ends with it set.
        QTest::newRow("forward again rebuilds") << "NNBBN" << 1 << true << true << 1;
    }

    void navigation() {
        QFETCH(QString, clicks);
        auto dlg = OpenWizard();
        // The handlers are called directly and not through the buttons, because a disabled button
        // ignores clicks. So "B" and "NNN" test that the handlers themselves stop at the first and
        // the last page.
        for (QChar c : clicks) c == 'N' ? dlg->OnClickedNextButton() : dlg->OnClickedBackButton();
        QFETCH(int, page);
        CWizardPage* pages[] = {&dlg->m_portPage, &dlg->m_filePage, &dlg->m_programPage};
        QCOMPARE(dlg->m_pageIndex, page);
        QCOMPARE(dlg->m_pCurrentPage, pages[page]);
        // Exactly one page may be visible: the one at the index.
        for (int i = 0; i < 3; ++i) QCOMPARE(Window(*pages[i])->isVisible(), i == page);
        QTEST(BackButton(*dlg)->isEnabled(), "backEnabled");
        QTEST(NextButton(*dlg)->isEnabled(), "nextEnabled");
        QTEST(dlg->m_filePage.m_resetOnShow, "resetOnShow");
    }

    void newPageShownBeforeOldHidden() {
        auto dlg = OpenWizard();
        bool bothVisible = false;
        // A local class cannot use the function's local variables, so the wizard and the flag are
        // handed in as pointers.
        struct Watch : QObject {
            CMainDlg* dlg;
            bool* seen;
            bool eventFilter(QObject*, QEvent* e) override {
                // The file page's Show event arrives while Next is being handled. If the port page
                // is still visible at that moment, the frame never stood empty between the two.
                if (e->type() == QEvent::Show && Window(dlg->m_portPage)->isVisible()) *seen = true;
                // False lets the event go on to the page; the filter only watches.
                return false;
            }
        } watch;
        watch.dlg = dlg.get();
        watch.seen = &bothVisible;
        // `watch` is declared after `dlg` and so destroyed first; Qt then takes it off the page by
        // itself.
        Window(dlg->m_filePage)->installEventFilter(&watch);
        QTest::mouseClick(NextButton(*dlg), Qt::LeftButton);
        QVERIFY(bothVisible);
        QVERIFY(!Window(dlg->m_portPage)->isVisible());
    }

    void endings_data() {
        QTest::addColumn<QString>("how");
        // Qt's own result for a rejected dialog is 0, so the 2 for closing and Escape has to be
        // set by the program.
        QTest::addColumn<int>("result");
        // The OK and cancel results of the system's dialogs.
        QTest::newRow("exit button") << "exit" << 1;
        QTest::newRow("window close") << "close" << 2;
        QTest::newRow("escape on the frame") << "escape" << 2;
    }

    void endings() {
        QFETCH(QString, how);
        auto dlg = OpenWizard();
        QSignalSpy finished(DialogWidget(*dlg), &QDialog::finished);
        if (how == "exit")
            QTest::mouseClick(ExitButton(*dlg), Qt::LeftButton);
        else if (how == "close")
            Window(*dlg)->close();
        else
            QTest::keyClick(NextButton(*dlg), Qt::Key_Escape);
        // Exactly one signal: an ending that was handled twice, for example by the button and
        // again by the window closing, would show here as 2.
        QCOMPARE(finished.size(), 1);
        QTEST(finished.at(0).at(0).toInt(), "result");
        QVERIFY(!Window(*dlg)->isVisible());
    }

    void closeRefusedWhileDisabled() {
        auto dlg = OpenWizard();
        // The refusal is not permanent: the same close that fails now has to work once closing is
        // enabled again.
        dlg->dialog->EnableClose(false);
        Window(*dlg)->close();
        QVERIFY(Window(*dlg)->isVisible());
        dlg->dialog->EnableClose(true);
        Window(*dlg)->close();
        QVERIFY(!Window(*dlg)->isVisible());
    }

    void enterOnTheFrameActsAsNext() {
        auto dlg = OpenWizard();
        QVERIFY(NextButton(*dlg)->isDefault());
        QTest::keyClick(NextButton(*dlg), Qt::Key_Return);
        QCOMPARE(dlg->m_pageIndex, 1);
        // Enter with the focus on Back still means Next.
        QTest::keyClick(BackButton(*dlg), Qt::Key_Enter);
        // Both keys are covered, Key_Return of the main block above and Key_Enter of the keypad
        // here. Had Back taken the key, the page would be 0 and not 2.
        QCOMPARE(dlg->m_pageIndex, 2);
    }

    // Opens with the focus on Next; a button a page disables hands the focus on.
    void focusFollowsTheKeyboardUser() {
        auto dlg = OpenWizard();
        QCOMPARE(Window(*dlg)->focusWidget(), NextButton(*dlg));
        QTest::keyClick(NextButton(*dlg), Qt::Key_Return);
        QTest::keyClick(NextButton(*dlg), Qt::Key_Return);
        QCOMPARE(dlg->m_pageIndex, 2);
        // Next is disabled on the last page and cannot keep the focus, so it goes to control 1014
        // of the program page.
        QCOMPARE(Window(*dlg)->focusWidget(), ControlWidget(dlg->m_programPage, 1014));
        BackButton(*dlg)->click();
        BackButton(*dlg)->click();
        QCOMPARE(dlg->m_pageIndex, 0);
        // On the first page Back is disabled and 1014 is hidden with its page, so Next is where
        // the focus has to end.
        QCOMPARE(Window(*dlg)->focusWidget(), NextButton(*dlg));
    }

    // The keyboard alone goes round the file page as on Windows: drive, folders, files,
    // the revision, Back, Next, Exit, and back the other way; a screenshot of each stop.
    void tabOrderOnTheFilePage() {
        auto dlg = OpenWizard();
        QWidget* frame = Window(*dlg);
        frame->activateWindow();
        // QApplication::focusWidget() is null while no window of the program is active, so the
        // keys below would have no receiver without this wait.
        QVERIFY(QTest::qWaitForWindowActive(frame));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(dlg->m_pageIndex, 1);
        QCOMPARE(QApplication::focusWidget(), NextButton(*dlg));
        // The stops after Next, by control number: Exit 1000, the drives 1003, the folders 1006,
        // the files 1007, the revision 1008, Back 1002 and Next 1001 again. Seven Tabs therefore
        // end where they began.
        const QStringList round = {"1000", "1003", "1006", "1007", "1008", "1002", "1001"};
        QStringList forward, backward;
        QImage exitFocused;
        for (int i = 0; i < round.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            forward << QApplication::focusWidget()->objectName();
            // After the first Tab the focus is on Exit. The picture is kept to compare with one
            // taken after the round, when the focus is back on Next.
            if (i == 0) exitFocused = ExitButton(*dlg)->grab().toImage();
            SaveScreenshot(frame, "keys_file_page_tab_" + QString::number(i + 1));
        }
        QCOMPARE(forward, round);
        // The face shows where the keyboard's focus is.
        QVERIFY(ExitButton(*dlg)->grab().toImage() != exitFocused);
        for (int i = 0; i < round.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
            // Put in front, so that the list reads in forward order. The stops come as 1002, 1008,
            // 1007, 1006, 1003, 1000, 1001, and the last one reached stands first.
            backward.prepend(QApplication::focusWidget()->objectName());
        }
        // From Next round to Next again: the same stops in the other direction.
        QCOMPARE(backward, QStringList({"1001", "1000", "1003", "1006", "1007", "1008", "1002"}));
        // Space on a focused frame button presses it.
        QCOMPARE(QApplication::focusWidget(), NextButton(*dlg));
        // keyClick sends the press and the release; a button acts on the release of Space.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QCOMPARE(dlg->m_pageIndex, 2);
        QCOMPARE(QApplication::focusWidget(), ControlWidget(dlg->m_programPage, 1014));
        SaveScreenshot(frame, "keys_program_page_focus");
    }

    // What a screen reader reads: every control that takes the focus or shows a picture
    // has a name, and a static text is read as it shows.
    void accessibleNames() {
        auto dlg = OpenWizard();
        QStringList missing;
        // The list's type is spelled out because the frame and the pages have different classes
        // and the compiler could not find a common one by itself.
        for (const controls::DialogEvents* events :
             std::initializer_list<const controls::DialogEvents*>{
                 dlg.get(), &dlg->m_portPage, &dlg->m_filePage, &dlg->m_programPage}) {
            // Direct children only: the pages are children of the frame, but each has its own turn
            // in the outer loop and is skipped as a dialog here.
            for (QWidget* w : Window(*events)->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                if (w->objectName().isEmpty() || qobject_cast<QDialog*>(w))
                    continue;  // frames, pages
                QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
                QVERIFY(a);
                QString name = a->text(QAccessible::Name);
                // A label with text must be read exactly as it shows. One with a picture has no
                // text to compare, so it only needs some name.
                if (auto* label = qobject_cast<QLabel*>(w); label && label->pixmap().isNull())
                    QCOMPARE(name, label->text());
                else if (name.isEmpty())
                    missing << w->objectName();
            }
        }
        // The names are gathered first, so a failure lists all the controls without one and not
        // just the first.
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(' ')));
        QCOMPARE(QAccessible::queryAccessibleInterface(NextButton(*dlg))->text(QAccessible::Name),
                 QString("Next"));
        QCOMPARE(QAccessible::queryAccessibleInterface(ControlWidget(dlg->m_filePage, 1007))
                     ->text(QAccessible::Name),
                 QString("Files"));
    }

    // The banner names the program's own version, whatever the template (or its
    // translation) was written with.
    void bannerShowsTheProgramVersion_data() {
        QTest::addColumn<QString>("banner");
        QTest::addColumn<QString>("shown");
        // The macro is a string literal, as its joining to another literal further down shows.
        const QString version = VELDRANE_VERSION;
        QTest::newRow("the template's")
            << "VELDRANE Firmware Loader 1.0\nCopyright (C) Corvane Corp."
            << "VELDRANE Firmware Loader " + version + "\nCopyright (C) Corvane Corp.";
        // Only the digits and dots of 0.9.12 are exchanged; the CR LF and the second line must
        // come through unchanged.
        QTest::newRow("a translation's, CR LF")
            << "VELDRANE Ladeprogramm 0.9.12\r\nAlle Rechte"
            << "VELDRANE Ladeprogramm " + version + "\r\nAlle Rechte";
        // A single number without a dot, here with a letter in front, does not count as a version.
        QTest::newRow("no version: left as written") << "VELDRANE Loader\nv1"
                                                     << "VELDRANE Loader\nv1";
        QTest::newRow("a word with digits is no version") << "Loader X1.0"
                                                          << "Loader X1.0";
    }

    void bannerShowsTheProgramVersion() {
        QFETCH(QString, banner);
        QTEST(QString::fromStdString(CMainDlg::WithProgramVersion(banner.toStdString())), "shown");
        auto dlg = OpenWizard();
        QCOMPARE(ControlWidget<QLabel>(*dlg, 1018)->text().section('\n', 0, 0),
                 QString("VELDRANE Firmware Loader " VELDRANE_VERSION));
    }

    void keysInsideAPageDoNothing() {
        auto dlg = OpenWizard();
        QWidget* list = ControlWidget(dlg->m_portPage, 1010);
        QVERIFY(list);
        QSignalSpy finished(DialogWidget(*dlg), &QDialog::finished);
        // The frame takes Enter as Next and Escape as cancel, and a Qt dialog hides itself on
        // Escape. None of this may happen when the key comes from the list, so the page index,
        // both windows and the signal are checked.
        for (auto key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) QTest::keyClick(list, key);
        QCOMPARE(dlg->m_pageIndex, 0);
        QVERIFY(Window(dlg->m_portPage)->isVisible());
        QVERIFY(Window(*dlg)->isVisible());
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
        // insertSubstitution appends to the list for a family, so the entries already there would
        // win if they were not removed first.
        QFont::removeSubstitutions("MS Shell Dlg");
        QFont::insertSubstitution("MS Shell Dlg", systemFont);
        auto dlg = OpenWizard();
        // The wizard has its fonts by now, so the usual substitutions are put back before the
        // first check; a failure below then leaves nothing behind for later tests.
        QFont::removeSubstitutions("MS Shell Dlg");
        InstallFontSubstitutions();
        QImage logo = ResourceModule::Current().Bitmap(142);
        QCOMPARE(logo.size(), QSize(151, 31));
        QImage shot = Window(*dlg)->grab().toImage();
        // The logo is 31 pixels high and stays 5 from the left and 10 from the bottom. In a frame
        // 400 high it starts at 400 - 10 - 31 = 359 and ends at row 389, with rows 390 to 399
        // below it.
        QPoint expected(5, Window(*dlg)->height() - 10 - 31);
        QVERIFY2(ContainsImageAt(shot, logo, expected), qPrintable(systemFont));
        // Kept between the data rows: the first row records the frame's size and the second must
        // get another one. Run alone, a row only records.
        static QSize firstSize;
        if (firstSize.isEmpty())
            firstSize = Window(*dlg)->size();
        else
            QVERIFY(Window(*dlg)->size() != firstSize);  // the fonts did change the frame
    }

    void colours() {
        auto dlg = OpenWizard();
        // The frame's strip and the page background are grey.
        QCOMPARE(QColor(PixelAt(Window(*dlg),
                                QPoint(BackButton(*dlg)->x() - 10, Window(*dlg)->height() - 3))),
                 ToQColor(kWizardGrey));
        // The page starts at the frame's top-left corner, so this point lies on the page and not
        // on the frame's own background.
        QCOMPARE(QColor(PixelAt(Window(*dlg), QPoint(3, 3))), ToQColor(kWizardGrey));
        auto* label = ControlWidget<QLabel>(dlg->m_portPage, 1009);
        QCOMPARE(label->palette().color(QPalette::WindowText), ToQColor(kWizardNavy));
        // The label's text is actually drawn in navy.
        QImage text = label->grab().toImage();
        // Smoothed edges of letters give mixed colours, so one pixel of the exact navy is enough.
        bool navy = false;
        for (int y = 0; y < text.height() && !navy; ++y)
            for (int x = 0; x < text.width() && !navy; ++x)
                navy = QColor(text.pixel(x, y)) == ToQColor(kWizardNavy);
        QVERIFY(navy);
        // The banner keeps the default text colour; list boxes keep their own colours.
        QVERIFY(ControlWidget<QLabel>(*dlg, 1018)->palette().color(QPalette::WindowText) !=
                ToQColor(kWizardNavy));
        QVERIFY(ControlWidget(dlg->m_portPage, 1010)->palette().color(QPalette::Base) !=
                ToQColor(kWizardGrey));
        // This text box, unlike the list boxes, takes the wizard's colours: navy text on the grey
        // of the page.
        auto* edit = ControlWidget<QPlainTextEdit>(dlg->m_programPage, 1013);
        QCOMPARE(edit->palette().color(QPalette::Text), ToQColor(kWizardNavy));
        QCOMPARE(edit->palette().color(QPalette::Base), ToQColor(kWizardGrey));
    }

    void buttonFaces() {
        auto dlg = OpenWizard();
        const ResourceModule& module = ResourceModule::Current();
        DialogUnits units(Window(*dlg)->font());
        // Only the position comes from the template, converted from dialog units. The size is that
        // of the picture in pixels, 75 by 23, and not the template's 50 by 14 units.
        QCOMPARE(NextButton(*dlg)->geometry(),
                 QRect(units.ToPixels(QRect(314, 260, 50, 14)).topLeft(), QSize(75, 23)));
        // The last letter of a face's name is the state: X for disabled, as Back is on the first
        // page, U for up and D for pressed.
        QCOMPARE(BackButton(*dlg)->CurrentFace(), module.Bitmap("BACKX"));
        QCOMPARE(NextButton(*dlg)->CurrentFace(), module.Bitmap("NEXTU"));
        ExitButton(*dlg)->setDown(true);
        QCOMPARE(ExitButton(*dlg)->CurrentFace(), module.Bitmap("EXITD"));
        // CurrentFace only tells which picture was chosen; this checks that it is painted,
        // unscaled, where the button stands.
        QVERIFY(ContainsImageAt(Window(*dlg)->grab().toImage(), module.Bitmap("NEXTU"),
                                NextButton(*dlg)->pos()));
        QCOMPARE(ControlWidget(dlg->m_programPage, CPageProgram::kProgramButton)->size(),
                 QSize(112, 23));
    }

    void focusedFaceWhenPresent() {
        QWidget window;
        auto* button = new CBitmapButton("Next", &window);
        const ResourceModule& module = ResourceModule::Current();
        // The faces are given in the order up, down, focused, disabled. EXITU serves as the
        // focused one because it differs from all the Next pictures, so the check can tell it
        // apart.
        QVERIFY(button->LoadBitmaps("NEXTU", "NEXTD", "EXITU", "NEXTX"));
        window.show();
        // A widget has the focus only in an active window, and activation may take a while, hence
        // the wait two lines down.
        QApplication::setActiveWindow(&window);
        button->setFocus();
        QTRY_VERIFY_WITH_TIMEOUT(button->hasFocus(), 5000);
        QCOMPARE(button->CurrentFace(), module.Bitmap("EXITU"));
        button->setDown(true);
        // Pressed goes before focused: the button still has the focus here but shows the down
        // face.
        QCOMPARE(button->CurrentFace(), module.Bitmap("NEXTD"));
        // A caption without faces keeps the button's own size.
        CBitmapButton plain("Nothing");
        plain.resize(40, 10);
        // AutoLoad looks for faces named after the caption. When it finds none it reports false
        // and must not resize the button.
        QVERIFY(!plain.AutoLoad());
        QCOMPARE(plain.size(), QSize(40, 10));
    }

    void pageTextsAndFonts() {
        auto dlg = OpenWizard();
        QCOMPARE(ControlWidget<QLabel>(dlg->m_portPage, 1009)->text(),
                 QString("Select a port to program"));
        QCOMPARE(ControlWidget<QLabel>(dlg->m_filePage, 1004)->text(),
                 QString("Programming the VELDRANE Printer"));
        QCOMPARE(ControlWidget<QLabel>(dlg->m_filePage, 1005)->text(),
                 QString("Select the file to download"));
        QCOMPARE(ControlWidget<QLabel>(dlg->m_programPage, 1004)->text(),
                 QString("Programming the VELDRANE Printer"));
        QCOMPARE(ControlWidget<QLabel>(dlg->m_programPage, 1016)->text(), QString("0 %"));
        QCOMPARE(ControlWidget(dlg->m_programPage, 1012)->font().family(), QString("Arial"));
        QCOMPARE(ControlWidget(dlg->m_programPage, 1012)->font().pixelSize(), 15);
        // The start folder is joined without a separator, so the program folder has to end in a
        // slash.
        QCOMPARE(dlg->m_filePage.m_initialFolder, dlg->m_programFolder + "Firmware Files");
        // Every control of the three page templates is there, by number.
        for (int id : {1011, 1009, 1010}) QVERIFY(ControlWidget(dlg->m_portPage, id));
        for (int id : {1003, 1004, 1005, 1006, 1007, 1008})
            QVERIFY(ControlWidget(dlg->m_filePage, id));
        for (int id : {1004, 1012, 1013, 1014, 1015, 1016})
            QVERIFY(ControlWidget(dlg->m_programPage, id));
        DialogUnits units(Window(dlg->m_portPage)->font());
        // The list's place is converted with the font of its own page, the same way the page
        // itself was laid out.
        QCOMPARE(ControlWidget(dlg->m_portPage, 1010)->geometry(),
                 units.ToPixels(QRect(151, 186, 128, 58)));
    }

    void screenshots() {
        auto dlg = OpenWizard();
        QStringList saved;
        // Page 0 is taken as the wizard opens; Next is called only before the second and third
        // pictures.
        for (int page = 0; page < 3; ++page) {
            if (page > 0) dlg->OnClickedNextButton();
            saved << SaveScreenshot(Window(*dlg), QString("wizard_page%1").arg(page));
        }
        // The notice is up from its construction until the end of this function, so VisibleNotice
        // finds it without any event loop running in between.
        CMessageDialog notice(dlg->dialog);
        saved << SaveScreenshot(VisibleNotice(), "notice");
        // SaveScreenshot has already made this folder, which QPixmap::save would not do for the
        // icons.
        QDir dir(QCoreApplication::applicationDirPath() + "/screenshots");
        Window(*dlg)->windowIcon().pixmap(128).save(dir.filePath("icon128.png"));
        Window(*dlg)->windowIcon().pixmap(16).save(dir.filePath("icon16.png"));
        // SaveScreenshot does not report a failed save, so each file is read back; an unreadable
        // one gives an image of width 0.
        for (const QString& path : saved) QVERIFY2(QImage(path).width() > 0, qPrintable(path));
    }

    void noticeCannotBeClosed() {
        auto dlg = OpenWizard();
        // Declared after the wizard and so destroyed before it, while the frame that owns the
        // notice still exists.
        CMessageDialog owner(dlg->dialog);
        CTemplateDialog& notice = *VisibleNotice();
        QVERIFY(notice.isVisible());
        QVERIFY(notice.isWindow());
        QVERIFY(!notice.isModal());
        QCOMPARE(notice.parentWidget(), Window(*dlg));
        QCOMPARE(notice.windowTitle(), QString("Updating Firmware..."));
        // A screen reader reads the notice by its caption.
        QAccessibleInterface* read = QAccessible::queryAccessibleInterface(&notice);
        QCOMPARE(read->text(QAccessible::Name), QString("Updating Firmware..."));
        QCOMPARE(read->role(), QAccessible::Dialog);
        QVERIFY(!(notice.windowFlags() & Qt::WindowCloseButtonHint));
        QVERIFY(!(notice.windowFlags() & Qt::WindowSystemMenuHint));
        // Closing, Escape and Return are sent straight to the notice, one after the other. Any of
        // them would normally be able to end a dialog, and this one has to outlast all three.
        notice.close();
        QTest::keyClick(&notice, Qt::Key_Escape);
        QTest::keyClick(&notice, Qt::Key_Return);
        QVERIFY(notice.isVisible());
        QPoint screenCentre = notice.screen()->availableGeometry().center();
        // The centre is that of the screen's free area, not of the wizard. Halving odd sizes can
        // shift it by a pixel each way, so up to 2 in total is accepted.
        QVERIFY((notice.geometry().center() - screenCentre).manhattanLength() <= 2);
        auto* text = notice.findChild<QLabel*>();
        QVERIFY(text && text->text().startsWith("Do not press any printer keys"));
    }
};

QTEST_MAIN(WizardTest)
#include "wizard_test.moc"
