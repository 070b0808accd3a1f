/*
 * Prepares fonts and resources, then runs the wizard dialog to its end inside InitInstance. The
 * resource module must be settled before CMainDlg is constructed, because its constructor already
 * takes the icon from the current module.
 */
#include "firmware_loader_app.h"

#include <QFileInfo>
#include <QLocale>

#include "fonts.h"
#include "main_dlg.h"
#include "program_folder.h"
#include "resource_module.h"

CFirmwareLoaderApp::CFirmwareLoaderApp(int& argc, char** argv) : QApplication(argc, argv) {}

bool CFirmwareLoaderApp::LoadResourceModule() {
    // The :: is needed because the member function hides the free one.
    return ::LoadResourceModule(QString::fromStdString(ProgramFolder()));
}

bool CFirmwareLoaderApp::InitInstance() {
    InstallFontSubstitutions();
    LoadResourceModule();
    // A language bundle beside the program wins over the one from "Resources".
    QLocale user(QLocale::system().uiLanguages().value(0, QLocale::system().name()));
    LoadLanguageModule(QString::fromStdString(ProgramFolder()),
                       QFileInfo(applicationFilePath()).completeBaseName(),
                       LanguageAbbreviations(user, QLocale::system()));
    // Where per-user settings would live; the program stores none.
    setOrganizationName(QStringLiteral("Local AppWizard-Generated Applications"));
    CMainDlg dialog(nullptr);
    // -1 means the dialog could not be created, so it never ran.
    if (dialog.DoModal() == -1)
        qWarning("veldrane-loader: the resource module has no usable wizard window (dialog 102)");
    return false;
}
