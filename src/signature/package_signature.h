// Whether a file is signed, with minisign, by one of the keys the owner trusts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "minisign_format.h"

struct TrustedKey {
    MinisignPublicKey key;
    std::string file;  // where it was read from
};

struct TrustedKeys {
    std::vector<TrustedKey> keys;
    std::string problem;  // a key file that could not be read or is damaged: trust nothing
};

// The minisign public keys (*.pub) in `folders`, in name order within each. A folder that
// does not exist holds no key; one that cannot be listed is a problem, since the keys it
// may hold would otherwise be silently ignored.
TrustedKeys LoadTrustedKeys(const std::vector<std::string>& folders);

struct SignatureVerdict {
    bool verified = false;
    std::string problem;  // why not, for a person
    std::string keyId;    // the signer's (also when that key is not trusted)
    std::string trustedComment;
};

// Checks `signatureText` (a .minisig file) against the whole of `data`.
SignatureVerdict VerifyMinisign(const uint8_t* data, size_t size, std::string_view signatureText,
                                const std::vector<TrustedKey>& keys);

// The value of `name=` among the space-separated words of a trusted comment, or nothing.
std::optional<std::string> CommentValue(std::string_view comment, std::string_view name);

// Reads a small file whole (a key or a signature): false with the reason when it cannot.
bool ReadSmallFile(const std::string& path, std::string& text, std::string* why);
