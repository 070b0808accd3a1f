// The application: chooses the resource module, then runs the wizard until it closes.
#pragma once

#include <string>

// What "--version" prints, on every platform: "veldrane-loader 1.0.0" and a line end.
std::string VersionLine();

class CFirmwareLoaderApp {
  public:
    // `programName`: the program's file name without its extension, which names the
    // language module. `openedPackage`: an absolute path the wizard was started with
    // (a package opened from the desktop), or "".
    explicit CFirmwareLoaderApp(std::string programName, std::string openedPackage = "");

    // The whole run of the program. Always false: there is no message loop after it.
    bool InitInstance();
    // The program's exit status once InitInstance returned: 0, or veldrane-flash's status for
    // an interrupted run when a stop request ended a run early.
    int ExitStatus() const { return m_exitStatus; }
    // The first module in "Resources" beside the program becomes the resource module.
    bool LoadResourceModule();

  private:
    // Runs the frame as a modal dialog; false when the resource module cannot make it.
    bool RunFrame();
    // Reports the resource module in use as unusable and drops it.
    void PassOver();

    std::string m_programName;
    std::string m_openedPackage;
    int m_exitStatus = 0;
};
