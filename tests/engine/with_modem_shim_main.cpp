// Test main that runs the tests with the modem-line shim preloaded: the process starts
// itself again with LD_PRELOAD set, so the shim is in place however it is started.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    const char* preload = std::getenv("LD_PRELOAD");
    if (!preload || std::string(preload).find(MODEM_SHIM_PATH) == std::string::npos) {
        std::string value = MODEM_SHIM_PATH;
        if (preload && *preload) value += std::string(":") + preload;
        ::setenv("LD_PRELOAD", value.c_str(), 1);
        // In a sanitizer build the preloaded shim comes before the ASan runtime.
        const char* asan = std::getenv("ASAN_OPTIONS");
        ::setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":verify_asan_link_order=0").c_str(), 1);
        ::execv("/proc/self/exe", argv);
        return 127;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
