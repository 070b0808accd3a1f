// The package a run of several printers programs: checked once before the first printer
// and copied, the very bytes checked with the signature file checked, into a private
// snapshot. The copy is what every child reads, whatever happens to the file meanwhile.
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

// Makes `snapshot` of what the check of `path` kept.
std::optional<PackageRefusal> CopyCheckedPackage(const std::string& path, const CheckedBytes& kept,
                                                 PackageSnapshot& snapshot);

// Checks `path` once and makes `snapshot` of what was checked; `checked` holds the check
// and `kept` what it read.
std::optional<PackageRefusal> CheckAndCopyPackage(const std::string& path,
                                                  const PackageTrust& trust,
                                                  PackageSnapshot& snapshot, PackageCheck& checked,
                                                  CheckedBytes& kept);

// The `signature` object of every command's JSON: status, keyId, trustedComment.
JsonObject SignatureJson(const SignatureCheck& signature);

// The line a person reads about the signature ("" when there is nothing to say).
std::string SignatureLine(const SignatureCheck& signature);
