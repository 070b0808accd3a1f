// Opening the files a run sends (kernel modules, the micro-kernel): user-chosen paths,
// so the open may never wait on what the path names.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

struct InputFileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using InputFile = std::unique_ptr<std::FILE, InputFileCloser>;

// A regular file opened for reading bytes, with its length; null for anything else
// (missing, a folder, a FIFO, a device) and for a file whose length cannot be measured.
InputFile OpenInputFile(const char* path, int64_t* length);
