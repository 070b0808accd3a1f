/*
 * Decides whether a file's bytes carry a valid signature by one of a set of public keys read from
 * disk. LoadTrustedKeys lists the key files folder by folder, then reads and parses each; the
 * first failure ends the load with a reason and no keys. VerifyMinisign takes the resulting list,
 * selects a key by the signature's key id, then checks the signature over the contents and the one
 * over the comment. Failures come back as text in `problem` or `why`.
 */
#include "package_signature.h"

#include <algorithm>
#include <filesystem>

#include "ed25519.h"
#include "package_file.h"

namespace fs = std::filesystem;

namespace {

// Key and signature files are a few lines; a larger one is not one of them.
constexpr int64_t kMaxSmallFile = 64 * 1024;

// Paths travel as UTF-8 everywhere; the char8_t form makes the library convert them
// rightly on Windows too, whatever the code page.
fs::path PathFromUtf8(const std::string& path) {
    return fs::path(std::u8string(path.begin(), path.end()));
}

std::string Utf8FromPath(const fs::path& path) {
    std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// Case is ignored, so "KEY.PUB" counts; a file named just ".pub" has no extension and does not.
bool IsPublicKeyName(const fs::path& name) {
    std::string extension = Utf8FromPath(name.extension());
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".pub";
}

// The key files of one folder, in name order; false when the folder cannot be listed.
bool ListKeyFiles(const std::string& folder, std::vector<std::string>& files, std::string* why) {
    std::error_code error;
    fs::path path = PathFromUtf8(folder);
    // A missing folder succeeds and adds nothing. If exists() itself fails, the iterator below
    // tries the folder and reports its own error.
    if (!fs::exists(path, error) && !error) return true;
    std::vector<std::string> names;
    fs::directory_iterator entries(path, error);
    // A failed increment also ends the loop, so `error` is what tells a partial listing from a
    // complete one.
    for (; !error && entries != fs::directory_iterator(); entries.increment(error))
        if (IsPublicKeyName(entries->path().filename()))
            names.push_back(Utf8FromPath(entries->path()));
    if (error) {
        *why = "cannot read the trusted keys in " + folder + ": " + error.message();
        return false;
    }
    // Directory order is unspecified. Sorting before appending keeps the folders' own order: b.pub
    // of the first folder stays ahead of a.pub of the second.
    std::sort(names.begin(), names.end());
    files.insert(files.end(), names.begin(), names.end());
    return true;
}

// With duplicate ids the first key wins. The pointer refers into `keys`, so it holds only while
// that vector is unchanged.
const TrustedKey* FindKey(const std::vector<TrustedKey>& keys, const KeyId& id) {
    for (const TrustedKey& key : keys)
        if (key.key.keyId == id) return &key;
    return nullptr;
}

bool SignatureMatches(const uint8_t* data, size_t size, const MinisignSignature& sig,
                      const Ed25519Key& key) {
    if (!sig.prehashed) return VerifyEd25519(key, data, size, sig.signature);
    std::array<uint8_t, 64> digest = Blake2b512(data, size);
    return VerifyEd25519(key, digest.data(), digest.size(), sig.signature);
}

// The signed message is the 64 raw signature bytes followed by the comment, 84 bytes for a 20-byte
// comment. This ties the comment to this one signature.
bool CommentMatches(const MinisignSignature& sig, const Ed25519Key& key) {
    std::string signedPart(sig.signature.begin(), sig.signature.end());
    signedPart += sig.trustedComment;
    return VerifyEd25519(key, reinterpret_cast<const uint8_t*>(signedPart.data()),
                         signedPart.size(), sig.globalSignature);
}

}  // namespace

bool ReadSmallFile(const std::string& path, std::string& text, std::string* why) {
    PackageFile file;
    if (!file.Open(path.c_str())) {
        *why = "it cannot be opened";
        return false;
    }
    int64_t length = file.Length();
    // Checked before the buffer is sized from it: 65536 bytes pass, 65537 do not.
    if (length < 0 || length > kMaxSmallFile) {
        *why = length < 0 ? "it cannot be read" : "it is far too large";
        return false;
    }
    text.assign(static_cast<size_t>(length), '\0');
    // An empty file is a success with empty text.
    if (length > 0 &&
        !file.ReadAt(0, reinterpret_cast<uint8_t*>(text.data()), static_cast<size_t>(length))) {
        *why = "it cannot be read";
        return false;
    }
    return true;
}

TrustedKeys LoadTrustedKeys(const std::vector<std::string>& folders) {
    TrustedKeys trusted;
    std::vector<std::string> files;
    for (const std::string& folder : folders)
        if (!ListKeyFiles(folder, files, &trusted.problem)) return trusted;
    for (const std::string& file : files) {
        std::string text, why;
        std::optional<MinisignPublicKey> key;
        if (ReadSmallFile(file, text, &why)) key = ParseMinisignPublicKey(text, &why);
        if (!key) {
            trusted.problem = "the trusted key " + file + " is damaged (" + why +
                              "): no package can be checked until it is mended or removed";
            // Drops the keys already read, so a caller that looks only at `keys` finds none.
            trusted.keys.clear();
            return trusted;
        }
        trusted.keys.push_back({*key, file});
    }
    return trusted;
}

SignatureVerdict VerifyMinisign(const uint8_t* data, size_t size, std::string_view signatureText,
                                const std::vector<TrustedKey>& keys) {
    SignatureVerdict verdict;
    std::string why;
    std::optional<MinisignSignature> sig = ParseMinisignSignature(signatureText, &why);
    if (!sig) {
        verdict.problem = "its signature file is damaged: " + why;
        return verdict;
    }
    // Set before the lookup so that the verdict names the signer even when no key matches.
    verdict.keyId = KeyIdText(sig->keyId);
    const TrustedKey* key = FindKey(keys, sig->keyId);
    if (!key) {
        verdict.problem = "it is signed by key " + verdict.keyId + ", which is not a trusted key";
        return verdict;
    }
    // A legacy signature covers the data itself, whereas a prehashed one covers a 64-byte digest
    // at any file size. Testing this first keeps an oversized file from being reported as changed.
    if (!sig->prehashed && size > kMaxEd25519Message) {
        verdict.problem =
            "its legacy signature (minisign -l) cannot be checked on a file of more "
            "than " +
            std::to_string(kMaxEd25519Message) +
            " bytes: the maker must sign it with minisign's default signature";
        return verdict;
    }
    if (!SignatureMatches(data, size, *sig, key->key.key)) {
        verdict.problem = "it was changed after it was signed: its signature by key " +
                          verdict.keyId + " does not match its contents";
        return verdict;
    }
    if (!CommentMatches(*sig, key->key.key)) {
        verdict.problem = "its signature's trusted comment was changed after signing";
        return verdict;
    }
    // Reached only after both signatures match; the comment is handed out only from here.
    verdict.verified = true;
    verdict.trustedComment = sig->trustedComment;
    return verdict;
}

// For "version" in "file:a.zip version=2.1" the second word matches, giving "2.1". The first match
// wins, and "version=" gives an empty string rather than nothing.
std::optional<std::string> CommentValue(std::string_view comment, std::string_view name) {
    size_t start = 0;
    while (start < comment.size()) {
        size_t end = comment.find_first_of(" \t", start);
        std::string_view word = comment.substr(start, end - start);
        // The length test comes first so that word[name.size()] exists; it also skips the empty
        // words between adjacent separators.
        if (word.size() > name.size() && word.substr(0, name.size()) == name &&
            word[name.size()] == '=')
            return std::string(word.substr(name.size() + 1));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return std::nullopt;
}
