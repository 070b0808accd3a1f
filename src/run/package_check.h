// Whether a package file can be programmed, and why not in words a person can act on: what
// is at the path when it could not be read, what the reader missed, an empty image. Every
// front end refuses a package with this before it touches the port or the log.
#pragma once

#include <string>

#include "firmware_package.h"

struct PackageCheck {
    PackageResult result = PackageUnavailable;
    std::string problem;  // "" when the package can be programmed
    bool read = false;    // its texts and image are the current package's (even when empty)
};

// Reads the package at `path` in full (it is the current package afterwards).
PackageCheck CheckPackageFile(const std::string& path);
