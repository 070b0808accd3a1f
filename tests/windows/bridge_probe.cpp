// Prints the bridge's port number as FindBridgePort sees it in this process: the tests
// run it under each Windows version that Wine can pretend to be. With --windows-version
// it first prints the version GetVersion reports ("major.minor").
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "port_selection.h"
#include "windows_ports.h"

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--windows-version") == 0) {
        DWORD version = GetVersion();
        std::printf("%u.%u\n", static_cast<unsigned>(LOBYTE(LOWORD(version))),
                    static_cast<unsigned>(HIBYTE(LOWORD(version))));
    }
    std::printf("%d\n", static_cast<int>(FindBridgePortNumber(kBridgeDescription)));
    return 0;
}
