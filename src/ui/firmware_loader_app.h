// The application: chooses the resource module, then runs the wizard until it closes.
#pragma once

#include <QApplication>

class CFirmwareLoaderApp : public QApplication {
    Q_OBJECT
  public:
    CFirmwareLoaderApp(int& argc, char** argv);

    // The whole run of the program. Always false: there is no message loop after it.
    bool InitInstance();
    // The first bundle in "Resources" beside the program becomes the resource module.
    bool LoadResourceModule();
};
