// The resource module: built-in set, a bundle in "Resources" replacing it, the language
// bundle winning, and the built-in pictures.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

#include "dialog_widgets.h"
#include "firmware_loader_app.h"
#include "fonts.h"
#include "main_dlg.h"
#include "resource_module.h"

namespace {

// The slash is part of the constant, so a test only appends a file name to get the path of a
// bundle.
const QString kBundles = QStringLiteral(TEST_BUNDLE_DIR "/");

// Runs the program as `name` until its window shows, then closes the window: the
// caption it showed, and what the program said on stderr.
QString RunProgram(const std::string& name, QString* shownCaption) {
    // The timer is armed before InitInstance because the window is up only while that call runs;
    // the ticks come from the event loop that runs inside it.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        // Each tick looks again, so a window that comes up late is still caught 20 ms later.
        // Hidden and untitled top-level widgets are skipped.
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->isVisible() && !window->windowTitle().isEmpty()) {
                *shownCaption = window->windowTitle();
                window->close();
            }
    });
    closer.start(20);
    QTemporaryFile errors;
    if (!errors.open()) return {};
    // Flushed before and after the redirection: text already waiting goes to the real stderr, and
    // what the program wrote is in the file before descriptor 2 is put back.
    std::fflush(stderr);
    // Descriptor 2 itself is redirected, so output is caught however it is written. The copy in
    // `saved` brings the real stderr back for the test log and is then closed, or each call would
    // leak a descriptor.
    int saved = dup(2);
    dup2(errors.handle(), 2);
    CFirmwareLoaderApp app(name);
    app.InitInstance();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    // The duplicated descriptor shares its file offset with `errors`, so after the writes the
    // position is at the end and readAll would find nothing without the seek.
    errors.seek(0);
    return QString::fromLocal8Bit(errors.readAll());
}

// Builds a wizard from the module now in force without showing it. A frame that cannot be created
// gives a text no bundle uses as its caption, so the caller's comparison fails with a readable
// message.
QString Caption() {
    CMainDlg dlg;
    return dlg.Create() ? DialogWidget(dlg)->windowTitle() : QString("<no frame>");
}

}  // namespace

