#include <cstdio>
#include <cstring>

#include "firmware_loader_app.h"

int main(int argc, char** argv) {
    // Answered before Qt starts, so that it works without a display.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("veldrane-loader %s\n", VELDRANE_VERSION);
        return 0;
    }
    CFirmwareLoaderApp app(argc, argv);
    app.InitInstance();
    return 0;
}
