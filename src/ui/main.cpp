#include "firmware_loader_app.h"

int main(int argc, char** argv) {
    CFirmwareLoaderApp app(argc, argv);
    app.InitInstance();
    return 0;
}
