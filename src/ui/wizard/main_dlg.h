// The wizard frame: the three pages above, logo, banner and Back/Next/Exit below.
#pragma once

#include <memory>
#include <string>

#include "controls.h"
#include "package_check.h"
#include "page_file_chooser.h"
#include "page_printer_port.h"
#include "page_program.h"

class CMainDlg : public controls::DialogEvents {
  public:
    static constexpr int kExitButton = 1000;
    static constexpr int kNextButton = 1001;
    static constexpr int kBackButton = 1002;

    CMainDlg();
    ~CMainDlg() override;

    // Creates the window, hidden, with its pages; false when the resource module has no
    // frame template.
    bool Create();
    // Creates the window and runs it until Exit or Close; -1 when it cannot be created.
    int DoModal();

    std::string m_portName;
    std::string m_packagePath;
    SignatureCheck m_packageSignature;  // what the file page's check found of its signature
    std::string m_programFolder;
    controls::Rgb m_brush;
    int m_hIcon;
    int m_pageIndex = -1;
    CWizardPage* m_pCurrentPage = nullptr;
    CPagePrinterPort m_portPage;
    CPageFileChooser m_filePage;
    CPageProgram m_programPage;

    // The banner's text with the version at the end of its first line made the program's.
    static std::string WithProgramVersion(const std::string& banner);
    // The frame's result when a stop request ended it after a run: the program's exit status
    // is then veldrane-flash's for an interrupted run when the run was interrupted.
    static constexpr int kEndedByStopRequest = 3;
    static constexpr int kExitInterruptedRun = 5;
    // Ends the wizard after a run that a stop request (a signal, the session's end) came
    // during; `interrupted`: it ended the run early.
    void EndAfterStopRequest(bool interrupted);
    bool m_runInterrupted = false;

    void OnClickedNextButton();
    void OnClickedBackButton();
    void OnClickedExitButton();

    bool OnInitDialog() override;
    void OnCommand(int id, controls::Notification what, controls::TreeItem item,
                   bool expanded) override;
    void OnPaint(controls::Canvas& canvas) override;
    std::optional<controls::CtlColours> OnCtlColor(controls::CtlKind kind) override;

  private:
    void ShowPage(int index, CWizardPage* page);
    void CreatePage(CWizardPage& page);

    // Last, so that the window goes before the pages it holds.
    std::unique_ptr<controls::Dialog> m_window;
};
