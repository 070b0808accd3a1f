// The program keeps paths and texts in UTF-8 on every platform; the Windows layer hands
// them to the wide (UTF-16) calls, so that a name outside the ANSI code page works on
// every Windows version, whatever its code page.
#pragma once

#include <string>
#include <string_view>

// UTF-16 from UTF-8. A surrogate encoded on its own (as Utf8FromWide writes a lone one)
// comes back as that surrogate; bytes that are not UTF-8 become U+FFFD.
std::wstring WideFromUtf8(std::string_view text);

// UTF-8 from UTF-16. File names may hold a surrogate without its pair: it is written in
// the three-byte form, so that the name opens again.
std::string Utf8FromWide(std::wstring_view text);

// A path for the wide file calls. One too long for the classic limit is made absolute and
// given the "\\?\" prefix, which lifts the limit; others are passed as they are.
std::wstring WidePath(std::string_view path);

// `path` without a "\\?\" prefix ("\\?\UNC\server\..." becomes "\\server\..."): the form
// the program shows and splits into drive and folders.
std::wstring WithoutLongPrefix(std::wstring path);

// The system's own words for a GetLastError code, without the trailing period and line
// break; "error N" where it has none.
std::string SystemErrorText(unsigned long code);
