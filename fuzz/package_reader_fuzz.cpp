// Any byte sequence must give one of the three results without a crash, a hang or
// memory beyond what the file's size justifies (linear in it).
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "firmware_package.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int fd = ::memfd_create("package", 0);
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        std::abort();
    for (bool headerOnly : {true, false}) {
        PackageResult r = LoadFirmwarePackage(path.c_str(), headerOnly);
        if (r != PackageOk && r != PackageUnavailable && r != PackageUnusable) std::abort();
        const FirmwarePackage& store = CurrentFirmwarePackage();
        // A line counts at most twice, each with a CR LF: a bare "\n" grows to 4 bytes.
        if (store.revisionText.size() > 4 * size || store.deviceSetupText.size() > 4 * size)
            std::abort();
        if (static_cast<size_t>(store.codeImageSize) > size) std::abort();
        if (headerOnly && store.codeImageSize != 0) std::abort();
    }
    return 0;
}
