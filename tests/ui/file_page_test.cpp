// The file page against real folder trees in a temporary folder and a table of volumes.
#include <sys/stat.h>

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <QTreeWidget>

#include "dialog_widgets.h"
#include "fonts.h"
#include "main_dlg.h"
#include "message_boxes.h"
#include "resource_module.h"
#include "test_machine.h"
#include "ui_test_support.h"

namespace {

// Drives the wizard's file page through its real widgets and compares what the drive combo, folder
// tree, package list and revision text then show. initTestCase builds one folder tree that the
// cases share, and Drives() presents parts of it as volumes. A typical case has OnFilePage press
// Next on the port page, wraps the dialog in a Page to reach the widgets, acts on them, and reads
// the boxes that a MessageBoxAnswerer collected. QtTest runs the cases in the order of their
// declaration and some leave folders behind, so a case that picks tree items by index depends on
// its place.
const QString kUnusable = "The selected file is unusable.\n\nPlease select another file.";
// Ends without a line break because it is used both ways: alone for an opened package that is
// gone, and with a blank line and a reason added when Next finds the chosen file missing.
const QString kUnavailable = "The selected file is unavailable.\n\nPlease select another file.";
// The damaged package of the test tree, named with the reason it is refused.
const QString kDamagedUnusable =
    kUnusable +
    "\n\na.vfp: not a firmware package: its tags <REVISION>, <DEVICE SETUP>, <CODE> "
    "are missing.";
const QString kDriveUnavailable =
    "The selected drive is unavailable.\n\nPlease select another drive.";

// Keeps the order of the rows, so a comparison with a fixed list checks the sorting as well as the
// content.
QStringList Texts(const QListWidget* list) {
    QStringList texts;
    for (int i = 0; i < list->count(); ++i) texts << list->item(i)->text();
    return texts;
}

// Direct children only. A folder whose subfolders were not looked for yet gives an empty list,
// even when the disk has some.
QStringList ChildTexts(const QTreeWidgetItem* item) {
    QStringList texts;
    for (int i = 0; i < item->childCount(); ++i) texts << item->child(i)->text(0);
    return texts;
}

QStringList ComboTexts(const QComboBox* combo) {
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i) texts << combo->itemText(i);
    return texts;
}

QString Str(const std::string& text) {
    return QString::fromStdString(text);
}

// A variable of the environment set while it lives, then put back as it was.
class EnvironmentFor {
  public:
    // The old state is read in the initialisers, before the body overwrites the variable. Objects
    // of this class must be made before the dialog whose behaviour depends on the variable.
    EnvironmentFor(const char* name, const QString& value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name)) {
        qputenv(name, QFile::encodeName(value));
    }
    ~EnvironmentFor() {
        // qgetenv gives an empty array both for an unset variable and for an empty one, so m_had
        // decides between putting the value back and removing the variable.
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

  private:
    // Only the pointer is kept, and the destructor uses it again: the name must outlive the
    // object, as the string literals passed here do.
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

// The page keeps the number of a folder's picture under Qt::UserRole; the cases expect 1 for an
// opened or searched folder and 0 for a closed one. An item without that data also reads as 0.
int Picture(const QTreeWidgetItem* item) {
    return item->data(0, Qt::UserRole).toInt();
}

}  // namespace

// The file page with its controls' widgets.
struct Page {
    // Looks the widgets up once and keeps plain pointers, so a Page must not outlive its dialog;
    // the cases declare the dialog first. The page reference has to stay the first member, since
    // the lookups after it use it and members are initialised in the order of their declaration.
    explicit Page(CMainDlg& dlg)
        : page(dlg.m_filePage),
          m_driveCombo(ControlWidget<QComboBox>(page, CPageFileChooser::kDriveCombo)),
          m_folderTree(ControlWidget<QTreeWidget>(page, CPageFileChooser::kFolderTree)),
          m_fileList(ControlWidget<QListWidget>(page, CPageFileChooser::kFileList)),
          m_infoText(ControlWidget<QPlainTextEdit>(page, CPageFileChooser::kInfoText)) {}

    // The page knows tree items by a handle of its own type, and that handle is the address of the
    // Qt item, hence the cast.
    std::string GetItemPath(const QTreeWidgetItem* item) const {
        return page.GetItemPath(reinterpret_cast<controls::TreeItem>(item));
    }
    std::string GetSelectedFilePath() const { return page.GetSelectedFilePath(); }
    void OnSelchangeDriveCombo() { page.OnSelchangeDriveCombo(); }

    CPageFileChooser& page;
    QComboBox* m_driveCombo;
    QTreeWidget* m_folderTree;
    QListWidget* m_fileList;
    QPlainTextEdit* m_infoText;
    // A reference and not a copy, so one Page shows the current value after each change of drive:
    // volumeThatCannotBeMadeCurrent reads 0 and later 1 through the same object.
    const int& m_lastDrive = page.m_lastDrive;
};

