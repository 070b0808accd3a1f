#include <QApplication>
#include <QFileInfo>
#include <cstdio>
#include <cstring>

#include "firmware_loader_app.h"
#include "fonts.h"

int main(int argc, char** argv) {
    // Answered before Qt starts, so that it works without a display.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("veldrane-loader %s\n", VELDRANE_VERSION);
        return 0;
    }
    QApplication qt(argc, argv);
    InstallFontSubstitutions();
    // Where per-user settings would live; the program stores none.
    QApplication::setOrganizationName(QStringLiteral("Local AppWizard-Generated Applications"));
    CFirmwareLoaderApp app(
        QFileInfo(QApplication::applicationFilePath()).completeBaseName().toStdString());
    app.InitInstance();
    return 0;
}
