// The package a run of several printers programs: checked once before the first printer,
// copied with its signature file into a private snapshot, and the copy checked again. The
// copy is what every child reads, whatever happens to the file meanwhile.
#pragma once

#include <optional>
#include <string>

#include "json_output.h"
#include "package_check.h"
#include "package_snapshot.h"

struct PackageRefusal {
    const char* outcome;
    int exitStatus;
    std::string error;
};

// Why a checked package cannot be programmed, as a command's last object says it.
std::optional<PackageRefusal> RefusalOf(const std::string& path, const PackageCheck& check);

// Checks `path`, makes `snapshot` of it and checks that; `bytes` then holds the file as
// copied and `checked` the copy's check.
std::optional<PackageRefusal> CheckAndCopyPackage(const std::string& path,
                                                  const PackageTrust& trust,
                                                  PackageSnapshot& snapshot, PackageCheck& checked,
                                                  std::string& bytes);

// The `signature` object of every command's JSON: status, keyId, trustedComment.
JsonObject SignatureJson(const SignatureCheck& signature);

// The line a person reads about the signature ("" when there is nothing to say).
std::string SignatureLine(const SignatureCheck& signature);
