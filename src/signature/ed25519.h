// The two primitives minisign signatures need, from libgcrypt: nothing of the arithmetic
// is ours.
#pragma once

#include <cstddef>
#include <cstdint>

#include "minisign_format.h"

// libgcrypt takes the message inside one S-expression token, whose length it keeps in 16
// bits: a longer message is refused by it or aborts the process, so it is never passed.
constexpr size_t kMaxEd25519Message = 64000;

// False also for a message longer than kMaxEd25519Message.
bool VerifyEd25519(const Ed25519Key& key, const uint8_t* message, size_t size,
                   const Ed25519Signature& signature);

std::array<uint8_t, 64> Blake2b512(const uint8_t* data, size_t size);
