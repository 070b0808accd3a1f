// Any bytes as a minisign public key or signature file: parsed without a crash or an
// overread, and a signature that parses is verified (and fails) on a fixed message.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "package_signature.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string why;
    std::optional<MinisignPublicKey> key = ParseMinisignPublicKey(text, &why);
    if (!key && why.empty()) std::abort();
    why.clear();
    std::optional<MinisignSignature> sig = ParseMinisignSignature(text, &why);
    if (!sig && why.empty()) std::abort();
    if (sig && sig->trustedComment.size() > size) std::abort();
    // A real key whose secret half is nowhere near: "verified" would be a forgery.
    static const std::optional<MinisignPublicKey> kKey = ParseMinisignPublicKey(
        "untrusted comment: k\nRWQO5cGLR0ohv2Z7cJWvP2CCGu4hLmxsHRSs3SrnkOchurn9wup1371w\n", nullptr);
    if (!kKey) std::abort();
    static const uint8_t kMessage[] = "a package";
    std::vector<TrustedKey> keys = {{*kKey, "k.pub"}};
    if (sig) keys[0].key.keyId = sig->keyId;
    SignatureVerdict verdict = VerifyMinisign(kMessage, sizeof kMessage, text, keys);
    if (verdict.verified) std::abort();
    (void)CommentValue(text, "device");
    return 0;
}
