#include "firmware_loader_app.h"

#include "controls.h"
#include "main_dlg.h"
#include "program_folder.h"

std::string VersionLine() {
    return std::string("veldrane-loader ") + VELDRANE_VERSION + "\n";
}

CFirmwareLoaderApp::CFirmwareLoaderApp(std::string programName, std::string openedPackage)
    : m_programName(std::move(programName)), m_openedPackage(std::move(openedPackage)) {}

bool CFirmwareLoaderApp::LoadResourceModule() {
    return controls::LoadResourceModule(ProgramFolder());
}

bool CFirmwareLoaderApp::InitInstance() {
    // The candidates in the order they win: the language modules beside the program (the
    // user's language first), the module from "Resources", the built-in set. A module
    // that cannot make the frame (a stray or foreign file) is passed over for the next,
    // so the person gets a window in the best set that has one.
    LoadResourceModule();
    for (const std::string& abbreviation : controls::LanguageAbbreviations()) {
        if (!controls::LoadLanguageModule(ProgramFolder(), m_programName, {abbreviation})) continue;
        if (RunFrame()) return false;
        PassOver();
        // The language module replaced the one from "Resources": that one comes back.
        LoadResourceModule();
    }
    if (RunFrame()) return false;
    if (controls::ResourceModuleFile().empty()) {
        controls::ReportStartupProblem("the built-in resources have no wizard window (dialog 102)");
        return false;
    }
    PassOver();
    if (!RunFrame())
        controls::ReportStartupProblem("the built-in resources have no wizard window (dialog 102)");
    return false;
}

void CFirmwareLoaderApp::PassOver() {
    controls::ReportStartupProblem("passed over the resource module " +
                                   controls::ResourceModuleFile() +
                                   ": it has no usable wizard window (dialog 102)");
    controls::UseBuiltInResources();
}

bool CFirmwareLoaderApp::RunFrame() {
    CMainDlg dialog;
    dialog.m_filePage.m_openedPackage = m_openedPackage;
    int result = dialog.DoModal();
    if (result == CMainDlg::kEndedByStopRequest && dialog.m_runInterrupted)
        m_exitStatus = CMainDlg::kExitInterruptedRun;
    return result != -1;
}
