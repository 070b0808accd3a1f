/*
 * Turns the result of a package check into what commands report, and copies an accepted package
 * into a snapshot. CheckAndCopyPackage runs the check, stops if RefusalOf objects, and otherwise
 * passes the bytes kept by the check to CopyCheckedPackage. In these functions an empty optional
 * means success, and a filled one carries the outcome name, exit status and error text. The
 * signature functions present the same check as JSON or as a line to read.
 */
#include "checked_package.h"

#include "exit_codes.h"
#include "package_file.h"
#include "package_signature.h"

namespace {

// Gives nothing in two cases: there is no signature file, which leaves why untouched, or it could
// not be read. The caller tells them apart by whether why holds a reason.
std::optional<std::string> SignatureFileOf(const std::string& path, std::string* why) {
    std::string signaturePath = path + kSignatureSuffix;
    if (!PathExists(signaturePath.c_str())) return std::nullopt;
    std::string text;
    if (!ReadSmallFile(signaturePath, text, why)) return std::nullopt;
    return text;
}

}  // namespace

// The problem text decides whether there is a refusal; the result only chooses its kind. Whatever
// is not PackageUnavailable counts as unusable.
std::optional<PackageRefusal> RefusalOf(const std::string& path, const PackageCheck& check) {
    if (check.problem.empty()) return std::nullopt;
    if (check.result == PackageUnavailable)
        return PackageRefusal{"packageUnavailable", kExitPackageUnavailable,
                              path + ": " + check.problem};
    return PackageRefusal{"packageUnusable", kExitPackageUnusable, path + ": " + check.problem};
}

std::optional<PackageRefusal> CopyCheckedPackage(const std::string& path, const CheckedBytes& kept,
                                                 PackageSnapshot& snapshot) {
    std::string why;
    // A signature file the check did not read (no key installed) goes along as it is, for
    // a child that finds a key installed meanwhile.
    std::optional<std::string> signature =
        kept.signature ? kept.signature : SignatureFileOf(path, &why);
    // Only a failed read of the signature file sets why by this point; an unsigned package goes on
    // with no signature.
    if (!why.empty())
        return PackageRefusal{"packageUnavailable", kExitPackageUnavailable,
                              path + ": it could not be read again to be copied"};
    std::string bytes(kept.package.begin(), kept.package.end());
    if (snapshot.Make(bytes, signature, &why)) return std::nullopt;
    return PackageRefusal{"packageUnavailable", kExitPackageUnavailable,
                          "cannot copy " + path + " into the temporary folder: " + why};
}

// checked and kept are filled before the refusal is decided, so a caller can still report on the
// signature of a refused package.
std::optional<PackageRefusal> CheckAndCopyPackage(const std::string& path,
                                                  const PackageTrust& trust,
                                                  PackageSnapshot& snapshot, PackageCheck& checked,
                                                  CheckedBytes& kept) {
    checked = CheckPackageFile(path, trust, &kept);
    if (auto refusal = RefusalOf(path, checked)) return refusal;
    return CopyCheckedPackage(path, kept, snapshot);
}

JsonObject SignatureJson(const SignatureCheck& signature) {
    JsonObject object = {{"status", SignatureStatusName(signature.status)}};
    object["keyId"] = signature.keyId.empty() ? JsonObject() : JsonObject(signature.keyId);
    // The comment is passed on only once the signature is verified, since until then nothing
    // vouches for its text.
    object["trustedComment"] = signature.status == SignatureStatus::Verified
                                   ? JsonObject(signature.trustedComment)
                                   : JsonObject();
    return object;
}

// A refused signature gives an empty line, as does an unsigned or unchecked one without a note.
std::string SignatureLine(const SignatureCheck& signature) {
    switch (signature.status) {
        case SignatureStatus::Verified:
            return "Signed by key " + signature.keyId +
                   " (trusted comment: " + signature.trustedComment + ")";
        case SignatureStatus::Unsigned:
        case SignatureStatus::NotChecked:
            return signature.note;
        case SignatureStatus::Refused:
            break;
    }
    return "";
}
