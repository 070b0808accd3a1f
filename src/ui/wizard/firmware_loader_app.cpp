#include "firmware_loader_app.h"

#include <cstdio>

#include "controls.h"
#include "main_dlg.h"
#include "program_folder.h"

CFirmwareLoaderApp::CFirmwareLoaderApp(std::string programName)
    : m_programName(std::move(programName)) {}

bool CFirmwareLoaderApp::LoadResourceModule() {
    return controls::LoadResourceModule(ProgramFolder());
}

bool CFirmwareLoaderApp::InitInstance() {
    LoadResourceModule();
    // A language module beside the program wins over the one from "Resources".
    controls::LoadLanguageModule(ProgramFolder(), m_programName, controls::LanguageAbbreviations());
    CMainDlg dialog;
    if (dialog.DoModal() == -1)
        std::fprintf(
            stderr,
            "veldrane-loader: the resource module has no usable wizard window (dialog 102)\n");
    return false;
}
