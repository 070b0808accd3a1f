// The program page's whole run against the simulated printer on a pty: the boxes and
// their order, Status.log, the controls and the progress during and after a run.
#include <QApplication>
#include <QDir>
#include <QFontMetricsF>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <QWindow>
#include <cmath>
#include <memory>

#include "bitmap_button.h"
#include "engine.h"
#include "fonts.h"
#include "kernel_target.h"
#include "main_dlg.h"
#include "package_check.h"
#include "pty_server.h"
#include "resource_module.h"
#include "temp_dir.h"
#include "template_dialog.h"
#include "test_machine.h"
#include "ui_test_support.h"

namespace {

const std::string kHeader =
    "<REVISION>\r\nDemo 2.0\r\n<END REVISION>\r\n<DEVICE SETUP>\r\nHead: A\r\nWidth: 80\r\n"
    "<END DEVICE SETUP>\r\n<CODE>\r\n";
const std::string kTrailer = "****** END OF CURRENT UPDATE ******\r\n\r\n";

std::vector<uint8_t> Package(const std::vector<uint8_t>& image) {
    std::vector<uint8_t> bytes(kHeader.begin(), kHeader.end());
    bytes.insert(bytes.end(), image.begin(), image.end());
    return bytes;
}

std::vector<uint8_t> Image(size_t size) {
    std::vector<uint8_t> image(size);
    for (size_t i = 0; i < size; ++i) image[i] = static_cast<uint8_t>(i * 13 % 251);
    return image;
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

Fault FaultAt(FaultKind kind, Stage stage, int at = -1, uint8_t code = 0) {
    Fault fault;
    fault.kind = kind;
    fault.stage = stage;
    fault.at = at;
    fault.code = code;
    return fault;
}

// What the page looked like when a message box came up.
struct SeenBox {
    QString caption, text, details;
    QMessageBox::Icon icon;
    bool noticeShown, programEnabled, backEnabled;
    int barValue;
    QString percentText;
};

// A printer on a pty, a program folder with the kernel modules, and the wizard whose
// program page is shown with a port and a package, as the other pages would leave them.
class PageRun {
  public:
    // `paced`: the printer takes as long as a real line, so that a run lasts long
    // enough to be seen mid-way on any machine.
    explicit PageRun(KernelTargetConfig config = {}, bool paced = false, bool modules = true)
        : m_sim(std::make_unique<KernelTarget>(std::move(config)), paced) {
        m_sim.Start();
        if (modules) WriteModules();
        dlg.m_programFolder = dir.Folder();
    }

    void WriteModules() {
        for (const char* name : {"Genm2329.cde", "Gene2329.cde", "Genw2329.cde"})
            dir.Write(name, {0x01, 0x02, 0x03});
    }

    // `chosen` runs on the package file before the page is shown (signs it, say).
    bool Open(const std::vector<uint8_t>& packageBytes,
              const std::function<void(const std::string&)>& chosen = {}) {
        std::string package = dir.Write("chosen.vfp", packageBytes);
        if (chosen) chosen(package);
        if (!dlg.Create()) return false;
        DialogWidget(dlg)->open();
        LoadFirmwarePackage(package.c_str(), true);  // the file page's check
        dlg.m_portName = m_sim.SlavePath();
        dlg.m_packagePath = package;
        Window(page())->show();
        // Buttons and pages as the frame leaves them on its last page.
        Window(dlg.m_portPage)->hide();
        BackButton(dlg)->setEnabled(true);
        NextButton(dlg)->setEnabled(false);
        return true;
    }

    CPageProgram& page() { return dlg.m_programPage; }
    QProgressBar* bar() { return ControlWidget<QProgressBar>(page(), CPageProgram::kProgressBar); }
    CBitmapButton* programButton() {
        return ControlWidget<CBitmapButton>(page(), CPageProgram::kProgramButton);
    }
    QString percentText() {
        return ControlWidget<QLabel>(page(), CPageProgram::kPercentText)->text();
    }
    std::string Log() const { return TempDir::Read(dir.Path("Status.log")); }
    std::vector<uint8_t> HostBytes() { return m_sim.HostBytes(); }
    std::vector<uint8_t> Flash() {
        return m_sim.Inspect(
            [](TargetSide& s, auto&) { return static_cast<KernelTarget&>(s).Flash(); });
    }

    // Clicks Program; boxes are answered and recorded, `duringRun` runs on the poll.
    std::vector<SeenBox> Program(const std::function<void()>& duringRun = {}) {
        std::vector<SeenBox> boxes;
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) {
                if (duringRun) duringRun();
                return;
            }
            if (!box->isVisible()) return;
            boxes.push_back({box->windowTitle(), box->text(), box->detailedText(), box->icon(),
                             VisibleNotice() != nullptr, programButton()->isEnabled(),
                             BackButton(dlg)->isEnabled(), bar()->value(), percentText()});
            if (boxes.size() == 1 && box->text().startsWith("Firmware"))
                successShot = SaveScreenshot(box, "program_success_box");
            if (boxes.size() == 1 && !failureShotName.isEmpty())
                SaveScreenshot(box, failureShotName);
            box->accept();
        });
        poll.start();
        page().OnClickedProgramButton();
        return boxes;
    }

    TempDir dir;
    CMainDlg dlg;
    QString successShot;
    QString failureShotName;  // the first box is kept under this name when set

  private:
    PtyServer m_sim;
};

