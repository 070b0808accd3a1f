#include "checked_package.h"

#include "exit_codes.h"
#include "package_file.h"
#include "package_signature.h"

namespace {

std::optional<std::string> SignatureFileOf(const std::string& path, std::string* why) {
    std::string signaturePath = path + kSignatureSuffix;
    if (!PathExists(signaturePath.c_str())) return std::nullopt;
    std::string text;
    if (!ReadSmallFile(signaturePath, text, why)) return std::nullopt;
    return text;
}

}  // namespace

std::optional<PackageRefusal> RefusalOf(const std::string& path, const PackageCheck& check) {
    if (check.problem.empty()) return std::nullopt;
    if (check.result == PackageUnavailable)
        return PackageRefusal{"packageUnavailable", kExitPackageUnavailable,
                              path + ": " + check.problem};
    return PackageRefusal{"packageUnusable", kExitPackageUnusable, path + ": " + check.problem};
}

std::optional<PackageRefusal> CheckAndCopyPackage(const std::string& path,
                                                  const PackageTrust& trust,
                                                  PackageSnapshot& snapshot, PackageCheck& checked,
                                                  std::string& bytes) {
    checked = CheckPackageFile(path, trust);
    if (auto refusal = RefusalOf(path, checked)) return refusal;
    std::vector<uint8_t> read;
    std::string why;
    std::optional<std::string> signature = SignatureFileOf(path, &why);
    if (ReadPackageBytes(path.c_str(), read) != PackageOk || !why.empty())
        return PackageRefusal{"packageUnavailable", kExitPackageUnavailable,
                              path + ": it could not be read again to be copied"};
    bytes.assign(read.begin(), read.end());
    if (!snapshot.Make(bytes, signature, &why))
        return PackageRefusal{"packageUnavailable", kExitPackageUnavailable,
                              "cannot copy " + path + " into the temporary folder: " + why};
    // The copy's own check decides: the file may have changed between the two reads. Its
    // note names the file the person gave.
    std::string note = checked.signature.note;
    SignatureStatus status = checked.signature.status;
    checked = CheckPackageFile(snapshot.Path(), trust);
    if (checked.signature.status == status) checked.signature.note = note;
    return RefusalOf(path, checked);
}

JsonObject SignatureJson(const SignatureCheck& signature) {
    JsonObject object = {{"status", SignatureStatusName(signature.status)}};
    object["keyId"] = signature.keyId.empty() ? JsonObject() : JsonObject(signature.keyId);
    object["trustedComment"] = signature.status == SignatureStatus::Verified
                                   ? JsonObject(signature.trustedComment)
                                   : JsonObject();
    return object;
}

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
