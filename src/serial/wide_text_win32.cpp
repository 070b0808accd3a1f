/*
 * Converts text between UTF-8 and UTF-16 by hand, and builds on that the path forms the wide file
 * calls take. Decoding goes through NextCodePoint and encoding through AppendUtf8, one code point
 * at a time; both let a lone surrogate pass, so a file name holding one survives the round trip.
 * WidePath may add the long-path prefix that WithoutLongPrefix takes off again. The functions
 * share no state.
 */
#include "wide_text_win32.h"

#include <windows.h>

#include <vector>

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The code point of the sequence at `at`; `at` moves past it. An invalid byte yields
// U+FFFD and moves one byte.
char32_t NextCodePoint(std::string_view text, size_t& at) {
    // `at` must be below text.size(). Bytes are compared unsigned: where char is signed, 0xC3
    // would be negative and pass for ASCII.
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(at);
    if (lead < 0x80) {
        ++at;
        return lead;
    }
    size_t length = 0;
    // Continuation bytes, 0xC0 and 0xC1 (overlong ASCII only) and 0xF5 upward match no branch and
    // keep length 0.
    if (lead >= 0xC2 && lead < 0xE0) length = 2;
    else if (lead >= 0xE0 && lead < 0xF0) length = 3;
    else if (lead >= 0xF0 && lead < 0xF5) length = 4;
    if (length == 0 || at + length > text.size()) {
        ++at;
        return kReplacement;
    }
    // The mask keeps the lead's payload: 0x1F, 0x0F or 0x07 for 2, 3 or 4 bytes. E2 82 AC runs
    // 0x2, 0x82, 0x20AC.
    char32_t value = lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) {
            ++at;
            return kReplacement;
        }
        value = (value << 6) | (byte(at + i) & 0x3F);
    }
    // Overlong forms and values beyond Unicode are refused; surrogates are let through.
    static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    // E0 80 80 decodes to 0, below the 0x800 a three-byte form must reach, so it ends as three
    // U+FFFD, one per byte.
    if (value < kLeast[length] || value > 0x10FFFF) {
        ++at;
        return kReplacement;
    }
    at += length;
    return value;
}

void AppendUtf8(std::string& out, char32_t value) {
    if (value < 0x80) {
        out += static_cast<char>(value);
    } else if (value < 0x800) {
        out += static_cast<char>(0xC0 | (value >> 6));
        out += static_cast<char>(0x80 | (value & 0x3F));
    } else if (value < 0x10000) {
        out += static_cast<char>(0xE0 | (value >> 12));
        out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (value & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (value >> 18));
        out += static_cast<char>(0x80 | ((value >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (value & 0x3F));
    }
}

bool StartsWith(const std::wstring& text, const wchar_t* start) {
    return text.rfind(start, 0) == 0;
}

// CreateDirectory's limit: a folder must leave room for an 8.3 name below it.
constexpr size_t kClassicLimit = MAX_PATH - 12;

}  // namespace

std::wstring WideFromUtf8(std::string_view text) {
    std::wstring out;
    // Enough for the whole result: no byte yields more than one unit, and four bytes give two.
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        char32_t value = NextCodePoint(text, at);
        if (value < 0x10000) {
            out += static_cast<wchar_t>(value);
        } else {
            // U+1F600 leaves 0xF600 here, which splits into D83D and DE00.
            value -= 0x10000;
            out += static_cast<wchar_t>(0xD800 + (value >> 10));
            out += static_cast<wchar_t>(0xDC00 + (value & 0x3FF));
        }
    }
    return out;
}

std::string Utf8FromWide(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t unit = static_cast<char16_t>(text[i]);
        // A high half at the end of the text or before anything but a low half is no pair; it goes
        // on alone and takes the three-byte form, D800 as ED A0 80.
        bool pair = unit >= 0xD800 && unit < 0xDC00 && i + 1 < text.size() &&
                    text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000;
        if (pair) {
            unit = 0x10000 + ((unit - 0xD800) << 10) + (static_cast<char16_t>(text[++i]) - 0xDC00);
        }
        AppendUtf8(out, unit);
    }
    return out;
}

std::wstring WidePath(std::string_view path) {
    std::wstring wide = WideFromUtf8(path);
    // The limit is 260 - 12 = 248 units. A path that already has the prefix must not get a second
    // one.
    if (wide.size() < kClassicLimit || StartsWith(wide, L"\\\\?\\")) return wide;
    // The prefix turns off the system's own clean-up of the path: "/", "." and ".." are
    // resolved here first.
    DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return wide;
    std::vector<wchar_t> full(needed);
    // The size asked for counts the terminating null, the length returned here does not; n >=
    // needed therefore means that the result did not fit, and the path goes back as it came.
    DWORD n = GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
    if (n == 0 || n >= needed) return wide;
    std::wstring absolute(full.data(), n);
    // Tested before the network form, because these also begin with two backslashes.
    if (StartsWith(absolute, L"\\\\?\\") || StartsWith(absolute, L"\\\\.\\")) return absolute;
    // The two leading backslashes give way to the prefix: \\server\share becomes
    // \\?\UNC\server\share.
    if (StartsWith(absolute, L"\\\\")) return L"\\\\?\\UNC\\" + absolute.substr(2);
    return L"\\\\?\\" + absolute;
}

std::wstring WithoutLongPrefix(std::wstring path) {
    // The longer prefix is tested first, since the shorter one matches it too and would leave
    // "UNC\server".
    if (StartsWith(path, L"\\\\?\\UNC\\")) return L"\\\\" + path.substr(8);
    if (StartsWith(path, L"\\\\?\\")) return path.substr(4);
    return path;
}

std::string SystemErrorText(unsigned long code) {
    char* message = nullptr;
    // With ALLOCATE_BUFFER the system stores its own buffer's address in `message`, hence the cast
    // and the LocalFree. IGNORE_INSERTS leaves placeholders such as %1 alone, as no arguments are
    // passed for them.
    DWORD n = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<char*>(&message), 0, nullptr);
    std::string text = n ? std::string(message, n) : std::string();
    if (message) LocalFree(message);
    while (!text.empty() &&
           (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    return text.empty() ? "error " + std::to_string(code) : text;
}
