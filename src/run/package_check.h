// Whether a package file can be programmed, and why not in words a person can act on: what
// is at the path when it could not be read, what the reader missed, an empty image, a
// signature that is missing or does not hold. Every front end refuses a package with this
// before it touches the port or the log.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "firmware_package.h"

// Where the keys a package must be signed by are found, and whether an unsigned package
// may pass (a workshop with keys installed that must program an old package).
struct PackageTrust {
    std::string programFolder;  // ends in a separator; its "Trusted Keys" holds the keys
    bool allowUnsigned = false;
};

enum class SignatureStatus {
    NotChecked,  // no trusted key is installed
    Verified,
    Unsigned,  // no signature file
    Refused,   // a signature that does not hold, or no key can be trusted
};

struct SignatureCheck {
    SignatureStatus status = SignatureStatus::NotChecked;
    std::string keyId;           // the signer's, when a signature was read
    std::string trustedComment;  // when verified
    std::string note;            // why nothing was checked, or why an unsigned one passed
};

struct PackageCheck {
    PackageResult result = PackageUnavailable;
    std::string problem;  // "" when the package can be programmed
    bool read = false;    // its texts and image are the current package's (even when empty)
    SignatureCheck signature;
};

// What a check that accepted a package read: a copy made of it is the very package checked.
struct CheckedBytes {
    std::vector<uint8_t> package;
    std::optional<std::string> signature;  // the signature file's text, when the check read it
};

// Reads the package at `path` in full, once, checks its signature on those bytes and
// makes it the current package, so that what was checked is what is programmed. When it
// accepts the package and `kept` is given, `kept` holds what it read.
PackageCheck CheckPackageFile(const std::string& path, const PackageTrust& trust,
                              CheckedBytes* kept = nullptr);

// Whether packages must be signed here: a trusted key is installed (or a key folder cannot
// be read, which refuses every package). Without, a package's signature is not looked at.
bool SignaturesRequired(const PackageTrust& trust);

// The check refused the package for its signature (or for having none).
bool SignatureRefused(const PackageCheck& check);

// The folders whose minisign public keys (*.pub) are trusted.
std::vector<std::string> TrustedKeyFolders(const std::string& programFolder);
constexpr const char* kTrustedKeysFolderName = "Trusted Keys";
constexpr const char* kSignatureSuffix = ".minisig";

const char* SignatureStatusName(SignatureStatus status);

// Why the package just read from `path` with `result` (in full or its header only) cannot be
// used; "" for PackageOk.
std::string PackageReadProblem(const std::string& path, PackageResult result);

// A refusal's reason for a person: the file's name (without its folder) and the problem.
std::string PackageRefusalReason(const std::string& path, const std::string& problem);
