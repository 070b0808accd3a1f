/*
 * Checks Ed25519 signatures and computes BLAKE2b-512 digests by handing the bytes to libgcrypt.
 * Both functions set the library up first; a verification then packs key, signature and message
 * into S-expressions, which Sexp releases on every way out.
 */
#include <gcrypt.h>

#include <mutex>

#include "ed25519.h"

namespace {

// Only public keys pass through here: the library's secure memory is not needed.
void InitializeLibrary() {
    static std::once_flag once;
    // The version check has to be the first call into libgcrypt and the "finished" mark ends the
    // setup. Threads that arrive together wait here until one has done it.
    std::call_once(once, [] {
        gcry_check_version(nullptr);
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    });
}

class Sexp {
  public:
    Sexp() = default;
    Sexp(const Sexp&) = delete;
    Sexp& operator=(const Sexp&) = delete;
    // Releasing null does nothing, so an expression that was never built needs no test.
    ~Sexp() { gcry_sexp_release(value_); }
    gcry_sexp_t* Out() { return &value_; }
    gcry_sexp_t Get() const { return value_; }

  private:
    gcry_sexp_t value_ = nullptr;
};

}  // namespace

bool VerifyEd25519(const Ed25519Key& key, const uint8_t* message, size_t size,
                   const Ed25519Signature& signature) {
    InitializeLibrary();
    Sexp publicKey, signatureValue, data;
    if (gcry_sexp_build(publicKey.Out(), nullptr,
                        "(public-key (ecc (curve Ed25519) (flags eddsa) (q %b)))",
                        static_cast<int>(key.size()), key.data()) != 0)
        return false;
    // The signature is r and s, 32 bytes each, in that order; %b takes an int length and then a
    // pointer.
    if (gcry_sexp_build(signatureValue.Out(), nullptr, "(sig-val (eddsa (r %b) (s %b)))", 32,
                        signature.data(), 32, signature.data() + 32) != 0)
        return false;
    // Has to stand before the build below, which narrows the size to int.
    if (size > kMaxEd25519Message) return false;
    if (gcry_sexp_build(data.Out(), nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))",
                        static_cast<int>(size), message) != 0)
        return false;
    // Zero means a good signature; a wrong one and a library error both end as false.
    return gcry_pk_verify(signatureValue.Get(), data.Get(), publicKey.Get()) == 0;
}

std::array<uint8_t, 64> Blake2b512(const uint8_t* data, size_t size) {
    InitializeLibrary();
    std::array<uint8_t, 64> digest{};
    gcry_md_hash_buffer(GCRY_MD_BLAKE2B_512, digest.data(), data, size);
    return digest;
}
