#include <QApplication>
#include <QFileInfo>
#include <QSessionManager>
#include <cstdio>
#include <cstring>

#include "firmware_loader_app.h"
#include "fonts.h"
#include "template_dialog.h"

int main(int argc, char** argv) {
    // Answered before Qt starts, so that it works without a display.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("veldrane-loader %s\n", VELDRANE_VERSION);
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
