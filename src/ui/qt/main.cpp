#include <QApplication>
#include <QFileInfo>
#include <QSessionManager>
#include <cstdio>
#include <cstring>

#include "firmware_loader_app.h"
#include "fonts.h"
#include "template_dialog.h"

namespace {

const char kUsage[] =
    "Usage: veldrane-loader [OPTION]\n"
    "Load a firmware package into a VELDRANE printer: a wizard of three pages (the port,\n"
    "the package, Program).\n"
    "\n"
    "  --help     print this text and exit\n"
    "  --version  print the version and exit\n"
    "\n"
    "The program folder is the folder the program is in (links followed): the printer\n"
    "maker's kernel module files are read from it, its \"Firmware Files\" folder is\n"
    "offered first, and Status.log is written into it, or into\n"
    "$XDG_STATE_HOME/veldrane-loader/ (~/.local/state/veldrane-loader/) when the folder\n"
    "cannot be written. A language bundle veldrane-loader<LNG>.rcc beside the program\n"
    "gives the wizard the texts of the locale's language (LANG=de_DE.UTF-8: DEU).\n";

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
    InstallFontSubstitutions();
    // A logout or shutdown would end a run half-way: it is refused while a run lasts, as
    // the window's Close is.
    QObject::connect(&qt, &QGuiApplication::commitDataRequest, [](QSessionManager& session) {
        if (CTemplateDialog::AnyCloseRefused() && session.allowsInteraction()) session.cancel();
    });
    // Where per-user settings would live; the program stores none.
    QApplication::setOrganizationName(QStringLiteral("Local AppWizard-Generated Applications"));
    CFirmwareLoaderApp app(
        QFileInfo(QApplication::applicationFilePath()).completeBaseName().toStdString());
    app.InitInstance();
    return 0;
}
