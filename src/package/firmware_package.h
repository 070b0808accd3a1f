// The firmware package reader and the process-wide store of the last package read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum PackageResult : int {
    PackageOk = 0,
    PackageUnavailable = 1,  // nothing at the path, or it cannot be opened or read
    PackageUnusable = 2,     // a required tag is missing
};

struct FirmwarePackage {
    std::string sourcePath;
    std::string revisionText;
    std::string deviceSetupText;
    std::unique_ptr<uint8_t[]> codeImage;
    int32_t codeImageSize = 0;
    std::string problem;  // why the last read found the package unusable, for a person
};

// Replaces the store with what it reads from `path`. With `headerOnly` the code
// image is not read (and an image loaded earlier is released).
PackageResult LoadFirmwarePackage(const char* path, bool headerOnly);

// Reads the whole file at `path` into `bytes`: the one copy whose signature is checked and
// whose package is then taken from memory, so that what was checked is what is programmed.
PackageResult ReadPackageBytes(const char* path, std::vector<uint8_t>& bytes);
// Replaces the store with the package in `bytes` (read from `path`), as LoadFirmwarePackage
// would from the file.
PackageResult LoadFirmwarePackageFromBytes(const char* path, const std::vector<uint8_t>& bytes);

std::string GetRevisionText();
std::string GetDeviceSetupText();

// Stores the image size in `size`; copies the image into `dest` when given.
void CopyFirmwareImage(uint8_t* dest, int32_t* size);

void ClearFirmwarePackage();

// Read-only view of the store, for callers that need the source path.
const FirmwarePackage& CurrentFirmwarePackage();
