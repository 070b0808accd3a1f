// Prints the bridge's port number as FindBridgePort sees it in this process: the tests
// run it under each Windows version that Wine can pretend to be.
#include <cstdio>

#include "port_selection.h"
#include "windows_ports.h"

int main() {
    std::printf("%d\n", static_cast<int>(FindBridgePortNumber(kBridgeDescription)));
    return 0;
}
