// The language bundle the build puts beside the program, chosen by the locale the test
// runs under (ctest runs it under de_DE.UTF-8 and under C): the frame's caption, page
// texts, a message box and the notice. Screenshots of the pages go to screenshots/.
#include <QDir>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include "controls.h"
#include "dialog_widgets.h"
#include "fonts.h"
#include "main_dlg.h"
#include "message_boxes.h"
#include "message_dialog.h"
#include "resource_module.h"
#include "template_dialog.h"
#include "texts.h"
#include "test_machine.h"
#include "ui_test_support.h"

namespace {

// The texts a person sees in each locale; the C locale gets the built-in set.
struct LanguageTexts {
    const char* locale;
    const char* suffix;  // of the screenshots
    const char* caption;
    const char* portLabel;
    const char* fileTitle;
    const char* fileSubtitle;
    const char* noFileBox;
    const char* noFileBoxCaption;
    const char* noticeCaption;
    const char* noticePrefix;
    const char* driveName;  // what a screen reader calls the drive box
};

const LanguageTexts kLanguages[] = {
    {"de_DE.UTF-8", "_de", "Corvane VELDRANE Firmware-Ladeprogramm", "Anschluss wählen",
     "Programmierung des VELDRANE-Druckers", "Wählen Sie die zu ladende Datei",
     "Keine Datei gewählt.\n\nBitte wählen Sie eine Datei.", "Fehler",
     "Firmware wird aktualisiert...", "Während der Programmierung", "Laufwerk"},
    {"C", "_c", "Corvane VELDRANE Firmware Loader", "Select a port to program",
     "Programming the VELDRANE Printer", "Select the file to download",
     "No file selected.\n\nPlease select a file.", "Error", "Updating Firmware...",
     "Do not press any printer keys", "Drive"},
};

const LanguageTexts* TextsOfThisLocale() {
    QByteArray locale = qgetenv("LC_ALL");
    for (const LanguageTexts& texts : kLanguages)
        if (locale == texts.locale) return &texts;
    return nullptr;
}

QString LabelText(const controls::DialogEvents& page, int id) {
    auto* label = ControlWidget<QLabel>(page, id);
    return label ? label->text() : QString("<no control %1>").arg(id);
}

}  // namespace

class LanguageTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { InstallFontSubstitutions(); }

    void theLocaleChoosesTheTexts() {
        const LanguageTexts* texts = TextsOfThisLocale();
        QVERIFY2(texts, "run under LC_ALL=de_DE.UTF-8 or LC_ALL=C");
        const QString suffix = texts->suffix;
        controls::LoadLanguageModule(VELDRANE_PROGRAM_DIR "/", "veldrane-loader",
                                     controls::LanguageAbbreviations());

        QTemporaryDir dir;
        MessageBoxAnswerer answers;
        auto dlg = OpenWizardOn(dir.path() + "/elsewhere/",
                                {{(dir.path() + "/not-mounted").toStdString(), DriveKind::CdRom}});
        QVERIFY(dlg);
        QCOMPARE(Window(*dlg)->windowTitle(), QString(texts->caption));
        QCOMPARE(LabelText(dlg->m_portPage, 1009), QString(texts->portLabel));
        SaveScreenshot(Window(*dlg), "language_port_page" + suffix);

        dlg->OnClickedNextButton();
        QCOMPARE(dlg->m_pageIndex, 1);
        QCOMPARE(LabelText(dlg->m_filePage, 1004), QString(texts->fileTitle));
        QCOMPARE(LabelText(dlg->m_filePage, 1005), QString(texts->fileSubtitle));
        QCOMPARE(ControlWidget(dlg->m_filePage, 1003)->accessibleName(), QString(texts->driveName));
        SaveScreenshot(Window(*dlg), "language_file_page" + suffix);
        answers.boxes.clear();
        dlg->OnClickedNextButton();
        QCOMPARE(answers.boxes.size(), 1);
        QCOMPARE(answers.boxes[0].text, QString(texts->noFileBox));
        QCOMPARE(answers.boxes[0].caption, QString(texts->noFileBoxCaption));

        CMessageDialog notice(dlg->dialog);
        CTemplateDialog* shown = VisibleNotice();
        QVERIFY(shown);
        QCOMPARE(shown->windowTitle(), QString(texts->noticeCaption));
        bool found = false;
        for (QLabel* label : shown->findChildren<QLabel*>())
            found = found || label->text().startsWith(texts->noticePrefix);
        QVERIFY(found);
        SaveScreenshot(shown, "language_notice" + suffix);
    }

    // Every text of the table in the locale's language (a new text left untranslated shows
    // English in a German box), its value marker kept where the text has one.
    void everyTextIsInTheLocalesLanguage() {
        const LanguageTexts* texts = TextsOfThisLocale();
        QVERIFY2(texts, "run under LC_ALL=de_DE.UTF-8 or LC_ALL=C");
        controls::LoadLanguageModule(VELDRANE_PROGRAM_DIR "/", "veldrane-loader",
                                     controls::LanguageAbbreviations());
        bool translated = QByteArray(texts->suffix) != "_c";
        for (const BuiltInText* text = BuiltInTexts(); text->text; ++text) {
            std::string shown = controls::LoadResourceString(text->id);
            QVERIFY2(translated == (shown != text->text),
                     qPrintable(QString("%1: %2").arg(text->id).arg(QString::fromStdString(shown))));
            QCOMPARE(shown.find("%1") != std::string::npos,
                     std::string(text->text).find("%1") != std::string::npos);
        }
    }
};

QTEST_MAIN(LanguageTest)
#include "language_test.moc"
