#include "firmware_loader_app.h"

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
    if (RunFrame()) return false;
    // A module that cannot make the frame (a stray or foreign file) is passed over: the
    // person gets the wizard in the built-in set rather than no window at all.
    std::string passedOver = controls::ResourceModuleFile();
    if (passedOver.empty()) {
        controls::ReportStartupProblem("the built-in resources have no wizard window (dialog 102)");
        return false;
    }
    controls::ReportStartupProblem("passed over the resource module " + passedOver +
                                   ": it has no usable wizard window (dialog 102); using the "
                                   "built-in resources");
    controls::UseBuiltInResources();
    if (!RunFrame())
        controls::ReportStartupProblem("the built-in resources have no wizard window (dialog 102)");
    return false;
}

bool CFirmwareLoaderApp::RunFrame() {
    CMainDlg dialog;
    return dialog.DoModal() != -1;
}
