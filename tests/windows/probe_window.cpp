/*
 * Converts UTF-16 text to UTF-8 and looks up top-level windows by caption.
 */
#include "probe_window.h"

std::string Utf8(const wchar_t* text) {
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return {};
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    // Given -1, n counts the terminator: "ab" makes 3, so one is dropped.
    out.pop_back();
    return out;
}

std::string Utf8(const std::wstring& text) {
    return Utf8(text.c_str());
}

HWND FindFrame(const char* caption) {
    return FindWindowA(nullptr, caption);
}
