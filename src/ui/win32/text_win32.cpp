// The layer's 8-bit texts on the wide calls, and the screen's scale.
#include "face_win32.h"
#include "package_text.h"
#include "wide_text_win32.h"

namespace controls::win32 {

// Texts cross the layer as 8-bit strings (valid UTF-8 as UTF-8, anything else as
// Windows-1252); the one UTF-8/UTF-16 conversion of the Windows layer carries them.
std::wstring WideText(const std::string& text) {
    return WideFromUtf8(PackageTextAsUtf8(text));
}

std::string LayerText(const wchar_t* text, int length) {
    if (!text || length == 0) return {};
    // A length of -1 means the text ends at its terminating zero.
    return Utf8FromWide(length < 0 ? std::wstring_view(text) : std::wstring_view(text, length));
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