bool Minisign(const std::vector<std::string>& args) {
    QStringList arguments;
    for (const std::string& arg : args) arguments << QString::fromStdString(arg);
    QProcess process;
    process.start(MINISIGN_PATH, arguments);
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

void VerifyIdle(PageRun& run) {
    QVERIFY(!VisibleNotice());
    QVERIFY(run.programButton()->isEnabled());
    QVERIFY(BackButton(run.dlg)->isEnabled());
    QVERIFY(ExitButton(run.dlg)->isEnabled());
    QCOMPARE(run.bar()->value(), 0);
    QCOMPARE(run.percentText(), QString("0 %"));
    QVERIFY(QApplication::overrideCursor() == nullptr);
}

}  // namespace

class ProgramPageTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() {
        InstallFontSubstitutions();
        ResourceModule::Current().UseBuiltIn();
    }

    void showsThePackageTextsAndTakesThePort() {
        PageRun run;
        QVERIFY(run.Open(Package(Image(10))));
        QCOMPARE(ControlWidget<QPlainTextEdit>(run.page(), 1012)->toPlainText(),
                 QString("Demo 2.0"));
        QCOMPARE(ControlWidget<QPlainTextEdit>(run.page(), 1013)->toPlainText(),
                 QString("Head: A\nWidth: 80"));
        QCOMPARE(std::string(run.page().m_params->Params().portName), run.dlg.m_portName);
        QCOMPARE(run.bar()->value(), 0);
        QCOMPARE(run.percentText(), QString("0 %"));
    }

    // Packages are written on Windows: a text that is not UTF-8 is Windows-1252.
    void packageTextsInEitherEncoding_data() {
        QTest::addColumn<QByteArray>("revision");
        QTest::addColumn<QString>("shown");
        QTest::newRow("UTF-8") << QByteArray("R\xC3\xA9vision \xE2\x82\xAC 2") << "Révision € 2";
        QTest::newRow("Windows-1252")
            << QByteArray("R\xE9vision \x80 2 \x96 \x9F") << "Révision € 2 – Ÿ";
        QTest::newRow("ASCII") << QByteArray("Demo 2.0") << "Demo 2.0";
        // Data, not a caption: no "&" is taken for a key's underline.
        QTest::newRow("ampersands")
            << QByteArray("Rev A&B 2.0 (R&D) \xC3\xA9") << "Rev A&B 2.0 (R&D) é";
    }

    void packageTextsInEitherEncoding() {
        QFETCH(QByteArray, revision);
        std::string header = "<REVISION>\r\n" + revision.toStdString() +
                             "\r\n<END REVISION>\r\n<DEVICE SETUP>\r\n" + revision.toStdString() +
                             "\r\n<END DEVICE SETUP>\r\n<CODE>\r\n";
        std::vector<uint8_t> bytes(header.begin(), header.end());
        bytes.push_back(0x5A);
        PageRun run;
        QVERIFY(run.Open(bytes));
        QTEST(ControlWidget<QPlainTextEdit>(run.page(), 1012)->toPlainText(), "shown");
        QTEST(ControlWidget<QPlainTextEdit>(run.page(), 1013)->toPlainText(), "shown");
    }

    void successfulRun() {
        PageRun run({}, true);
        std::vector<uint8_t> image = Image(16 * 1024);  // about 1.5 s on the line
        QVERIFY(run.Open(Package(image)));
        QList<int> paintedValues;
        QString midRunShot;
        bool inputIgnored = true;
        auto duringRun = [&] {
            if (!VisibleNotice()) return;  // not yet running
            int value = run.bar()->value();
            if (paintedValues.isEmpty() || paintedValues.last() != value) paintedValues << value;
            if (value > 0) {
                inputIgnored =
                    inputIgnored && !run.programButton()->isEnabled() &&
                    !ExitButton(run.dlg)->isEnabled() &&
                    !(Window(run.dlg)->windowHandle()->flags() & Qt::WindowCloseButtonHint);
                // Clicks, keys and close requests go nowhere while the run lasts.
                BackButton(run.dlg)->setEnabled(true);  // even an enabled one
                QTest::mouseClick(BackButton(run.dlg), Qt::LeftButton);
                BackButton(run.dlg)->setEnabled(false);
                QTest::keyClick(Window(run.dlg), Qt::Key_Escape);
                Window(run.dlg)->close();
                inputIgnored =
                    inputIgnored && Window(run.dlg)->isVisible() && Window(run.page())->isVisible();
            }
            if (midRunShot.isEmpty() && value > 0 && value < 100) {
                midRunShot = SaveScreenshot(Window(run.dlg), "program_page_mid_run");
                SaveScreenshot(VisibleNotice(), "program_notice_mid_run");
            }
        };
        std::vector<SeenBox> boxes = run.Program(duringRun);

        QCOMPARE(boxes.size(), size_t(1));
        QCOMPARE(boxes[0].caption, QString("Success"));
        // What the log's "please reset target" asks of the person.
        QCOMPARE(boxes[0].text,
                 QString("Firmware has been successfully loaded.\n\nSwitch the "
                         "printer off and on again: it starts the new firmware then."));
        QCOMPARE(boxes[0].icon, QMessageBox::Warning);
        // Behind the box the bar and the percentage agree on the whole run, the text whole.
        QCOMPARE(boxes[0].barValue, 100);
        QCOMPARE(boxes[0].percentText, QString("100 %"));
        auto* percent = ControlWidget<QLabel>(run.page(), CPageProgram::kPercentText);
        QVERIFY(percent->fontMetrics().horizontalAdvance("100 %") <=
                percent->contentsRect().width());
        QVERIFY(!boxes[0].noticeShown);  // the notice went before the success box
        QVERIFY(boxes[0].programEnabled && boxes[0].backEnabled);
        QVERIFY(boxes[0].details.isEmpty());
        // The window was painted while the run lasted: the bar moved through the middle.
        bool midway = std::any_of(paintedValues.begin(), paintedValues.end(),
                                  [](int v) { return v > 0 && v < 100; });
        QVERIFY2(midway, qPrintable(QString::number(paintedValues.size())));
        QVERIFY(inputIgnored);
        QVERIFY(!midRunShot.isEmpty());
        QVERIFY(!run.successShot.isEmpty());
        VerifyIdle(run);
        QVERIFY(Window(run.dlg)->windowHandle()->flags() & Qt::WindowCloseButtonHint);
        // Program was disabled during the run; the keyboard user finds the focus on it again.
        QCOMPARE(Window(run.dlg)->focusWidget(), run.programButton());

        std::vector<uint8_t> flash = run.Flash();
        QVERIFY(std::equal(image.begin(), image.end(), flash.begin()));
        std::string log = run.Log();
        QVERIFY(log.rfind("1: Setting baud rate\r\n2: Baud rate set to 115200 bps\r\n", 0) == 0);
        QVERIFY(EndsWith(log, "1: Programming complete, please reset target\r\n" + kTrailer));
    }

    void failedRuns_data() {
        QTest::addColumn<QByteArray>("package");  // "" means no file at all
        QTest::addColumn<int>("imageSize");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("details");
        QTest::addColumn<bool>("logged");
        QTest::addColumn<bool>("sent");
        // A refused package's box names the file and what is wrong with it.
        const QString unavailable =
            "The selected file is unavailable.\n\nPlease select another file.";
        const QString unusable = "The selected file is unusable.\n\nPlease select another file.";
        QTest::newRow("package missing")
            << QByteArray() << 0 << unavailable + "\n\nchosen.vfp: no such file or folder."
            << QString() << false << false;
        QTest::newRow("package damaged")
            << QByteArray("<REVISION>\r\nno end\r\n") << 0
            << unusable +
                   "\n\nchosen.vfp: not a firmware package: its tags <DEVICE SETUP>, <CODE> are "
                   "missing."
            << QString() << false << false;
        QTest::newRow("empty image")
            << QByteArray("ok") << 0
            << unusable + "\n\nchosen.vfp: its image is empty: there is nothing to program."
            << QString() << false << false;
        QTest::newRow("image too large")
            << QByteArray("ok") << 0x80080 << "File transfer error."
            << "Image ends at 0x0008007F, beyond the flash, which ends at 0x0007FFFF" << true
            << true;
        QTest::newRow("printer fails") << QByteArray("ok") << -1 << "File transfer error."
                                       << "Error, kernel says: ERASE_ERROR" << true << true;
    }

    void failedRuns() {
        QFETCH(QByteArray, package);
        QFETCH(int, imageSize);
        QFETCH(QString, text);
        QFETCH(QString, details);
        QFETCH(bool, logged);
        QFETCH(bool, sent);
        KernelTargetConfig config;
        if (imageSize < 0)
            config.faults.push_back(
                {FaultKind::ErrorReply, Stage::EraseBlock, 1, 0x51, {}, 1, 0, 0});
        PageRun run(config);
        std::vector<uint8_t> bytes = package == "ok"
                                         ? Package(Image(imageSize < 0 ? 300 : imageSize))
                                         : std::vector<uint8_t>(package.begin(), package.end());
        QVERIFY(run.Open(bytes));
        if (package.isEmpty()) std::remove(run.dlg.m_packagePath.c_str());
        std::vector<uint8_t> flashBefore = run.Flash();

        std::vector<SeenBox> boxes = run.Program();
        QCOMPARE(boxes.size(), size_t(1));
        QCOMPARE(boxes[0].caption, QString("Error"));
        QVERIFY2(boxes[0].text.startsWith(text), qPrintable(boxes[0].text));
        QCOMPARE(boxes[0].icon, QMessageBox::Warning);
        // Error boxes come while the notice is up and the controls are still disabled.
        QVERIFY(boxes[0].noticeShown);
        QVERIFY(!boxes[0].programEnabled && !boxes[0].backEnabled);
        // The engine's reason follows string 160 in the box itself.
        QVERIFY2(details.isEmpty() || boxes[0].text.contains("\n\n" + details + "\n\n"),
                 qPrintable(boxes[0].text));
        VerifyIdle(run);

        std::string log = run.Log();
        // A printer left at the working rate needs switching off and on: said in the verdict.
        QCOMPARE(boxes[0].text.contains("switch it off and on"), sent);
        if (logged) {
            QVERIFY(EndsWith(log, "0: " + details.toStdString() + "\r\n" + kTrailer));
        } else {
            QCOMPARE(log, std::string());
        }
        QCOMPARE(!run.HostBytes().empty(), sent);
        if (imageSize > 0) QVERIFY(run.Flash() == flashBefore);  // nothing erased
    }

    // Every run that did not succeed says in the box itself what the engine said, what it
    // means, what the run left the printer with and where the log is.
    void failureVerdicts_data() {
        QTest::addColumn<QList<Fault>>("faults");
        QTest::addColumn<bool>("portGone");
        QTest::addColumn<bool>("interruptWhileWriting");
        QTest::addColumn<QStringList>("paragraphs");  // after string 160, before the log
        const QString kept = "Nothing was erased: the printer's firmware is as it was.";
        const QString gone =
            "The printer has no working firmware now: switch it off and on, then program it "
            "again, with the same package, before using it.";
        QTest::newRow("before the port opens")
            << QList<Fault>{} << true << false
            << QStringList{
                   "Can't open PORT\nNo such device: PORT is not there. Is the printer "
                   "plugged in and on?",
                   "The port PORT is not there.", kept};
        QTest::newRow("before the bit-rate switch")
            << QList<Fault>{FaultAt(FaultKind::Silence, Stage::BitRate)} << false << false
            << QStringList{"No acknowledge from target",
                           "The printer did not answer: it is switched off, or connected to "
                           "another port. Switch it on, check the port and the cable, and try "
                           "again.",
                           kept};
        QTest::newRow("after the bit-rate switch")
            << QList<Fault>{FaultAt(FaultKind::Silence, Stage::DeviceInquiry)} << false << false
            << QStringList{"Incomprehensible reply from target",
                           "The printer stopped answering during the run: the cable or its USB "
                           "bridge may have been unplugged. Check the connection and try again.",
                           "Nothing was erased, but the printer still listens at another bit "
                           "rate: switch it off and on before the next run. Its firmware is as "
                           "it was."};
        QTest::newRow("during erase")
            << QList<Fault>{FaultAt(FaultKind::ErrorReply, Stage::EraseBlock, 1, 0x51)} << false
            << false
            << QStringList{"Error, kernel says: ERASE_ERROR",
                           "The printer reported a fault while it was being programmed. Try "
                           "again; if it happens again, the printer needs service.",
                           gone};
        QTest::newRow("during write")
            << QList<Fault>{FaultAt(FaultKind::ErrorReply, Stage::WriteBlock, 2, 0x53)} << false
            << false
            << QStringList{"Error, kernel says: WRITE_ERROR",
                           "The printer reported a fault while it was being programmed. Try "
                           "again; if it happens again, the printer needs service.",
                           gone};
        QTest::newRow("interrupted")
            << QList<Fault>{} << false << true
            << QStringList{"Programming interrupted during \"Writing image to the EEPROM\"",
                           "Programming was stopped before it was complete.", gone};
    }

    void failureVerdicts() {
        QFETCH(QList<Fault>, faults);
        QFETCH(bool, portGone);
        QFETCH(bool, interruptWhileWriting);
        QFETCH(QStringList, paragraphs);
        KernelTargetConfig config;
        config.faults.assign(faults.begin(), faults.end());
        PageRun run(config, interruptWhileWriting);
        QVERIFY(run.Open(Package(Image(interruptWhileWriting ? 8 * 1024 : 300))));
        QString port = QString::fromStdString(run.dlg.m_portName);
        if (portGone) {
            port = QString::fromStdString(run.dir.Path("ttyUSB9"));
            run.dlg.m_portName = port.toStdString();
            Window(run.page())->hide();
            Window(run.page())->show();  // the page takes the port again when it is shown
        }
        // Qt scales a 144 DPI screen by 1.5 and calls it 96 DPI.
        QScreen* screen = QApplication::primaryScreen();
        QString dpi =
            QString::number(qRound(screen->logicalDotsPerInch() * screen->devicePixelRatio()));
        run.failureShotName = QString("program_failure_%1_%2dpi")
                                  .arg(QString(QTest::currentDataTag()).replace(' ', '_'), dpi);
        // The run layer's stop, as a stop request from outside would ask for it.
        auto duringRun = [&] {
            if (interruptWhileWriting && run.Log().find("Writing block") != std::string::npos)
                RequestRunInterruption();
        };
        std::vector<SeenBox> boxes = run.Program(duringRun);
        WithdrawRunInterruption();

        QCOMPARE(boxes.size(), size_t(1));
        QStringList expected = {"File transfer error.", "Programming terminated."};
        for (const QString& paragraph : paragraphs)
            expected << QString(paragraph).replace("PORT", port);
        expected << "The log of this run is " + QString::fromStdString(run.dir.Path("Status.log")) +
                        ": keep it when you ask for help.";
        QCOMPARE(boxes[0].text, expected.join("\n\n"));
        QCOMPARE(boxes[0].details, QString());
        VerifyIdle(run);
    }

    // The box in the user's language: the verdict and the words come from the language
    // bundle as string 160 does; the engine's own text stays as the log has it.
    void failureBoxInGerman() {
        QVERIFY(LoadLanguageModule(VELDRANE_PROGRAM_DIR "/", "veldrane-loader", {"DEU"}));
        KernelTargetConfig config;
        config.faults.push_back(FaultAt(FaultKind::ErrorReply, Stage::EraseBlock, 1, 0x51));
        PageRun run(config);
        QVERIFY(run.Open(Package(Image(300))));
        run.failureShotName = "program_failure_german";
        std::vector<SeenBox> boxes = run.Program();
        ResourceModule::Current().UseBuiltIn();
        QCOMPARE(boxes.size(), size_t(1));
        QCOMPARE(boxes[0].caption, QString("Fehler"));
        QCOMPARE(
            boxes[0].text,
            QStringList({"Fehler bei der Dateiübertragung.",
                         "Die Programmierung wurde abgebrochen.", "Error, kernel says: ERASE_ERROR",
                         "Der Drucker hat beim Programmieren einen Fehler gemeldet. Versuchen "
                         "Sie es erneut; tritt der Fehler wieder auf, muss der Drucker zum "
                         "Service.",
                         "Der Drucker hat jetzt keine funktionierende Firmware: Schalten Sie "
                         "ihn aus und wieder ein und programmieren Sie ihn dann mit derselben "
                         "Datei erneut, bevor Sie ihn benutzen.",
                         "Das Protokoll dieser Programmierung ist " +
                             QString::fromStdString(run.dir.Path("Status.log")) +
                             ": Bewahren Sie es auf, wenn Sie um Hilfe bitten."})
                .join("\n\n"));
    }

    // With a maker's key installed the page names the signer of the package before Program;
    // a package changed after it was chosen is refused by Program, nothing sent.
    void signedPackageShowsItsSigner() {
        PageRun run;
        std::string keyId;
        auto signWithTrustedKey = [&](const std::string& package) {
            std::string keys = run.dir.Path("Trusted Keys");
            QVERIFY(QDir().mkpath(QString::fromStdString(keys)));
            QVERIFY(
                Minisign({"-G", "-W", "-p", keys + "/maker.pub", "-s", run.dir.Path("maker.key")}));
            QVERIFY(Minisign({"-S", "-s", run.dir.Path("maker.key"), "-m", package, "-t",
                              "device=2329 revision=demo"}));
            PackageCheck check =
                CheckPackageFile(package, {run.dlg.m_programFolder});  // the file page's
            QCOMPARE(int(check.signature.status), int(SignatureStatus::Verified));
            keyId = check.signature.keyId;
            run.dlg.m_packageSignature = check.signature;
        };
        QVERIFY(run.Open(Package(Image(300)), signWithTrustedKey));
        QCOMPARE(ControlWidget<QPlainTextEdit>(run.page(), 1012)->toPlainText(),
                 QString::fromStdString("Demo 2.0\n\nSigned by key " + keyId +
                                        ": device=2329 revision=demo"));

        std::vector<uint8_t> changed = Package(Image(301));
        run.dir.Write("chosen.vfp", changed);
        std::vector<SeenBox> boxes = run.Program();
        QCOMPARE(boxes.size(), size_t(1));
        QVERIFY2(boxes[0].text.startsWith("The selected file is unusable."),
                 qPrintable(boxes[0].text));
        QVERIFY(run.HostBytes().empty());
        QCOMPARE(run.Log(), std::string());
    }

    // The engine only says it cannot open the port; the box says why, as a person can act on.
    void portThatWillNotOpen() {
        PageRun run;
        QVERIFY(run.Open(Package(Image(300))));
        const QString gone = QString::fromStdString(run.dir.Path("ttyUSB9"));
        run.dlg.m_portName = gone.toStdString();
        Window(run.page())->hide();
        Window(run.page())->show();  // the page takes the port again when it is shown
        std::vector<SeenBox> boxes = run.Program();
        QCOMPARE(boxes.size(), size_t(1));
        QVERIFY2(
            boxes[0].text.startsWith("File transfer error.\n\nProgramming terminated.\n\nCan't "
                                     "open " +
                                     gone + "\nNo such device"),
            qPrintable(boxes[0].text));
        VerifyIdle(run);
    }

    void twoRunsBothLogged() {
        PageRun run;
        QVERIFY(run.Open(Package(Image(300))));
        QCOMPARE(run.Program().size(), size_t(1));
        QCOMPARE(run.Program().size(), size_t(1));
        std::string log = run.Log();
        size_t first = log.find(kTrailer);
        QVERIFY(first != std::string::npos);
        QVERIFY(EndsWith(log, kTrailer));
        QVERIFY(log.find("1: Setting baud rate", first) != std::string::npos);
        QVERIFY(log.rfind(kTrailer) > first);
    }

    void logLockedByAnotherProgram() {
        TempDir state;  // the user's state folder takes the log the other program holds
        qputenv("XDG_STATE_HOME", QByteArray::fromStdString(state.Folder()));
        StatusLog other;  // another loader that holds the log
        PageRun run;
        QVERIFY(other.Open(run.dir.Folder()));
        other.WriteMessage(1, "the other one's");
        QVERIFY(run.Open(Package(Image(300))));
        std::vector<SeenBox> boxes = run.Program();
        qunsetenv("XDG_STATE_HOME");
        QCOMPARE(boxes.size(), size_t(1));
        QCOMPARE(boxes[0].caption, QString("Success"));
        QVERIFY2(boxes[0].details.contains("in use"), qPrintable(boxes[0].details));
        QCOMPARE(run.Log(), std::string("1: the other one's\r\n"));
        std::string moved = TempDir::Read(state.Path("veldrane-loader/Status.log"));
        QVERIFY2(moved.find("Programming complete") != std::string::npos, moved.c_str());
    }

    // A fresh install has no module files: the page says so before Program is pressed,
    // and no longer once they are copied.
    void missingModuleFilesSaidBeforeProgram() {
        PageRun run({}, false, false);
        QVERIFY(run.Open(Package(Image(300))));
        auto* notice = ControlWidget<QLabel>(run.page(), CPageProgram::kModuleNotice);
        QCOMPARE(notice->text(),
                 QString("The printer maker's kernel module files (Genm2329.cde, Gene2329.cde, "
                         "Genw2329.cde) are not in the program folder %1. No package carries "
                         "them: copy them into the program folder, as root (as an administrator "
                         "on Windows), then press Program.")
                     .arg(QString::fromStdString(run.dir.Folder())));
        QVERIFY(notice->isVisible());
        SaveScreenshot(Window(run.dlg), "program_page_no_modules");
        run.WriteModules();
        Window(run.page())->hide();
        Window(run.page())->show();
        QCOMPARE(notice->text(), QString());
        QVERIFY(run.HostBytes().empty());
    }

    // A long revision and a long device set-up are read whole with the keyboard: in the Tab
    // order, scrolled by the keys to their last line, and cut at a whole line.
    void longTextsReadByKeyboard() {
        std::string revision, setup;
        for (int i = 1; i <= 6; ++i) revision += "Change " + std::to_string(i) + "\r\n";
        for (int i = 1; i <= 60; ++i) setup += "Setting " + std::to_string(i) + ": on\r\n";
        std::string header = "<REVISION>\r\n" + revision + "Last change\r\n<END REVISION>\r\n" +
                             "<DEVICE SETUP>\r\n" + setup + "<END DEVICE SETUP>\r\n<CODE>\r\n";
        std::vector<uint8_t> bytes(header.begin(), header.end());
        bytes.push_back(0x5A);
        PageRun run;
        QVERIFY(run.Open(bytes));
        auto* revisionText = ControlWidget<QPlainTextEdit>(run.page(), 1012);
        auto* setupText = ControlWidget<QPlainTextEdit>(run.page(), 1013);
        Window(run.dlg)->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Window(run.dlg)));
        // Before it is read the box shows the first line, and a bar says there is more.
        QCOMPARE(revisionText->cursorForPosition(QPoint(0, 0)).block().text(), QString("Change 1"));
        QVERIFY(revisionText->verticalScrollBar()->isVisible());
        QString wrong = ReadToTheEndByKeyboard(setupText, run.programButton(), true);
        QVERIFY2(wrong.isEmpty(), qPrintable("device set-up: " + wrong));
        wrong = ReadToTheEndByKeyboard(revisionText, setupText, true);
        QVERIFY2(wrong.isEmpty(), qPrintable("revision: " + wrong));
        QCOMPARE(revisionText->textCursor().block().text(), QString("Last change"));
        QVERIFY(revisionText->verticalScrollBar()->value() > 0);
        SaveScreenshot(Window(run.dlg),
                       "program_page_long_texts_" + qEnvironmentVariable("QT_SCALE_FACTOR", "1"));
    }

    // A revision that fits looks as the static text it used to be: no bar, no frame.
    void shortRevisionLooksAsAText() {
        PageRun run;
        QVERIFY(run.Open(Package(Image(300))));
        auto* revision = ControlWidget<QPlainTextEdit>(run.page(), 1012);
        QVERIFY(revision->isReadOnly());
        QVERIFY(!revision->verticalScrollBar()->isVisible());
        QCOMPARE(revision->frameWidth(), 0);
        QCOMPARE(revision->palette().color(QPalette::Base), QColor(205, 205, 205));
        QCOMPARE(revision->palette().color(QPalette::Text), QColor(0, 0, 128));
    }

    void enterAndEscapeDoNothing() {
        PageRun run;
        QVERIFY(run.Open(Package(Image(300))));
        for (QWidget* target : {static_cast<QWidget*>(run.programButton()),
                                ControlWidget(run.page(), 1012), ControlWidget(run.page(), 1013)}) {
            target->setFocus();
            QTest::keyClick(target, Qt::Key_Return);
            QTest::keyClick(target, Qt::Key_Escape);
        }
        QVERIFY(Window(run.page())->isVisible());
        QVERIFY(Window(run.dlg)->isVisible());
        QVERIFY(run.HostBytes().empty());
    }
};

QTEST_MAIN(ProgramPageTest)
#include "program_page_test.moc"
