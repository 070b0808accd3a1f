// SHA-256 of a byte buffer, as 64 lower-case hexadecimal digits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

std::string Sha256Hex(const uint8_t* data, size_t size);

// The same of the current package's image, as the printer gets it.
std::string ImageSha256();