// The tests share one piece of state, the module behind ResourceModule::Current(). A test puts
// bundles into a temporary folder, loads from there and reads texts back, either directly or
// through a newly created wizard.
class ResourcesTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { InstallFontSubstitutions(); }
    // Runs after each test and each data row, also after a failed one, so a bundle loaded by one
    // test does not change the texts the next one sees.
    void cleanup() { ResourceModule::Current().UseBuiltIn(); }

    void noBundleKeepsTheBuiltInSet() {
        QTemporaryDir program;
        // Asked twice: first with no "Resources" folder at all, then with an empty one. Both
        // report false and leave the module as it was.
        QVERIFY(!LoadResourceModule(program.path() + "/"));
        QDir(program.path()).mkdir("Resources");
        QVERIFY(!LoadResourceModule(program.path() + "/"));
        QVERIFY(ResourceModule::Current().IsBuiltIn());
        QCOMPARE(Caption(), QString("Corvane VELDRANE Firmware Loader"));
    }

    void bundleReplacesTheBuiltInTexts() {
        QTemporaryDir program;
        QDir(program.path()).mkdir("Resources");
        QVERIFY(QFile::copy(kBundles + "translated.rcc", program.path() + "/Resources/fr.rcc"));
        QVERIFY(LoadResourceModule(program.path() + "/"));
        const ResourceModule& module = ResourceModule::Current();
        // Texts are checked on three levels: a string by its number, the frame's caption, and
        // labels that come from the page templates.
        QCOMPARE(module.String(160), QString("Erreur de transfert."));
        CMainDlg dlg;
        QVERIFY(dlg.Create());
        QCOMPARE(DialogWidget(dlg)->windowTitle(), QString("Chargeur de micrologiciel VELDRANE"));
        QCOMPARE(ControlWidget<QLabel>(dlg.m_portPage, 1009)->text(),
                 QString("Choisissez un port"));
        QCOMPARE(ControlWidget<QLabel>(dlg.m_filePage, 1005)->text(),
                 QString("Choisissez le fichier à charger"));
    }

    void bundleIsTheOnlySource() {
        // A string the bundle lacks is missing, not taken from the built-in table.
        QTemporaryDir program;
        QDir(program.path()).mkdir("Resources");
        QVERIFY(QFile::copy(kBundles + "other.rcc", program.path() + "/Resources/x.rcc"));
        QVERIFY(LoadResourceModule(program.path() + "/"));
        // QString() compares equal to an empty string, so this accepts a null or an empty result,
        // but no text from the built-in table.
        QCOMPARE(ResourceModule::Current().String(160), QString());
        // A string the bundle does have shows that the bundle was really loaded and that the empty
        // result above is not a failed load.
        QCOMPARE(ResourceModule::Current().String(156), QString("Other bundle caption"));
    }

    void onlyTheFirstOfTwoBundlesIsUsed() {
        QTemporaryDir program;
        QDir resources(program.path());
        resources.mkdir("Resources");
        resources.cd("Resources");
        QVERIFY(QFile::copy(kBundles + "translated.rcc", resources.filePath("a.rcc")));
        QVERIFY(QFile::copy(kBundles + "other.rcc", resources.filePath("b.rcc")));
        // The folder's own unsorted order depends on the file system, so the test asks for it
        // instead of expecting a.rcc. If b.rcc is listed first, BundlePath must end in b.rcc and
        // the caption must be the other bundle's.
        QString first = resources.entryList({"*.rcc"}, QDir::Files, QDir::Unsorted).first();
        QVERIFY(LoadResourceModule(program.path() + "/"));
        QCOMPARE(ResourceModule::Current().BundlePath(), resources.filePath(first));
        QCOMPARE(Caption(), first == "a.rcc" ? QString("Chargeur de micrologiciel VELDRANE")
                                             : QString("Other bundle caption"));
    }

    void unloadableFirstBundleLeavesTheBuiltInSet_data() {
        QTest::addColumn<bool>("fifo");
        QTest::newRow("not a bundle") << false;
        // Reading a FIFO would block the start until someone writes to it.
        QTest::newRow("a FIFO") << true;
    }
    void unloadableFirstBundleLeavesTheBuiltInSet() {
        QFETCH(bool, fifo);
        QTemporaryDir program;
        QDir(program.path()).mkdir("Resources");
        QString bundle = program.path() + "/Resources/broken.rcc";
        if (fifo) {
            // mkfifo returns 0 on success, so a FIFO that could not be made stops the test here
            // and does not pass as a bundle that failed to load.
            QCOMPARE(mkfifo(QFile::encodeName(bundle).constData(), 0600), 0);
        } else {
            // `junk` is closed, and so flushed, at the end of this block, before the loader looks
            // at the file.
            QFile junk(bundle);
            QVERIFY(junk.open(QIODevice::WriteOnly));
            junk.write("not a bundle");
        }
        QVERIFY(!LoadResourceModule(program.path() + "/"));
        // The caption shows more than the false result does: the failed load has not left the
        // module half replaced.
        QCOMPARE(Caption(), QString("Corvane VELDRANE Firmware Loader"));
    }

    void languageBundleThatIsAFifoIsPassedOver() {
        QTemporaryDir program;
        QString folder = program.path() + "/";
        QCOMPARE(mkfifo(QFile::encodeName(folder + "loaderDEU.rcc").constData(), 0600), 0);
        QVERIFY(QFile::copy(kBundles + "other.rcc", folder + "loaderLOC.rcc"));
        // The file name is the folder, the base name, the abbreviation and ".rcc", tried in the
        // order of the list. Here loaderDEU.rcc exists but is a FIFO, so loaderLOC.rcc is taken.
        QVERIFY(LoadLanguageModule(folder, "loader", {"DEU", "LOC"}));
        QCOMPARE(Caption(), QString("Other bundle caption"));
    }

    void languageBundleWinsOverResources() {
        QTemporaryDir program;
        QString folder = program.path() + "/";
        QDir(program.path()).mkdir("Resources");
        QVERIFY(QFile::copy(kBundles + "translated.rcc", folder + "Resources/fr.rcc"));
        QVERIFY(QFile::copy(kBundles + "other.rcc", folder + "loaderLOC.rcc"));
        // "Resources" is loaded first and the language bundle after it; the later successful load
        // replaces the earlier one.
        QVERIFY(LoadResourceModule(folder));
        QVERIFY(LoadLanguageModule(folder, "loader", {"DEU", "LOC"}));
        QCOMPARE(Caption(), QString("Other bundle caption"));
        // Without a language bundle the choice from "Resources" stands.
        QVERIFY(!LoadLanguageModule(folder, "loader", {"DEU"}));
        // A failed call changes nothing. The module in force is still loaderLOC.rcc from the call
        // before, so its caption shows and not the French one.
        QCOMPARE(Caption(), QString("Other bundle caption"));
    }

    void missingPageTemplateLeavesThatPageOut() {
        QVERIFY(ResourceModule::Current().UseBundle(kBundles + "no_port_page.rcc"));
        CMainDlg dlg;
        QVERIFY(dlg.Create());
        // A child widget counts as visible only when its parents are, so the frame has to be shown
        // before the file page's visibility means anything.
        DialogWidget(dlg)->show();
        QVERIFY(!dlg.m_portPage.dialog);  // no stray empty window
        // The absent page keeps its place in the numbering: the wizard starts at 0 with no port
        // page, and Next must still lead to 1, the file page, with no port chosen.
        QCOMPARE(dlg.m_pageIndex, 0);
        dlg.OnClickedNextButton();
        QCOMPARE(dlg.m_pageIndex, 1);
        QVERIFY(DialogWidget(dlg.m_filePage)->isVisible());
    }

    // A module without the frame is passed over: the wizard comes up in the built-in set
    // and stderr names the module.
    void moduleWithoutTheFrameFallsBackToTheBuiltInSet() {
        // The module is put in force before the program starts, so InitInstance meets a module
        // whose frame cannot be created and has to drop it by itself.
        QVERIFY(ResourceModule::Current().UseBundle(kBundles + "no_frame.rcc"));
        QString shownCaption;
        QString said = RunProgram("veldrane-loader", &shownCaption);
        QCOMPARE(shownCaption, QString("Corvane VELDRANE Firmware Loader"));
        QVERIFY(ResourceModule::Current().IsBuiltIn());
        QVERIFY2(said.contains("passed over the resource module " + kBundles + "no_frame.rcc"),
                 qPrintable(said));
    }

    // A language module without the frame gives way to the next language, not straight
    // to the built-in set.
    void languageModuleWithoutTheFrameGoesOnToTheNext() {
        ResourceModule::Current().UseBuiltIn();
        // Language modules are looked for beside the program: here, the test's folder.
        QString folder = QCoreApplication::applicationDirPath() + "/";
        std::vector<std::string> order = controls::LanguageAbbreviations();
        // With LOC alone, `first` and `last` would be the same path and the second copy would
        // fail, so there is nothing to test.
        if (order.size() < 2) QSKIP("the system names no language but LOC");
        QString first = folder + "langtest" + QString::fromStdString(order.front()) + ".rcc";
        QString last = folder + "langtestLOC.rcc";
        // QFile::copy does not overwrite, so files left by an interrupted run have to go first.
        QFile::remove(first);
        QFile::remove(last);
        QVERIFY(QFile::copy(kBundles + "no_frame.rcc", first));
        QVERIFY(QFile::copy(kBundles + "other.rcc", last));
        QString shownCaption;
        QString said = RunProgram("langtest", &shownCaption);
        // Removed before the checks, because a failing check returns from the function at once and
        // would leave the files beside the program.
        QFile::remove(first);
        QFile::remove(last);
        QCOMPARE(shownCaption, QString("Other bundle caption"));
        QVERIFY2(said.contains("passed over the resource module " + first), qPrintable(said));
    }

    void languageAbbreviations_data() {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("system");
        QTest::addColumn<QStringList>("expected");
        struct Case {
            const char* name;
            const char* user;
            const char* system;
            QStringList expected;
        };
        // The user's locale comes first, then the system's, each with its specific name before the
        // neutral one, and LOC closes the list. A name appears once: en_GB gives ENG and ENU,
        // en_US gives ENU again, and the result is ENG, ENU, LOC. A locale without a name, such as
        // C or kw_GB, adds nothing.
        const Case cases[] = {
            {"same", "en_US", "en_US", {"ENU", "LOC"}},
            {"specific then neutral", "en_GB", "en_US", {"ENG", "ENU", "LOC"}},
            {"two languages", "de_CH", "fr_CA", {"DES", "DEU", "FRC", "FRA", "LOC"}},
            {"German", "de_DE", "C", {"DEU", "LOC"}},
            {"French", "fr_FR", "C", {"FRA", "LOC"}},
            {"Spanish", "es_ES", "C", {"ESN", "LOC"}},
            {"Mexican Spanish", "es_MX", "C", {"ESM", "ESN", "LOC"}},
            {"Simplified Chinese", "zh_CN", "C", {"CHS", "LOC"}},
            {"Traditional Chinese", "zh_TW", "C", {"CHT", "CHS", "LOC"}},
            {"Swedish", "sv_SE", "C", {"SVE", "LOC"}},
            {"Czech", "cs_CZ", "C", {"CSY", "LOC"}},
            {"Norwegian Bokmal", "nb_NO", "C", {"NOR", "LOC"}},
            {"Norwegian Nynorsk", "nn_NO", "C", {"NON", "NOR", "LOC"}},
            {"Brazilian", "pt_BR", "pt_PT", {"PTB", "PTG", "LOC"}},
            {"territory without a name: neutral only", "de_BE", "C", {"DEU", "LOC"}},
            {"language without a name", "kw_GB", "en_US", {"ENU", "LOC"}},
            {"C locale", "C", "C", {"LOC"}},
        };
        // Qt Test stores a streamed const char* as a QString, which is why the first two columns
        // are declared with that type.
        for (const Case& c : cases) QTest::newRow(c.name) << c.user << c.system << c.expected;
    }

    void languageAbbreviations() {
        QFETCH(QString, user);
        QFETCH(QString, system);
        QTEST(LanguageAbbreviations(QLocale(user), QLocale(system)), "expected");
    }

    void builtInPictures_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("size");
        // Bits per pixel. A depth of 4 means a colour table of at most 2^4 = 16 entries; at 24 the
        // picture has no table, so its colour count is 0.
        QTest::addColumn<int>("depth");
        QTest::newRow("logo") << "142" << QSize(151, 31) << 24;
        QTest::newRow("printer") << "149" << QSize(303, 250) << 24;
        for (const char* small : {"143", "144", "145", "146", "147", "148"})
            QTest::newRow(small) << small << QSize(16, 16) << 4;
        for (const char* face :
             {"BACKU", "BACKD", "BACKX", "NEXTU", "NEXTD", "NEXTX", "EXITU", "EXITD", "EXITX"})
            QTest::newRow(face) << face << QSize(75, 23) << 24;
        for (const char* face : {"PROGRAMU", "PROGRAMD", "PROGRAMX"})
            QTest::newRow(face) << face << QSize(112, 23) << 24;
    }

    void builtInPictures() {
        QFETCH(QString, name);
        // Only names with letters test this, as BACKU asked for as "backu"; the numbers are the
        // same in lower case.
        QImage image = ResourceModule::Current().Bitmap(name.toLower());  // names ignore case
        QTEST(image.size(), "size");
        QFETCH(int, depth);
        if (depth == 4)
            QVERIFY(image.colorCount() <= 16);
        else
            QVERIFY(image.colorCount() == 0);
    }

    void smallPicturesAreMaskedWithDarkRed() {
        QPixmap folder = ResourceModule::Current().MaskedPicture(146);
        // Converted so that every pixel carries an alpha value, whatever format the pixmap hands
        // back.
        QImage masked = folder.toImage().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(qAlpha(masked.pixel(0, 0)), 0);    // the dark red corner
        QCOMPARE(qAlpha(masked.pixel(5, 8)), 255);  // the folder itself
    }

    void templatesConvertWithTheirFontsBaseUnits() {
        std::optional<DialogTemplate> notice = ResourceModule::Current().Template(103);
        QVERIFY(notice);
        QCOMPARE(notice->fontFace, QString("MS Sans Serif"));
        QCOMPARE(notice->size, QSize(168, 53));
        // An unknown number gives an empty optional, not an empty template.
        QVERIFY(!ResourceModule::Current().Template(999));
        DialogUnits units(PointFont("MS Shell Dlg", 80));
        QVERIFY(units.baseX() > 3 && units.baseY() > 8);
        // Four horizontal units make one base width and eight vertical units one base height. With
        // a base of 6 by 13 the result is x 6, y 13, width 60, height 130. Multiples of 4 and 8
        // leave nothing to round, so the check holds for any font.
        QCOMPARE(units.ToPixels(QRect(4, 8, 40, 80)),
                 QRect(units.baseX(), units.baseY(), 10 * units.baseX(), 10 * units.baseY()));
    }
};

QTEST_MAIN(ResourcesTest)
#include "resources_test.moc"
