#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QSessionManager>
#include <QSocketNotifier>
#include <cstdio>
#include <cstring>

#include "firmware_loader_app.h"
#include "fonts.h"
#include "run_under_way.h"
#include "stop_requests.h"
#include "template_dialog.h"

namespace {

const char kUsage[] =
    "Usage: veldrane-loader [OPTION] [PACKAGE]\n"
    "Load a firmware package into a VELDRANE printer: a wizard of three pages (the port,\n"
    "the package, Program). Given a PACKAGE (a .vfp file opened from the desktop), the\n"
    "package page opens on it, in its folder, already checked.\n"
    "\n"
    "  --help     print this text and exit\n"
    "  --version  print the version and exit\n"
    "\n"
    "The program folder is the folder the program is in (links followed): the printer\n"
    "maker's kernel module files are read from it, its \"Firmware Files\" folder is\n"
    "offered first (when it holds no package: the user's downloads folder, as\n"
    "~/.config/user-dirs.dirs names it), and Status.log is written into it, or into\n"
    "$XDG_STATE_HOME/veldrane-loader/ (~/.local/state/veldrane-loader/) when the folder\n"
    "cannot be written. A language bundle veldrane-loader<LNG>.rcc beside the program\n"
    "gives the wizard the texts of the locale's language (LANG=de_DE.UTF-8: DEU).\n"
    "\n"
    "SIGTERM, SIGINT (Ctrl-C) or SIGHUP during a run stops it at its next frame: Status.log\n"
    "gets the interruption and its trailer, the outcome goes to standard error, and the\n"
    "program ends with status 5. Outside a run they end the program as Exit does.\n";

// The package the wizard was started with: the one argument Qt left, as an absolute path
// in the file system's bytes; "" without one. False (told on stderr) for anything else.
bool OpenedPackage(const QStringList& arguments, std::string& package) {
    if (arguments.size() <= 1) return true;
    if (arguments.size() > 2 || arguments[1].startsWith('-')) {
        std::fprintf(stderr, "veldrane-loader: takes one package and no other argument: %s\n",
                     qPrintable(arguments.mid(1).join(' ')));
        return false;
    }
    package = QFile::encodeName(QFileInfo(arguments[1]).absoluteFilePath()).toStdString();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // Answered before Qt starts, so that they work without a display (help2man, ssh).
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::fputs(VersionLine().c_str(), stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    QApplication qt(argc, argv);
    std::string package;
    if (!OpenedPackage(QApplication::arguments(), package)) return 64;
    InstallFontSubstitutions();
    // A logout or shutdown would end a run half-way: it is refused while a run lasts, as
    // the window's Close is.
    QObject::connect(&qt, &QGuiApplication::commitDataRequest, [](QSessionManager& session) {
        if (CTemplateDialog::AnyCloseRefused() && session.allowsInteraction()) session.cancel();
    });
    // A signal or Ctrl-C during a run ends it at its next frame, logged, as on the command
    // line; a terminal's hang-up too, since nobody may be left to see the window. One outside
    // a run ends the program as Exit does.
    CatchStopRequests({true, true});
    QSocketNotifier stops(static_cast<qintptr>(StopWakeHandle()), QSocketNotifier::Read);
    QObject::connect(&stops, &QSocketNotifier::activated, [] {
        ClearStopWake();
        if (!RunIsUnderWay()) QApplication::exit(0);
    });
    // Where per-user settings would live; the program stores none.
    QApplication::setOrganizationName(QStringLiteral("Local AppWizard-Generated Applications"));
    CFirmwareLoaderApp app(
        QFileInfo(QApplication::applicationFilePath()).completeBaseName().toStdString(), package);
    app.InitInstance();
    return app.ExitStatus();
}
