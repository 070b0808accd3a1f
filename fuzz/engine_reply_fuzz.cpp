// A whole resident-kernel run against replies from the fuzz input. Whatever the
// target answers: a failed run ends with exactly one error, its last message, and
// sends nothing after it; the port is closed; a run that succeeds wrote every block
// that is not empty.
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine.h"
#include "fuzz_line.h"
#include "protocol.h"

namespace {

thread_local bool tWaitsPassAtOnce = false;

struct Observed {
    int errors = 0;
    int messagesAfterError = 0;
    size_t writtenAtError = 0;
};

int Observe(void* context, int32_t, int32_t level, int32_t, const char* text, uint8_t*) {
    auto* seen = static_cast<Observed*>(context);
    if (!text) std::abort();
    if (seen->errors > 0) ++seen->messagesAfterError;
    if (level == MessageLevel::Error && seen->errors++ == 0)
        seen->writtenAtError = TheFuzzLine().written.size();
    return 0;
}

std::string WriteModuleFile(const char* name, const std::vector<uint8_t>& bytes) {
    std::string path = "/tmp/veldrane-engine-fuzz-" + std::to_string(::getpid()) + "-" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
    std::fclose(f);
    return path;
}

// Three blocks, the middle one empty; the last one short.
std::vector<uint8_t> Image() {
    std::vector<uint8_t> image(2 * protocol::kWriteBlockSize + 40, protocol::kEmptyByte);
    for (int i = 0; i < protocol::kWriteBlockSize; ++i) image[i] = static_cast<uint8_t>(i);
    image[2 * protocol::kWriteBlockSize + 7] = 0x42;
    return image;
}

// The write frame the host must have sent for each block that is not empty.
bool WroteEveryBlock(const std::vector<uint8_t>& image, const std::vector<uint8_t>& written) {
    for (size_t at = 0; at < image.size(); at += protocol::kWriteBlockSize) {
        size_t n = std::min<size_t>(protocol::kWriteBlockSize, image.size() - at);
        if (std::all_of(&image[at], &image[at] + n, [](uint8_t b) { return b == 0xFF; })) continue;
        std::vector<uint8_t> frame = {protocol::kCmdWrite, 0, 0, static_cast<uint8_t>(at >> 8),
                                      static_cast<uint8_t>(at)};
        frame.insert(frame.end(), &image[at], &image[at] + n);
        frame.resize(5 + protocol::kWriteBlockSize, protocol::kEmptyByte);
        if (std::search(written.begin(), written.end(), frame.begin(), frame.end()) ==
            written.end())
            return false;
    }
    return true;
}

}  // namespace

// The run's pauses (the settling time of a bit-rate change) pass at once on the fuzzing
// thread; libFuzzer's own threads still sleep.
extern "C" int nanosleep(const struct timespec* request, struct timespec* remaining) {
    if (tWaitsPassAtOnce) return 0;
    return clock_nanosleep(CLOCK_MONOTONIC, 0, request, remaining);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string mainKernel = WriteModuleFile("main", {0xA1, 0xA2, 0xA3});
    static const std::string eraseModule = WriteModuleFile("erase", {0xB1, 0xB2});
    static const std::string writeModule = WriteModuleFile("write", {0xC1});
    static const std::vector<uint8_t> image = Image();

    FuzzLine& line = TheFuzzLine();
    line.Load(data, size);
    ProgramParams params;
    params.residentKernel = 1;
    params.portName = "fuzz";
    params.syncBitRate = 9600;
    params.bitRate = 115200;
    params.clockHz = 22118400;
    params.deviceCode = "2329";
    params.mainKernelPath = mainKernel.c_str();
    params.eraseModulePath = eraseModule.c_str();
    params.writeModulePath = writeModule.c_str();

    Observed seen;
    tWaitsPassAtOnce = true;
    bool ok =
        ProgramTarget(&params, image.data(), static_cast<int32_t>(image.size()), &Observe, &seen);
    tWaitsPassAtOnce = false;

    if (line.open || line.opens != 1) std::abort();
    if (ok && (seen.errors != 0 || !WroteEveryBlock(image, line.written))) std::abort();
    if (!ok && (seen.errors != 1 || seen.messagesAfterError != 0)) std::abort();
    if (!ok && line.written.size() != seen.writtenAtError) std::abort();
    return 0;
}
