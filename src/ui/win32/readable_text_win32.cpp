// What a screen reader reads of the controls that have no text of their own: it asks for
// their window text (WM_GETTEXT). A picture's is the bitmap's number from the template,
// and a drive box's is whatever its owner-drawn list holds: both answer with real words.
// windows.h (through the face's header) must come before the other system headers.
// clang-format off
#include "face_win32.h"

#include <commctrl.h>
// clang-format on

#include <algorithm>
#include <string>

namespace controls::win32 {
namespace {

constexpr UINT_PTR kReadableTextId = 1;

bool HasClass(HWND window, const wchar_t* name) {
    wchar_t found[64] = {};
    GetClassNameW(window, found, 64);
    return lstrcmpiW(found, name) == 0;
}

std::wstring WindowText(HWND window) {
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(
        static_cast<size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

std::wstring SelectedItemText(HWND comboEx) {
    wchar_t text[256] = {};
    COMBOBOXEXITEMW item{};
    item.mask = CBEIF_TEXT;
    item.iItem = SendMessageW(comboEx, CB_GETCURSEL, 0, 0);
    item.pszText = text;
    item.cchTextMax = 256;
    if (item.iItem < 0 || !SendMessageW(comboEx, CBEM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)))
        return {};
    return item.pszText ? item.pszText : L"";
}

LRESULT Answer(const std::wstring& text, UINT message, WPARAM size, LPARAM buffer) {
    if (message == WM_GETTEXTLENGTH) return static_cast<LRESULT>(text.size());
    if (size == 0 || !buffer) return 0;
    size_t n = std::min<size_t>(text.size(), size - 1);
    auto* out = reinterpret_cast<wchar_t*>(buffer);
    text.copy(out, n);
    out[n] = L'\0';
    return static_cast<LRESULT>(n);
}

// The drive box and the list inside it read as the drive shown.
LRESULT CALLBACK ReadsSelectedItem(HWND window, UINT message, WPARAM w, LPARAM l, UINT_PTR,
                                   DWORD_PTR comboEx) {
    if (message == WM_GETTEXT || message == WM_GETTEXTLENGTH)
        return Answer(SelectedItemText(reinterpret_cast<HWND>(comboEx)), message, w, l);
    if (message == WM_NCDESTROY) RemoveWindowSubclass(window, ReadsSelectedItem, kReadableTextId);
    return DefSubclassProc(window, message, w, l);
}

// A picture reads as the hidden label before it.
LRESULT CALLBACK ReadsLabel(HWND window, UINT message, WPARAM w, LPARAM l, UINT_PTR,
                            DWORD_PTR label) {
    if (message == WM_GETTEXT || message == WM_GETTEXTLENGTH)
        return Answer(WindowText(reinterpret_cast<HWND>(label)), message, w, l);
    if (message == WM_NCDESTROY) RemoveWindowSubclass(window, ReadsLabel, kReadableTextId);
    return DefSubclassProc(window, message, w, l);
}

bool IsHiddenLabel(HWND window) {
    return window && HasClass(window, L"Static") &&
           !(GetWindowLongPtrW(window, GWL_STYLE) & WS_VISIBLE);
}

}  // namespace

void GiveControlsReadableTexts(HWND dialog) {
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        bool picture = HasClass(child, L"Static") &&
                       (GetWindowLongPtrW(child, GWL_STYLE) & SS_TYPEMASK) == SS_BITMAP;
        HWND label = GetWindow(child, GW_HWNDPREV);
        // Answered, not set: a bitmap static would read a new text as a bitmap's name.
        if (picture && IsHiddenLabel(label))
            SetWindowSubclass(child, ReadsLabel, kReadableTextId,
                              reinterpret_cast<DWORD_PTR>(label));
        if (!HasClass(child, WC_COMBOBOXEXW)) continue;
        auto box = reinterpret_cast<DWORD_PTR>(child);
        SetWindowSubclass(child, ReadsSelectedItem, kReadableTextId, box);
        if (HWND list = reinterpret_cast<HWND>(SendMessageW(child, CBEM_GETCOMBOCONTROL, 0, 0)))
            SetWindowSubclass(list, ReadsSelectedItem, kReadableTextId, box);
    }
}

}  // namespace controls::win32
