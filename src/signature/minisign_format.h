// The minisign public key and signature files, read by our own parser: every line, length
// and base64 character is checked before a byte of it is used.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

using KeyId = std::array<uint8_t, 8>;
using Ed25519Key = std::array<uint8_t, 32>;
using Ed25519Signature = std::array<uint8_t, 64>;

struct MinisignPublicKey {
    KeyId keyId{};
    Ed25519Key key{};
};

struct MinisignSignature {
    bool prehashed = false;  // "ED": the signature is over the file's BLAKE2b-512
    KeyId keyId{};
    Ed25519Signature signature{};
    std::string trustedComment;
    Ed25519Signature globalSignature{};  // over `signature` followed by the trusted comment
};

// Both leave the reason in `why` and return nothing when the text is not such a file.
std::optional<MinisignPublicKey> ParseMinisignPublicKey(std::string_view text, std::string* why);
std::optional<MinisignSignature> ParseMinisignSignature(std::string_view text, std::string* why);

// The key id as minisign shows it in a public key's comment: upper-case hex digits without
// leading zeros, so that a person can compare the two.
std::string KeyIdText(const KeyId& id);
