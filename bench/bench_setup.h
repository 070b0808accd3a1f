// What the run benches share: the same pseudo-random image (no block of it empty, so
// every block is written) and a program folder holding the three kernel module files,
// so that their figures compare.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "temp_dir.h"

constexpr int kBenchImageSize = 384 * 1024;

struct BenchSetup {
    explicit BenchSetup(int imageSize = kBenchImageSize, int moduleSize = 2048)
        : image(static_cast<size_t>(imageSize)) {
        std::mt19937 random(2329);
        for (auto& b : image) b = static_cast<uint8_t>(random() % 255);
        std::vector<uint8_t> module(static_cast<size_t>(moduleSize));
        for (auto& b : module) b = static_cast<uint8_t>(random());
        for (const char* name : {"Genm2329.cde", "Gene2329.cde", "Genw2329.cde"})
            programFolder.Write(name, module);
    }
    int32_t ImageSize() const { return static_cast<int32_t>(image.size()); }

    std::vector<uint8_t> image;
    TempDir programFolder;
};
