// Texts in a package are 8-bit and usually written on Windows: valid UTF-8 is taken as
// UTF-8, anything else as Windows-1252. Both front ends show them through this.
#pragma once

#include <string>
#include <string_view>

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view text);

// The text in UTF-8: unchanged when it is valid UTF-8, converted from Windows-1252
// otherwise (its five unassigned bytes become the C1 controls of the same value, as the
// system's conversion does).
std::string PackageTextAsUtf8(std::string_view text);
