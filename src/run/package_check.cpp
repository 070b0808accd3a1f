/*
 * Decides whether a package may be programmed and words the reason when it may not.
 * CheckPackageFile reads the file into memory, has CheckSignature judge those bytes, then loads
 * the same bytes as the current package, so no later change of the file comes between check and
 * use. The signature helpers pass a refusal back through a string, and an empty one lets the check
 * go on. The current package is shared state: its problem text has to be fetched before another
 * package is loaded.
 */
#include "package_check.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "package_file.h"
#include "package_signature.h"
#include "program_run.h"

namespace {

// The reader says only "unavailable"; a person needs to know what is at the path.
std::string WhyUnavailable(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::file_status status = fs::status(path, error);
    // A missing path may set `error` too, so the type is tested before it.
    if (status.type() == fs::file_type::not_found) return "no such file or folder";
    if (error) return error.message();
    if (fs::is_directory(status)) return "a folder, not a package file";
    if (!fs::is_regular_file(status)) return "not a regular file";
    // Opened only to learn the system's reason: when the open works, the failure is taken to have
    // come later, while reading.
    if (std::FILE* file = std::fopen(path.c_str(), "rb"))
        std::fclose(file);
    else
        return std::strerror(errno);
    return "it could not be read in full";
}

std::string FileName(const std::string& path) {
    size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Joined as a person would say it: A, B and C become "A, B or C", and a single folder stands
// alone.
std::string FolderList(const std::vector<std::string>& folders) {
    std::string list;
    for (size_t i = 0; i < folders.size(); ++i)
        list += (i == 0 ? "" : i + 1 == folders.size() ? " or " : ", ") + folders[i];
    return list;
}

// A refusal: the signature's problem is the package's.
SignatureCheck Refused(std::string problem, std::string* refusal, std::string keyId = {}) {
    *refusal = std::move(problem);
    SignatureCheck check;
    check.status = SignatureStatus::Refused;
    check.keyId = std::move(keyId);
    return check;
}

SignatureCheck CheckUnsigned(const std::string& path, const PackageTrust& trust,
                             std::string* refusal) {
    std::string name = FileName(path) + kSignatureSuffix;
    if (!trust.allowUnsigned) {
        SignatureCheck check = Refused("it has no signature file (" + name +
                                           " beside it) and packages must be signed by a "
                                           "trusted key here",
                                       refusal);
        // Refused set its own status; this one tells a missing signature from one that does not
        // hold.
        check.status = SignatureStatus::Unsigned;
        return check;
    }
    SignatureCheck check;
    check.status = SignatureStatus::Unsigned;
    check.note = "it is unsigned (no " + name +
                 " beside it): used only because unsigned packages were allowed";
    return check;
}

// The signature of `bytes` by one of the installed keys; with no key installed nothing
// can be checked and the package is read as it always was.
SignatureCheck CheckSignature(const std::string& path, const std::vector<uint8_t>& bytes,
                              const PackageTrust& trust, std::string* refusal,
                              std::optional<std::string>* signatureText) {
    std::vector<std::string> folders = TrustedKeyFolders(trust.programFolder);
    TrustedKeys trusted = LoadTrustedKeys(folders);
    // Tested before the key count: a key folder that cannot be read would otherwise pass for no
    // key installed, and the package would go unchecked.
    if (!trusted.problem.empty()) return Refused(trusted.problem, refusal);
    if (trusted.keys.empty()) {
        SignatureCheck check;
        check.note =
            "no signature was checked: no trusted key is installed in " + FolderList(folders);
        return check;
    }
    std::string signaturePath = path + kSignatureSuffix;
    if (!PathExists(signaturePath.c_str())) return CheckUnsigned(path, trust, refusal);
    std::string text, why;
    if (!ReadSmallFile(signaturePath, text, &why))
        return Refused("its signature file " + FileName(signaturePath) + " cannot be read: " + why,
                       refusal);
    *signatureText = text;
    SignatureVerdict verdict = VerifyMinisign(bytes.data(), bytes.size(), text, trusted.keys);
    if (!verdict.verified) return Refused(verdict.problem, refusal, verdict.keyId);
    // Asked only of a verified signature. A trusted comment without a device is accepted; one for
    // another device refuses the package though its signature holds.
    std::optional<std::string> device = CommentValue(verdict.trustedComment, "device");
    if (device && *device != kPrinterDeviceCode)
        return Refused("it is signed for device " + *device + ", not for this printer (device " +
                           kPrinterDeviceCode + ")",
                       refusal, verdict.keyId);
    SignatureCheck check;
    check.status = SignatureStatus::Verified;
    check.keyId = verdict.keyId;
    check.trustedComment = verdict.trustedComment;
    return check;
}

}  // namespace

// Looks at the path anew, so the answer describes what is there now, which may differ from what
// the failed read met. An unusable package is explained by the current package instead, whatever
// `path` says.
std::string PackageReadProblem(const std::string& path, PackageResult result) {
    if (result == PackageUnavailable) return WhyUnavailable(path);
    if (result == PackageUnusable) return CurrentFirmwarePackage().problem;
    return "";
}

std::string PackageRefusalReason(const std::string& path, const std::string& problem) {
    return FileName(path) + ": " + problem;
}

PackageCheck CheckPackageFile(const std::string& path, const PackageTrust& trust,
                              CheckedBytes* kept) {
    PackageCheck check;
    std::vector<uint8_t> bytes;
    std::optional<std::string> signatureText;
    check.result = ReadPackageBytes(path.c_str(), bytes);
    if (check.result != PackageOk) {
        // Drops the package of an earlier check, which would otherwise stay current after this
        // failure.
        ClearFirmwarePackage();
        check.problem = WhyUnavailable(path);
        return check;
    }
    std::string refusal;
    check.signature = CheckSignature(path, bytes, trust, &refusal, &signatureText);
    // Loaded even when the signature was refused, which leaves the package's texts there to show;
    // `read` says whether they are.
    check.result = LoadFirmwarePackageFromBytes(path.c_str(), bytes);
    // A package whose signature does not hold is refused for that first: what else it
    // holds cannot be trusted.
    if (!refusal.empty()) {
        // Taken before `result` is overwritten: a readable package with a bad signature ends with
        // `read` true and `result` PackageUnusable.
        check.read = check.result == PackageOk;
        check.result = PackageUnusable;
        check.problem = refusal;
        return check;
    }
    if (check.result == PackageUnavailable) check.problem = "it could not be read in full";
    if (check.result == PackageUnusable) check.problem = CurrentFirmwarePackage().problem;
    if (check.result != PackageOk) return check;
    // Set ahead of the image test, so a package with an empty image still counts as read.
    check.read = true;
    int32_t size = 0;
    CopyFirmwareImage(nullptr, &size);
    if (size > 0) {
        // The bytes are moved, not copied, as nothing here needs them after this; on a refusal
        // `kept` is left untouched.
        if (kept) *kept = {std::move(bytes), std::move(signatureText)};
        return check;
    }
    // Erasing a printer to write nothing would leave it without firmware.
    check.result = PackageUnusable;
    check.problem = "its image is empty: there is nothing to program";
    return check;
}

// Reads the key folders afresh on each call and leaves allowUnsigned out of account.
bool SignaturesRequired(const PackageTrust& trust) {
    TrustedKeys trusted = LoadTrustedKeys(TrustedKeyFolders(trust.programFolder));
    return !trusted.keys.empty() || !trusted.problem.empty();
}

bool SignatureRefused(const PackageCheck& check) {
    return check.signature.status == SignatureStatus::Refused ||
           (check.signature.status == SignatureStatus::Unsigned && !check.problem.empty());
}

const char* SignatureStatusName(SignatureStatus status) {
    switch (status) {
        case SignatureStatus::Verified:
            return "verified";
        case SignatureStatus::Unsigned:
            return "unsigned";
        case SignatureStatus::Refused:
            return "refused";
        case SignatureStatus::NotChecked:
            break;
    }
    return "notChecked";
}
