// The layer's 8-bit texts on the wide calls, and the screen's scale.
#include <vector>

#include "face_win32.h"
#include "package_text.h"

namespace controls::win32 {

std::wstring WideText(const std::string& text) {
    std::string utf8 = PackageTextAsUtf8(text);
    if (utf8.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::string LayerText(const wchar_t* text, int length) {
    if (!text || length == 0) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), n, nullptr, nullptr);
    // A length of -1 counts the terminating zero.
    if (length < 0 && !out.empty() && out.back() == '\0') out.pop_back();
    return out;
}

int ScreenDpi() {
    static const int dpi = [] {
        HDC screen = GetDC(nullptr);
        int found = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 0;
        if (screen) ReleaseDC(nullptr, screen);
        return found > 0 ? found : 96;
    }();
    return dpi;
}

int Scaled(int pixels) {
    return MulDiv(pixels, ScreenDpi(), 96);
}

int Unscaled(int pixels) {
    return MulDiv(pixels, 96, ScreenDpi());
}

}  // namespace controls::win32