// The folder tree in m_dir lives as long as this object and is shared by the cases. Whatever a
// case adds stays for the later ones unless it is removed, and the cases reach folders by index,
// such as child(1) of the root for "prog".
class FilePageTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // The two volumes are folders of the temporary tree. m_missing names a path that no case
    // creates, which stands for a drive without a medium.
    QString m_volA, m_volB, m_missing;

    QString Path(const QString& relative) const { return m_dir.filePath(relative); }

    // The order sets the combo's indexes that the cases use: 0 is volA, 1 is volB and 2 is the
    // missing one.
    std::vector<DriveEntry> Drives() const {
        return {{m_volA.toStdString(), DriveKind::Fixed},
                {m_volB.toStdString(), DriveKind::Removable},
                {m_missing.toStdString(), DriveKind::CdRom}};
    }

    // The wizard on the file page, entered from the port page.
    std::unique_ptr<CMainDlg> OnFilePage(const QString& programFolder,
                                         const std::vector<DriveEntry>& drives) {
        // A null dialog is handed back as it is, for the caller to check. The page is filled while
        // Next runs, and a bad first package shows its box right then, so a case that expects
        // boxes makes its MessageBoxAnswerer before this call.
        auto dlg = OpenWizardOn(programFolder, drives);
        if (dlg) dlg->OnClickedNextButton();
        return dlg;
    }

  private slots:
    // QtTest calls this once before the first case. The names are chosen for what the page must
    // tell apart: letter case, hidden folders, folders named like packages, and things that are
    // neither folder nor package.
    void initTestCase() {
        InstallFontSubstitutions();
        ResourceModule::Current().UseBuiltIn();
        QVERIFY(m_dir.isValid());
        m_volA = Path("volA");
        m_volB = Path("volB");
        m_missing = Path("not-mounted");
        WritePackage(Path("volA/prog/Firmware Files/b.vfp"), "Rev B");
        WritePackage(Path("volA/prog/Firmware Files/a.VFP"), "Rev A");
        QDir().mkpath(Path("volA/prog/Firmware Files/sub"));
        // A folder with a package's extension: it must appear in the tree and stay out of the file
        // list.
        QDir().mkpath(Path("volA/prog/Firmware Files/folder.vfp"));
        // Opening for writing creates the empty file, and the temporary object closes it at the
        // end of the statement.
        QFile(Path("volA/prog/Firmware Files/notes.txt")).open(QIODevice::WriteOnly);
        QDir().mkpath(Path("volA/prog/.hidden"));
        QDir().mkpath(Path("volA/prog/Other"));
        // In lower case on purpose. Plain byte order would put "empty" after "Firmware Files" and
        // "Other"; the expected order has it before both, which shows that letter case is ignored.
        QDir().mkpath(Path("volA/prog/empty"));
        // Neither a FIFO nor a dangling link is a folder or a package.
        QVERIFY(mkfifo(QFile::encodeName(Path("volA/prog/Other/pipe.vfp")).constData(), 0600) == 0);
        // The first argument is the target, the second the link. Nothing creates volA/prog/gone,
        // so the link dangles.
        QVERIFY(QFile::link(Path("volA/prog/gone"), Path("volA/prog/dangling")));
        // The empty text makes this the package that the page refuses with the reason in
        // kDamagedUnusable. Its name sorts before b.vfp, so it is the one chosen first when the
        // page enters this folder.
        WritePackage(Path("volA/damaged/a.vfp"), "");
        WritePackage(Path("volA/damaged/b.vfp"), "Rev B");
        WritePackage(Path("volB/root.vfp"), "Root");
    }

    // The program folder is volA/prog, yet the page must end one level deeper: it walks from the
    // volume's root down the program's path and then into "Firmware Files", if there is one.
    void landsOnThePackageFolder() {
        MessageBoxAnswerer answers;
        auto dlg = OnFilePage(m_volA + "/prog/", Drives());
        QVERIFY(dlg);
        Page page(*dlg);
        QCOMPARE(dlg->m_pageIndex, 1);
        // Every volume of the table is listed in its order, also the one without a medium.
        QCOMPARE(ComboTexts(page.m_driveCombo), QStringList({m_volA, m_volB, m_missing}));
        QCOMPARE(page.m_driveCombo->currentIndex(), 0);
        QCOMPARE(page.m_lastDrive, 0);
        QCOMPARE(QDir::currentPath(), m_volA);  // the drive was made current
        QTreeWidgetItem* root = page.m_folderTree->topLevelItem(0);
        QCOMPARE(page.m_folderTree->topLevelItemCount(), 1);
        QCOMPARE(root->text(0), m_volA + "/");
        QCOMPARE(ChildTexts(root), QStringList({"damaged", "prog"}));
        // Index 1 because the root's children are "damaged" and "prog", as just checked.
        QTreeWidgetItem* prog = root->child(1);
        // Folders in name order, hidden ones too.
        QCOMPARE(ChildTexts(prog), QStringList({".hidden", "empty", "Firmware Files", "Other"}));
        QTreeWidgetItem* current = page.m_folderTree->currentItem();
        QCOMPARE(current->text(0), QString("Firmware Files"));
        QCOMPARE(Str(page.GetItemPath(current)), m_volA + "/prog/Firmware Files");
        // The last folder is searched but not opened; the folders above it are open.
        QCOMPARE(ChildTexts(current), QStringList({"folder.vfp", "sub"}));
        QVERIFY(!current->isExpanded());
        QVERIFY(root->isExpanded() && prog->isExpanded());
        QCOMPARE(Picture(root), 1);
        QCOMPARE(Picture(prog), 1);
        QCOMPARE(Picture(root->child(0)), 0);
        // Packages in any letter case, sorted without regard to it; no folders, no other files.
        QCOMPARE(Texts(page.m_fileList), QStringList({"a.VFP", "b.vfp"}));
        QCOMPARE(page.m_fileList->currentRow(), 0);
        QCOMPARE(page.m_infoText->toPlainText(), QString("Rev A"));
        QVERIFY(answers.boxes.isEmpty());
        // Taken before Next, which leaves this page.
        SaveScreenshot(DialogWidget(*dlg), "file_page");
        dlg->OnClickedNextButton();
        QCOMPARE(dlg->m_pageIndex, 2);
        QCOMPARE(Str(dlg->m_packagePath), m_volA + "/prog/Firmware Files/a.VFP");
    }

    // The paths in the rows are relative to the temporary folder. A volume's root is written with
    // its trailing separator, as in "volB/", and other folders without one, because GetItemPath
    // returns them that way.
    void initialFolder_data() {
        QTest::addColumn<QString>("programFolder");
        QTest::addColumn<QString>("selected");  // the tree's current folder
        QTest::addColumn<QStringList>("packages");
        QTest::newRow("letter case differs on the walk")
            << "volA/PROG/"
            << "volA/prog/Firmware Files" << QStringList({"a.VFP", "b.vfp"});
        // "Other" holds pipe.vfp, so the empty list also shows that a FIFO with a package's
        // extension is not offered.
        QTest::newRow("no Firmware Files folder: the program folder")
            << "volA/prog/Other/"
            << "volA/prog/Other" << QStringList();
        QTest::newRow("a folder on the way is missing: the walk stops") << "volA/gone/prog/"
                                                                        << "volA/" << QStringList();
        // "elsewhere" lies in none of the three volumes. The missing volume is first in this
        // case's table and is passed over, which leaves volB's root and its one package.
        QTest::newRow("program on an unlisted volume: first usable root, no walk")
            << "elsewhere/prog/"
            << "volB/" << QStringList({"root.vfp"});
    }

    void initialFolder() {
        QFETCH(QString, programFolder);
        MessageBoxAnswerer answers;
        // The volume without a medium comes first: it is skipped for the fallback.
        std::vector<DriveEntry> drives = {{m_missing.toStdString(), DriveKind::CdRom},
                                          {m_volB.toStdString(), DriveKind::Removable},
                                          {m_volA.toStdString(), DriveKind::Fixed}};
        auto dlg = OnFilePage(Path(programFolder), drives);
        Page page(*dlg);
        QFETCH(QString, selected);
        QString expected = Path(selected);
        // For the row with "volA/PROG/" this expects "prog": the path is built from the names
        // found on the disk, not from the spelling of the program folder.
        QCOMPARE(Str(page.GetItemPath(page.m_folderTree->currentItem())), expected);
        QTEST(Texts(page.m_fileList), "packages");
        QVERIFY(answers.boxes.isEmpty());
        if (selected == "volB/") {
            // A package in a volume's root: one separator below the mount point.
            QCOMPARE(Str(page.GetSelectedFilePath()), m_volB + "/root.vfp");
            QCOMPARE(page.m_driveCombo->currentText(), m_volB);
            // At this point volB holds nothing but root.vfp; the downloads case adds folders to it
            // later.
            QCOMPARE(page.m_folderTree->topLevelItem(0)->childCount(), 0);
        }
    }

    void noUsableVolume() {
        MessageBoxAnswerer answers;
        auto dlg = OnFilePage(Path("elsewhere/"), {{m_missing.toStdString(), DriveKind::CdRom}});
        Page page(*dlg);
        QCOMPARE(page.m_driveCombo->count(), 1);
        // The volume is listed but not selected: -1 is the combo's index for no selection.
        QCOMPARE(page.m_driveCombo->currentIndex(), -1);
        QCOMPARE(page.m_folderTree->topLevelItemCount(), 0);
        QCOMPARE(page.m_fileList->count(), 0);
        QVERIFY(answers.boxes.isEmpty());
        // With nothing selected, Next must ask for a file and stay on the page instead of going on
        // with an empty path.
        dlg->OnClickedNextButton();
        QCOMPARE(answers.TakeTexts(), QStringList("No file selected.\n\nPlease select a file."));
        QCOMPARE(dlg->m_pageIndex, 1);
    }

    void volumeThatCannotBeMadeCurrent() {
        MessageBoxAnswerer answers;
        auto dlg = OnFilePage(m_volA + "/prog/", Drives());
        Page page(*dlg);
        // Fetched before the change, to show that a folder was selected until then. Once the tree
        // is emptied the pointer may only be tested, not followed.
        QTreeWidgetItem* folder = page.m_folderTree->currentItem();
        page.m_driveCombo->setCurrentIndex(2);
        // Setting the index from code does not send the combo's activated signal, which is for a
        // user's choice, so the handler is called by hand. The single box below shows that it ran
        // once.
        page.OnSelchangeDriveCombo();
        QCOMPARE(answers.boxes.size(), 1);
        QCOMPARE(answers.boxes[0].text, kDriveUnavailable);
        QCOMPARE(answers.boxes[0].caption, QString("Error"));
        QCOMPARE(answers.boxes[0].icon, QMessageBox::Warning);
        // The selection stays, so that the keys go on past it; no other drive's folders show.
        QVERIFY(folder);
        QCOMPARE(page.m_driveCombo->currentIndex(), 2);
        // Still 0 while the combo stands on 2: it holds the last drive that could be made current,
        // not the one selected. It becomes 1 below, once volB is accepted.
        QCOMPARE(page.m_lastDrive, 0);
        QCOMPARE(page.m_folderTree->topLevelItemCount(), 0);
        QCOMPARE(page.m_fileList->count(), 0);
        QCOMPARE(page.m_infoText->toPlainText(), QString());
        // A usable volume replaces the tree with its root.
        page.m_driveCombo->setCurrentIndex(1);
        page.OnSelchangeDriveCombo();
        QCOMPARE(page.m_lastDrive, 1);
        QCOMPARE(page.m_folderTree->topLevelItemCount(), 1);
        QCOMPARE(page.m_folderTree->currentItem()->text(0), m_volB + "/");
        // Changing to a drive also selects the first package in its root and shows its revision.
        QCOMPARE(page.m_infoText->toPlainText(), QString("Root"));
    }

    // The arrow keys reach every drive, also past one without a medium.
    void arrowsPassAnUnusableDrive() {
        MessageBoxAnswerer answers;
        auto dlg = OnFilePage(m_volA + "/prog/", {{m_volA.toStdString(), DriveKind::Fixed},
                                                  {m_missing.toStdString(), DriveKind::CdRom},
                                                  {m_volB.toStdString(), DriveKind::Removable}});
        Page page(*dlg);
        // Key events go to real widgets here, so the window must be active and the combo must have
        // the focus before the first key.
        Window(*dlg)->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Window(*dlg)));
        page.m_driveCombo->setFocus();
        QTest::keyClick(page.m_driveCombo, Qt::Key_Down);
        // TakeTexts also empties the list, so the next check sees only the boxes that came after
        // it.
        QCOMPARE(answers.TakeTexts(), QStringList(kDriveUnavailable));
        QCOMPARE(page.m_driveCombo->currentIndex(), 1);
        QTest::keyClick(page.m_driveCombo, Qt::Key_Down);
        QVERIFY(answers.boxes.isEmpty());
        QCOMPARE(page.m_driveCombo->currentIndex(), 2);
        QCOMPARE(page.m_folderTree->topLevelItem(0)->text(0), m_volB + "/");
        QCOMPARE(Texts(page.m_fileList), QStringList("root.vfp"));
        // Two steps from index 2: the first lands on the missing drive at 1 and brings the box,
        // the second reaches volA at 0 without one. Hence one text for both keys.
        QTest::keyClick(page.m_driveCombo, Qt::Key_Up);
        QTest::keyClick(page.m_driveCombo, Qt::Key_Up);
        QCOMPARE(answers.TakeTexts(), QStringList(kDriveUnavailable));
        QCOMPARE(page.m_driveCombo->currentIndex(), 0);
        QCOMPARE(page.m_folderTree->topLevelItem(0)->text(0), m_volA + "/");
    }

    // A keyboard user opens folders as a mouse user does: Right on a folder whose
    // subfolders were not looked for yet, Enter on any folder (again: it closes); a folder
    // that holds folders shows it before it is opened.
    // A revision longer than its two lines is read whole by keyboard: Tab from the file
    // list, then the keys scroll it to its last line, cut at a whole line.
    void longRevisionReadByKeyboard() {
        // A volume of its own, with "Firmware Files" directly below its root, leaves the shared
        // tree unchanged.
        QTemporaryDir program;
        QStringList lines;
        for (int i = 1; i <= 8; ++i) lines << QString("Change %1 of a long revision").arg(i);
        // The package has CR LF between its lines; the widget's text is compared with plain line
        // feeds below.
        WritePackage(program.filePath("Firmware Files/long.vfp"), lines.join("\r\n"));
        auto dlg =
            OnFilePage(program.path() + "/", {{program.path().toStdString(), DriveKind::Fixed}});
        QVERIFY(dlg);
        Page page(*dlg);
        Window(*dlg)->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Window(*dlg)));
        QCOMPARE(page.m_infoText->toPlainText(), lines.join("\n"));
        QVERIFY(page.m_infoText->verticalScrollBar()->isVisible());
        // Returns what went wrong as text, so an empty string means success and a failure prints
        // its own reason.
        QString wrong = ReadToTheEndByKeyboard(page.m_infoText, page.m_fileList);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        // The text cursor must have arrived in the last of the eight lines; a view that only
        // scrolled would leave it behind.
        QCOMPARE(page.m_infoText->textCursor().block().text(), lines.last());
        // The scale factor is part of the name, so runs at different scales keep separate
        // pictures; without the variable it is "1".
        SaveScreenshot(Window(*dlg),
                       "file_page_long_revision_" + qEnvironmentVariable("QT_SCALE_FACTOR", "1"));
    }

    void keysOpenFolders() {
        // Must exist before the page is opened, because the checks below expect the tree to know
        // already that "Other" holds folders.
        QVERIFY(QDir().mkpath(Path("volA/prog/Other/Downloads/Printer")));
        WritePackage(Path("volA/prog/Other/Downloads/Printer/new.vfp"), "New");
        MessageBoxAnswerer answers;
        auto dlg = OnFilePage(m_volA + "/prog/", Drives());
        Page page(*dlg);
        QTreeWidget* tree = page.m_folderTree;
        QTreeWidgetItem* prog = tree->topLevelItem(0)->child(1);
        // The children of "prog" are ".hidden", "empty", "Firmware Files" and "Other", so "Other"
        // is at index 3.
        QTreeWidgetItem* other = prog->child(3);
        QCOMPARE(other->text(0), QString("Other"));
        QCOMPARE(other->childCount(), 0);
        // No child items yet, but the arrow must show all the same: Qt hides it for a childless
        // item unless this policy is set. "empty" has no subfolders and keeps the policy without
        // an arrow.
        QCOMPARE(other->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
        QCOMPARE(prog->child(1)->childIndicatorPolicy(),
                 QTreeWidgetItem::DontShowIndicatorWhenChildless);  // "empty"
        QVERIFY(tree->rootIsDecorated());
        Window(*dlg)->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Window(*dlg)));
        tree->setFocus();
        tree->setCurrentItem(other);
        QTest::keyClick(tree, Qt::Key_Right);
        QCOMPARE(ChildTexts(other), QStringList("Downloads"));
        QVERIFY(other->isExpanded());
        QCOMPARE(Picture(other), 1);
        // In an expanded folder, Down moves to its first child, so this also proves that the new
        // item can be reached by keyboard.
        QTest::keyClick(tree, Qt::Key_Down);
        QTreeWidgetItem* downloads = tree->currentItem();
        QCOMPARE(downloads->text(0), QString("Downloads"));
        QTest::keyClick(tree, Qt::Key_Return);
        QCOMPARE(ChildTexts(downloads), QStringList("Printer"));
        QVERIFY(downloads->isExpanded());
        QVERIFY(Window(dlg->m_filePage)->isVisible());  // Enter stayed in the page
        QTest::keyClick(tree, Qt::Key_Down);
        QCOMPARE(tree->currentItem()->text(0), QString("Printer"));
        QCOMPARE(Texts(page.m_fileList), QStringList("new.vfp"));
        QCOMPARE(page.m_infoText->toPlainText(), QString("New"));
        SaveScreenshot(Window(*dlg), "file_page_keys_into_folders");
        QTest::keyClick(tree, Qt::Key_Up);
        // The keypad's Enter, where the earlier step used Return: the page has to take both. The
        // folder is open by now, so the key closes it and its picture goes back to 0.
        QTest::keyClick(tree, Qt::Key_Enter);
        QVERIFY(!downloads->isExpanded());
        QCOMPARE(Picture(downloads), 0);
        QVERIFY(answers.boxes.isEmpty());
        // Puts "Other" back as initTestCase made it, since later cases start in that folder.
        QVERIFY(QDir(Path("volA/prog/Other/Downloads")).removeRecursively());
    }

    // A bad package first in the start folder: its box comes once the file page is on the
    // screen and the port page is gone.
    void boxAfterItsPage() {
        bool filePageShown = false, portPageHidden = false;
        int boxes = 0;
        // The dialog is opened without going on to the file page, because the timer must be
        // running before Next is pressed.
        std::unique_ptr<CMainDlg> dlg = OpenWizardOn(m_volA + "/damaged/", Drives());
        QTimer poll;
        // The box runs its own event loop inside OnClickedNextButton, and the timer fires in that
        // loop. Both pages are looked at while the box is still up; afterwards it would be too
        // late to tell the order.
        connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible()) return;
            ++boxes;
            filePageShown = Window(dlg->m_filePage)->isVisible();
            portPageHidden = !Window(dlg->m_portPage)->isVisible();
            // Closes the box and so lets OnClickedNextButton return. Without it the case would
            // hang.
            box->accept();
        });
        poll.start(5);
        dlg->OnClickedNextButton();
        QCOMPARE(boxes, 1);
        QVERIFY(filePageShown);
        QVERIFY(portPageHidden);
        QCOMPARE(dlg->m_pageIndex, 1);
    }

    void damagedFirstPackage() {
        MessageBoxAnswerer answers;
        auto dlg = OnFilePage(m_volA + "/prog/", Drives());
        Page page(*dlg);
        // "damaged" is the root's first child by name.
        QTreeWidgetItem* damaged = page.m_folderTree->topLevelItem(0)->child(0);
        // Making a folder current lists its packages, selects the first and checks it, which is
        // what brings the box for a.vfp.
        page.m_folderTree->setCurrentItem(damaged);
        QCOMPARE(answers.TakeTexts(), QStringList(kDamagedUnusable));
        QCOMPARE(page.m_fileList->currentRow(), 0);
        QVERIFY(page.m_fileList->item(0)->isSelected());
        QCOMPARE(page.m_infoText->toPlainText(), QString());
        // Next checks the package again instead of relying on the earlier refusal, so the same box
        // comes a second time and the page stays.
        dlg->OnClickedNextButton();
        QCOMPARE(answers.TakeTexts(), QStringList(kDamagedUnusable));
        QCOMPARE(dlg->m_pageIndex, 1);
        // The user picks the good one.
        page.m_fileList->setCurrentRow(1);
        QCOMPARE(page.m_infoText->toPlainText(), QString("Rev B"));
        QVERIFY(answers.boxes.isEmpty());
    }

    // With a maker's key installed, a package without a signature is unusable: the page says
    // so when it is chosen and Next does not take it.
    void unsignedPackageWithKeyInstalled() {
        // The other cases know volA's folders: this one's goes again.
        auto removeKeyed = qScopeGuard([this] { QDir(Path("volA/keyed")).removeRecursively(); });
        // Written in the same way as the packages that other cases accept, so the key installed
        // next is what makes it unusable.
        WritePackage(Path("volA/keyed/Firmware Files/a.vfp"), "Rev A");
        // The keys lie in the program folder, beside "Firmware Files". Other cases use a different
        // program folder, so this key does not affect them.
        QDir().mkpath(Path("volA/keyed/Trusted Keys"));
        QFile key(Path("volA/keyed/Trusted Keys/maker.pub"));
        QVERIFY(key.open(QIODevice::WriteOnly));
        key.write(
            "untrusted comment: minisign public key BF214A478BC1E50E\n"
            "RWQO5cGLR0ohv2Z7cJWvP2CCGu4hLmxsHRSs3SrnkOchurn9wup1371w\n");
        // Flushes the key to the disk; the page reads the file when it is entered below.
        key.close();
        MessageBoxAnswerer answers;
        auto dlg = OnFilePage(m_volA + "/keyed/", Drives());
        Page page(*dlg);
        // The box says why: the signature it lacks.
        const QString unsigned_ = kUnusable +
                                  "\n\na.vfp: it has no signature file (a.vfp.minisig beside it) "
                                  "and packages must be signed by a trusted key here.";
        QCOMPARE(answers.TakeTexts(), QStringList(unsigned_));
        QCOMPARE(page.m_infoText->toPlainText(), QString());
        dlg->OnClickedNextButton();
        QCOMPARE(answers.TakeTexts(), QStringList(unsigned_));
        QCOMPARE(dlg->m_pageIndex, 1);
    }

    // Boxes on entering the page and on choosing a file show the normal cursor; the wait
    // cursor is gone once the page is idle.
    void noWaitCursorOverBoxes() {
        MessageBoxAnswerer answers;
        auto dlg = OnFilePage(m_volA + "/damaged/", Drives());
        Page page(*dlg);
        page.m_fileList->setCurrentRow(1);
        page.m_fileList->setCurrentRow(0);
        // Entering the page brings the first box for a.vfp, row 1 is the good b.vfp and brings
        // none, and going back to row 0 brings the second.
        QCOMPARE(answers.boxes.size(), 2);
        for (const SeenBox& box : answers.boxes) {
            // The blank line after the fixed text shows that a reason follows it.
            QVERIFY(box.text.startsWith(kUnusable + "\n\n"));
            QVERIFY(!box.waitCursor);
        }
        QVERIFY(!QApplication::overrideCursor());
    }

    void packageGoneBeforeNext() {
        MessageBoxAnswerer answers;
        // "Other" has no "Firmware Files" below it, so the page stays in this folder and selects
        // the new file at once.
        WritePackage(Path("volA/prog/Other/gone.vfp"), "Gone");
        auto dlg = OnFilePage(m_volA + "/prog/Other/", Drives());
        QCOMPARE(Page(*dlg).m_infoText->toPlainText(), QString("Gone"));
        // The package was read when it was selected. Deleting it now shows that Next looks at the
        // disk again and does not go by what is on the screen.
        QVERIFY(QFile::remove(Path("volA/prog/Other/gone.vfp")));
        dlg->OnClickedNextButton();
        QCOMPARE(answers.TakeTexts(),
                 QStringList(kUnavailable + "\n\ngone.vfp: no such file or folder."));
        QCOMPARE(dlg->m_pageIndex, 1);
        QCOMPARE(Page(*dlg).m_infoText->toPlainText(), QString());
        // The list is not read again: the row stays selected although its file is gone, and only
        // the revision text is cleared.
        QVERIFY(Page(*dlg).m_fileList->item(0)->isSelected());
    }

    void backKeepsNextFromPortPageRebuilds() {
        MessageBoxAnswerer answers;
        auto dlg = OnFilePage(m_volA + "/prog/", Drives());
        Page page(*dlg);
        page.m_fileList->setCurrentRow(1);
        QTreeWidgetItem* folder = page.m_folderTree->currentItem();
        // A mark under a role that the page's own data is not expected to use. It survives while
        // the item does and is absent from a rebuilt tree, which is a surer sign than the address,
        // since a new item could get the old one.
        folder->setData(0, Qt::UserRole + 1, "seen before");
        dlg->OnClickedNextButton();
        QCOMPARE(Str(dlg->m_packagePath), m_volA + "/prog/Firmware Files/b.vfp");
        // One step back from page 2 returns to the file page as it was left: same tree item, same
        // package, same text.
        dlg->OnClickedBackButton();
        QCOMPARE(dlg->m_pageIndex, 1);
        QCOMPARE(page.m_folderTree->currentItem(), folder);
        QCOMPARE(page.m_fileList->currentItem()->text(), QString("b.vfp"));
        QCOMPARE(page.m_infoText->toPlainText(), QString("Rev B"));
        dlg->OnClickedNextButton();
        QCOMPARE(Str(dlg->m_packagePath), m_volA + "/prog/Firmware Files/b.vfp");
        // Back twice and Next: a fresh tree walked to the package folder again.
        dlg->OnClickedBackButton();
        dlg->OnClickedBackButton();
        dlg->OnClickedNextButton();
        QCOMPARE(dlg->m_pageIndex, 1);
        // The mark is gone, so the tree was built afresh. The choice of b.vfp is forgotten as
        // well, and the first package is selected again.
        QVERIFY(!page.m_folderTree->currentItem()->data(0, Qt::UserRole + 1).isValid());
        QCOMPARE(page.m_folderTree->currentItem()->text(0), QString("Firmware Files"));
        QCOMPARE(page.m_fileList->currentItem()->text(), QString("a.VFP"));
        QCOMPARE(page.m_infoText->toPlainText(), QString("Rev A"));
        QVERIFY(answers.boxes.isEmpty());
    }

    void doubleClickSearchesAFolderWithoutChildren() {
        auto dlg = OnFilePage(m_volA + "/prog/", Drives());
        Page page(*dlg);
        QTreeWidget* tree = page.m_folderTree;
        QTreeWidgetItem* empty = tree->topLevelItem(0)->child(1)->child(1);
        QCOMPARE(empty->text(0), QString("empty"));
        auto doubleClick = [&] {
            // A double-click is a click and a second press that the system marks as double.
            QPoint centre = tree->visualItemRect(empty).center();
            QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, centre);
            QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, centre);
        };
        // visualItemRect gives a point that can be clicked only if the item is inside the visible
        // part of the tree.
        tree->scrollToItem(empty);
        doubleClick();
        QCOMPARE(tree->currentItem(), empty);
        // The picture changes to open because the folder was searched, even though it has no
        // children and nothing could expand.
        QCOMPARE(Picture(empty), 1);
        QCOMPARE(empty->childCount(), 0);
        // A folder made meanwhile appears on the next double-click, which also opens it.
        QVERIFY(QDir().mkpath(Path("volA/prog/empty/new")));
        // The folder still has no child items, so it is searched again and "new" is found.
        doubleClick();
        QCOMPARE(ChildTexts(empty), QStringList("new"));
        QVERIFY(empty->isExpanded());
        QCOMPARE(Picture(empty), 1);
        // With children it is never searched again, only closed and opened.
        QVERIFY(QDir().mkpath(Path("volA/prog/empty/newer")));
        // Now there is a child item, so the double-click only closes the folder: "newer" is on the
        // disk but must not appear.
        doubleClick();
        QCOMPARE(ChildTexts(empty), QStringList("new"));
        QVERIFY(!empty->isExpanded());
        QCOMPARE(Picture(empty), 0);
    }

    // Started with a package (opened from the desktop): its folder walked to, it selected
    // and checked, whatever comes first there; Next takes it.
    void openedPackage_data() {
        QTest::addColumn<QString>("package");
        QTest::addColumn<QString>("drive");
        QTest::addColumn<QString>("selected");  // the list's current text, "" for none
        QTest::addColumn<QString>("info");
        QTest::addColumn<QStringList>("boxes");
        // The folder's first package is the damaged a.vfp. No box is expected, which shows that
        // only the opened package was checked.
        QTest::newRow("beside a damaged one, which is not checked") << "volA/damaged/b.vfp"
                                                                    << "volA"
                                                                    << "b.vfp"
                                                                    << "Rev B" << QStringList();
        QTest::newRow("on another drive") << "volB/root.vfp"
                                          << "volB"
                                          << "root.vfp"
                                          << "Root" << QStringList();
        QTest::newRow("named in another letter case") << "volA/PROG/Firmware Files/B.VFP"
                                                      << "volA"
                                                      << "b.vfp"
                                                      << "Rev B" << QStringList();
        QTest::newRow("unusable: the page's box") << "volA/damaged/a.vfp"
                                                  << "volA"
                                                  << "a.vfp"
                                                  << "" << QStringList(kDamagedUnusable);
        // The folder is still walked to, but its list is empty. The box has the plain text here,
        // without a reason after it.
        QTest::newRow("gone: the page's box") << "volA/prog/empty/gone.vfp"
                                              << "volA"
                                              << ""
                                              << "" << QStringList(kUnavailable);
    }

    void openedPackage() {
        QFETCH(QString, package);
        QFETCH(QString, selected);
        QFETCH(QString, info);
        MessageBoxAnswerer answers;
        auto dlg = OpenWizardOn(m_volA + "/prog/", Drives());
        // Has to be set before Next, because the page looks at it when it is entered. That is why
        // this case does not use OnFilePage, which opens the wizard and presses Next in one go.
        dlg->m_filePage.m_openedPackage = Path(package).toStdString();
        dlg->OnClickedNextButton();
        Page page(*dlg);
        QTEST(answers.TakeTexts(), "boxes");
        QFETCH(QString, drive);
        QCOMPARE(page.m_driveCombo->currentText(), Path(drive));
        // cleanPath removes the trailing separator of a volume's root: GetItemPath gives "volB/"
        // where QFileInfo's path for volB/root.vfp is "volB".
        QCOMPARE(QDir::cleanPath(Str(page.GetItemPath(page.m_folderTree->currentItem()))),
                 QFileInfo(Path(package)).path().replace("PROG", "prog"));
        // Null when the list is empty, as in the row for the missing file; it is then compared as
        // an empty string.
        QListWidgetItem* current = page.m_fileList->currentItem();
        QCOMPARE(current ? current->text() : QString(), selected);
        QCOMPARE(page.m_infoText->toPlainText(), info);
        dlg->OnClickedNextButton();
        // An empty revision marks the rows whose package was refused; for those the second Next is
        // not checked here.
        if (!info.isEmpty()) {
            QCOMPARE(dlg->m_pageIndex, 2);
            QCOMPARE(QFileInfo(Str(dlg->m_packagePath)).fileName(), selected);
        }
    }

    // A program folder whose "Firmware Files" holds no package (an installed one): the page
    // starts in the person's downloads folder, as their user folders name it.
    void downloadsFolderWhenFirmwareFilesIsEmpty_data() {
        QTest::addColumn<QString>("programFolder");
        QTest::addColumn<QString>("userDirs");  // user-dirs.dirs; "-" for no such file
        QTest::addColumn<QString>("selected");
        // The other entry before the download one must be skipped, and the name with "Ü" checks
        // that the file is read as UTF-8.
        QTest::newRow("named below $HOME")
            << "volA/installed/"
            << "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOWNLOAD_DIR=\"$HOME/Über Downloads\"\n"
            << "volB/home/Über Downloads";
        QTest::newRow("named by its whole path") << "volA/installed/"
                                                 << "XDG_DOWNLOAD_DIR=\"" + Path("volB/dl") + "\"\n"
                                                 << "volB/dl";
        // "-" leaves the configuration folder empty, so the page has to fall back to "Downloads"
        // below HOME.
        QTest::newRow("no user folders: ~/Downloads") << "volA/installed/"
                                                      << "-"
                                                      << "volB/home/Downloads";
        // volB/home/Downloads exists and holds a package, yet it is not used: a folder that is
        // named but missing does not lead to the default one.
        QTest::newRow("named folder missing: the program's folder stays")
            << "volA/installed/"
            << "XDG_DOWNLOAD_DIR=\"$HOME/gone\"\n"
            << "volA/installed/Firmware Files";
        QTest::newRow("Firmware Files with a package stays") << "volA/prog/"
                                                             << "-"
                                                             << "volA/prog/Firmware Files";
    }

    void downloadsFolderWhenFirmwareFilesIsEmpty() {
        QFETCH(QString, programFolder);
        QFETCH(QString, userDirs);
        // Stays in volA after this case. By name it sorts between "damaged" and "prog" and moves
        // "prog" from index 1 to 2, so cases that use those indexes have to run before this one.
        QDir().mkpath(Path("volA/installed/Firmware Files"));
        WritePackage(Path("volB/home/Über Downloads/firmware.vfp"), "Downloaded");
        WritePackage(Path("volB/home/Downloads/firmware.vfp"), "Downloaded");
        WritePackage(Path("volB/dl/firmware.vfp"), "Downloaded");
        QTemporaryDir config;
        if (userDirs != "-") {
            QFile file(config.filePath("user-dirs.dirs"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The file is closed at the end of this block, so its content is on the disk before
            // the page is opened.
            file.write(userDirs.toUtf8());
        }
        // Both variables are set before the dialog exists and put back when the row ends, so one
        // row's folders do not reach the next.
        EnvironmentFor home("HOME", Path("volB/home"));
        EnvironmentFor xdg("XDG_CONFIG_HOME", config.path());
        MessageBoxAnswerer answers;
        auto dlg = OnFilePage(Path(programFolder), Drives());
        Page page(*dlg);
        QFETCH(QString, selected);
        QCOMPARE(Str(page.GetItemPath(page.m_folderTree->currentItem())), Path(selected));
        QVERIFY(answers.boxes.isEmpty());
    }

    void joinPath_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("joined");
        QTest::newRow("below the root volume") << "/"
                                               << "x.vfp"
                                               << "/x.vfp";
        QTest::newRow("below a mount point") << "/media/stick/"
                                             << "Tools"
                                             << "/media/stick/Tools";
        // Separators on both sides of the joint shrink to one: "/media//" and "//x.vfp" give
        // "/media/x.vfp".
        QTest::newRow("runs of separators") << "/media//"
                                            << "//x.vfp"
                                            << "/media/x.vfp";
        QTest::newRow("plain") << "/a/b"
                               << "c"
                               << "/a/b/c";
    }

    void joinPath() {
        QFETCH(QString, folder);
        QFETCH(QString, name);
        // Works on the two strings alone, so no dialog and no real folders are needed.
        QTEST(Str(CPageFileChooser::JoinPath(folder.toStdString(), name.toStdString())), "joined");
    }
};

// Supplies main with an application object and runs the slots. The class is declared in a source
// file, so its generated moc code has to be included here, after the declaration.
QTEST_MAIN(FilePageTest)
#include "file_page_test.moc"
