// Dialogs of the control layer on window handles: made from the resource module's
// DIALOGEX templates, their controls driven with their own messages. The windows are
// wide (Unicode) ones; texts that show data go through the wide calls.
#include "face_win32.h"
#include "wide_text_win32.h"

#include <commctrl.h>

#include <map>
#include <set>
#include <vector>

#include "texts.h"

namespace controls {
namespace {

// The pictures of tree views and combo boxes: this colour is see-through.
constexpr COLORREF kPictureMask = RGB(128, 0, 0);
// Texts the controls hand back are read into buffers of this size.
constexpr int kTextBuffer = 1024;

COLORREF ToColorRef(Rgb colour) { return RGB(colour.red, colour.green, colour.blue); }

std::optional<Size> SizeOfBitmap(HBITMAP bitmap) {
    BITMAP info{};
    if (!bitmap || !GetObjectA(bitmap, sizeof info, &info)) return std::nullopt;
    return Size{info.bmWidth, abs(info.bmHeight)};
}

// How a picture is enlarged: button faces and the logo smoothly; pictures with a
// see-through colour pixel by pixel, so that the colour stays exact for the mask.
enum class Scaling { Smooth, Exact };

// A copy of `bitmap` at the screen's scale (the pictures are drawn for 96 DPI); takes
// the original, which is kept as it is at 96 DPI.
HBITMAP ScaledToScreen(HBITMAP bitmap, Scaling scaling) {
    std::optional<Size> size = SizeOfBitmap(bitmap);
    if (!size || win32::ScreenDpi() == 96) return bitmap;
    int width = win32::Scaled(size->width), height = win32::Scaled(size->height);
    HDC screen = GetDC(nullptr);
    HBITMAP scaled = CreateCompatibleBitmap(screen, width, height);
    HDC from = CreateCompatibleDC(screen), to = CreateCompatibleDC(screen);
    ReleaseDC(nullptr, screen);
    if (!scaled || !from || !to) {
        if (scaled) DeleteObject(scaled);
        if (from) DeleteDC(from);
        if (to) DeleteDC(to);
        return bitmap;
    }
    HGDIOBJ oldFrom = SelectObject(from, bitmap), oldTo = SelectObject(to, scaled);
    SetStretchBltMode(to, scaling == Scaling::Smooth ? HALFTONE : COLORONCOLOR);
    SetBrushOrgEx(to, 0, 0, nullptr);
    StretchBlt(to, 0, 0, width, height, from, 0, 0, size->width, size->height, SRCCOPY);
    SelectObject(from, oldFrom);
    SelectObject(to, oldTo);
    DeleteDC(from);
    DeleteDC(to);
    DeleteObject(bitmap);
    return scaled;
}

HBITMAP LoadBitmapResource(const char* name, Scaling scaling = Scaling::Smooth) {
    auto bitmap = static_cast<HBITMAP>(LoadImageA(win32::ResourceModule(), name, IMAGE_BITMAP, 0, 0, 0));
    return bitmap ? ScaledToScreen(bitmap, scaling) : nullptr;
}

void DrawBitmapAt(HDC dc, HBITMAP bitmap, int x, int y) {
    std::optional<Size> size = SizeOfBitmap(bitmap);
    if (!size) return;
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(dc, x, y, size->width, size->height, memory, 0, 0, SRCCOPY);
    SelectObject(memory, old);
    DeleteDC(memory);
}

// Line ends as the edit box needs them: "\r\n".
std::string WithCrLf(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 16);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
        out += text[i];
    }
    return out;
}

// While the session's end is refused (WM_QUERYENDSESSION), the system shows a person who
// ends it anyway why; only from Windows Vista on, so the calls are looked up.
void ExplainSessionEndRefusal(HWND window, bool refused) {
    using Create = BOOL(WINAPI*)(HWND, LPCWSTR);
    using Destroy = BOOL(WINAPI*)(HWND);
    HMODULE user = GetModuleHandleA("user32.dll");
    auto create = reinterpret_cast<Create>(
        reinterpret_cast<void*>(GetProcAddress(user, "ShutdownBlockReasonCreate")));
    auto destroy = reinterpret_cast<Destroy>(
        reinterpret_cast<void*>(GetProcAddress(user, "ShutdownBlockReasonDestroy")));
    if (!window || !create || !destroy) return;
    if (refused)
        create(window, win32::WideText(kTextSessionEndRefused).c_str());
    else
        destroy(window);
}

// The height of a line of the control's text, in pixels.
int LineHeight(HWND control) {
    HDC dc = GetDC(control);
    HGDIOBJ old =
        SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    return metrics.tmHeight;
}

bool IsClass(HWND window, const char* name) {
    char found[64] = {};
    GetClassNameA(window, found, sizeof found);
    return lstrcmpiA(found, name) == 0;
}

class PaintCanvas final : public Canvas {
  public:
    PaintCanvas(HWND window, HDC dc) : m_window(window), m_dc(dc) {}
    // The wizard paints in 96-DPI pixels, as its pictures are drawn; the screen's
    // pixels are those times the scale.
    Size ClientSize() const override {
        RECT r{};
        GetClientRect(m_window, &r);
        return {win32::Unscaled(r.right - r.left), win32::Unscaled(r.bottom - r.top)};
    }
    bool DrawBitmap(int id, int x, int y) override {
        HBITMAP bitmap = LoadBitmapResource(MAKEINTRESOURCEA(id));
        if (!bitmap) return false;
        DrawBitmapAt(m_dc, bitmap, win32::Scaled(x), win32::Scaled(y));
        DeleteObject(bitmap);
        return true;
    }
    std::optional<Size> BitmapSize(int id) const override {
        auto bitmap = static_cast<HBITMAP>(
            LoadImageA(win32::ResourceModule(), MAKEINTRESOURCEA(id), IMAGE_BITMAP, 0, 0, 0));
        std::optional<Size> size = SizeOfBitmap(bitmap);
        if (bitmap) DeleteObject(bitmap);
        return size;
    }

  private:
    HWND m_window;
    HDC m_dc;
};

// The faces of an owner-drawn bitmap button: normal, pressed, focused, disabled.
struct ButtonFaces {
    HBITMAP up = nullptr, down = nullptr, focus = nullptr, disabled = nullptr;
    void Release() {
        for (HBITMAP b : {up, down, focus, disabled})
            if (b) DeleteObject(b);
        *this = {};
    }
    HBITMAP For(UINT state) const {
        if ((state & ODS_SELECTED) && down) return down;
        if ((state & ODS_DISABLED) && disabled) return disabled;
        if ((state & ODS_FOCUS) && focus) return focus;
        return up;
    }
};

class Win32Dialog final : public Dialog {
  public:
    explicit Win32Dialog(DialogEvents& events) : m_events(events) {}
    ~Win32Dialog() override;

    bool Build(int templateId, HWND parent);
    HWND Window() const { return m_window; }

    int RunModal() override;
    void EndDialog(int result) override;
    void Show(bool show) override { ShowWindow(m_window, show ? SW_SHOW : SW_HIDE); }
    bool IsVisible() const override { return m_window && IsWindowVisible(m_window); }
    void MoveToTopLeft() override {
        SetWindowPos(m_window, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
    }
    void CentreOnWorkArea() override;
    void UpdateWindow() override { ::UpdateWindow(m_window); }
    void SetCaption(const std::string& text) override {
        SetWindowTextW(m_window, win32::WideText(text).c_str());
    }
    void SetIcon(int iconId) override;
    void EnableClose(bool enable) override;

    bool HasItem(int id) const override { return Item(id) != nullptr; }
    void EnableItem(int id, bool enable) override { EnableWindow(Item(id), enable); }
    bool IsItemEnabled(int id) const override { return Item(id) && IsWindowEnabled(Item(id)); }
    void SetItemFont(int id, const Font& font) override;
    void SetItemText(int id, const std::string& text) override;
    std::string ItemText(int id) const override;
    void SetFocus(int id) override {
        if (Item(id)) SendMessageA(m_window, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Item(id)), TRUE);
    }
    bool ItemHasFocus(int id) const override {
        HWND focus = GetFocus();
        return Item(id) && focus && (focus == Item(id) || IsChild(Item(id), focus));
    }
    void SetDefaultButton(int id) override { SendMessageA(m_window, DM_SETDEFID, id, 0); }
    bool LoadButtonFaces(int id) override;

    int ListAdd(int id, const std::string& text, intptr_t data) override;
    void ListClear(int id) override { Quietly(id, LB_RESETCONTENT, 0, 0); }
    int ListCount(int id) const override { return Item(id) ? int(Send(id, LB_GETCOUNT, 0, 0)) : 0; }
    int ListSelection(int id) const override { return Item(id) ? int(Send(id, LB_GETCURSEL, 0, 0)) : -1; }
    void ListSelect(int id, int index) override { Quietly(id, LB_SETCURSEL, index, 0); }
    std::string ListText(int id, int index) const override;
    intptr_t ListData(int id, int index) const override {
        return Item(id) ? Send(id, LB_GETITEMDATA, index, 0) : 0;
    }

    void ComboSetPictures(int id, std::initializer_list<int> bitmapIds) override;
    int ComboAdd(int id, const std::string& text, int picture) override;
    void ComboClear(int id) override { Quietly(id, CB_RESETCONTENT, 0, 0); }
    int ComboCount(int id) const override { return Item(id) ? int(Send(id, CB_GETCOUNT, 0, 0)) : 0; }
    int ComboSelection(int id) const override { return Item(id) ? int(Send(id, CB_GETCURSEL, 0, 0)) : -1; }
    void ComboSelect(int id, int index) override { Quietly(id, CB_SETCURSEL, index, 0); }
    std::string ComboText(int id, int index) const override;

    void TreeSetPictures(int id, std::initializer_list<int> bitmapIds) override;
    TreeItem TreeInsert(int id, TreeItem parent, const std::string& text, int picture) override;
    void TreeClear(int id) override {
        Quietly(id, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
    }
    TreeItem TreeRoot(int id) const override { return Next(id, TVGN_ROOT, kNoItem); }
    TreeItem TreeParent(int id, TreeItem item) const override { return Next(id, TVGN_PARENT, item); }
    TreeItem TreeFirstChild(int id, TreeItem item) const override { return Next(id, TVGN_CHILD, item); }
    TreeItem TreeNextSibling(int id, TreeItem item) const override { return Next(id, TVGN_NEXT, item); }
    std::string TreeText(int id, TreeItem item) const override;
    int TreePicture(int id, TreeItem item) const override;
    void TreeSetPicture(int id, TreeItem item, int picture) override;
    void TreeSetHasChildren(int id, TreeItem item, bool hasChildren) override;
    bool TreeIsExpanded(int id, TreeItem item) const override {
        return item && (Send(id, TVM_GETITEMSTATE, item, TVIS_EXPANDED) & TVIS_EXPANDED);
    }
    void TreeExpand(int id, TreeItem item, bool expand) override {
        Quietly(id, TVM_EXPAND, expand ? TVE_EXPAND : TVE_COLLAPSE, static_cast<LPARAM>(item));
    }
    TreeItem TreeSelection(int id) const override { return Next(id, TVGN_CARET, kNoItem); }
    void TreeSelect(int id, TreeItem item) override;

    void ProgressSetRange(int id, int low, int high) override { Quietly(id, PBM_SETRANGE32, low, high); }
    void ProgressSetPos(int id, int pos) override { Quietly(id, PBM_SETPOS, pos, 0); }
    int ProgressPos(int id) const override { return Item(id) ? int(Send(id, PBM_GETPOS, 0, 0)) : 0; }

    static INT_PTR CALLBACK Procedure(HWND window, UINT message, WPARAM w, LPARAM l);
    // A letter typed on extended combo box `box` picks its next item starting with it, as
    // the user's choice; false when none does.
    bool TypeAhead(HWND box, wchar_t letter);

  private:
    HWND Item(int id) const { return m_window ? GetDlgItem(m_window, id) : nullptr; }
    LRESULT Send(int id, UINT message, WPARAM w, LPARAM l) const {
        HWND item = Item(id);
        return item ? SendMessageA(item, message, w, l) : 0;
    }
    // A change the wizard makes itself: the notifications it causes are not the user's.
    LRESULT Quietly(int id, UINT message, WPARAM w, LPARAM l) {
        ++m_quiet;
        LRESULT result = Send(id, message, w, l);
        --m_quiet;
        return result;
    }
    TreeItem Next(int id, UINT relation, TreeItem item) const {
        return static_cast<TreeItem>(Send(id, TVM_GETNEXTITEM, relation, static_cast<LPARAM>(item)));
    }
    HIMAGELIST MakeImageList(int id, std::initializer_list<int> bitmapIds);
    HBRUSH BrushOf(Rgb colour);
    void ScalePictures();
    void AddTypeAhead();
    void CutToWholeLines(HWND control);
    void NoteScrollBarsAsNeeded();
    void FitScrollBar(HWND control);
    HWND PageOfKey(const MSG& message) const;

    INT_PTR Handle(UINT message, WPARAM w, LPARAM l);
    INT_PTR OnCommand(WPARAM w, LPARAM l);
    INT_PTR OnNotify(const NMHDR& header);
    INT_PTR OnCtlColor(CtlKind kind, HDC dc);
    INT_PTR OnDrawItem(const DRAWITEMSTRUCT& item);
    INT_PTR OnClose();
    INT_PTR OnPaint();
    INT_PTR Answer(LRESULT result) {
        SetWindowLongPtrA(m_window, DWLP_MSGRESULT, result);
        return TRUE;
    }

    DialogEvents& m_events;
    HWND m_window = nullptr;
    int m_quiet = 0;
    bool m_closeEnabled = true;
    bool m_inModalLoop = false;
    bool m_ended = false;
    int m_result = 0;
    HICON m_largeIcon = nullptr, m_smallIcon = nullptr;
    std::map<int, HFONT> m_fonts;
    std::map<int, ButtonFaces> m_faces;
    std::map<int, HIMAGELIST> m_imageLists;
    std::map<COLORREF, HBRUSH> m_brushes;
    std::vector<HBITMAP> m_pictures;
    std::map<HWND, int> m_fullHeights;  // template heights of controls cut to whole lines
    std::set<HWND> m_scrollBarsAsNeeded;  // read-only texts whose bar shows only when needed
};

constexpr const wchar_t* kPreviousProcedure = L"veldrane.previousProcedure";
constexpr const wchar_t* kTypeAheadDialog = L"veldrane.typeAheadDialog";

// The extended combo box draws its items without strings, so the system's combo box finds
// nothing when a letter is typed: the letter is looked for here.
LRESULT CALLBACK TypeAheadProcedure(HWND combo, UINT message, WPARAM w, LPARAM l) {
    auto previous = reinterpret_cast<WNDPROC>(GetPropW(combo, kPreviousProcedure));
    if (message == WM_CHAR && w > L' ') {
        auto* dialog = static_cast<Win32Dialog*>(GetPropW(combo, kTypeAheadDialog));
        if (dialog && dialog->TypeAhead(GetParent(combo), static_cast<wchar_t>(w))) return 0;
    }
    if (message == WM_NCDESTROY) {
        RemovePropW(combo, kPreviousProcedure);
        RemovePropW(combo, kTypeAheadDialog);
        SetWindowLongPtrW(combo, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
    }
    return CallWindowProcW(previous, combo, message, w, l);
}

Win32Dialog::~Win32Dialog() {
    if (m_window && IsWindow(m_window)) {
        // The events may be gone already: the window's last messages stay here.
        SetWindowLongPtrA(m_window, DWLP_USER, 0);
        DestroyWindow(m_window);
    }
    for (auto& [id, font] : m_fonts) DeleteObject(font);
    for (auto& [id, faces] : m_faces) faces.Release();
    for (auto& [id, list] : m_imageLists) ImageList_Destroy(list);
    for (auto& [colour, brush] : m_brushes) DeleteObject(brush);
    for (HBITMAP picture : m_pictures) DeleteObject(picture);
    if (m_largeIcon) DestroyIcon(m_largeIcon);
    if (m_smallIcon) DestroyIcon(m_smallIcon);
}

bool Win32Dialog::Build(int templateId, HWND parent) {
    // Wide, so that its texts are not narrowed to the code page on their way.
    HWND window = CreateDialogParamW(win32::ResourceModule(), MAKEINTRESOURCEW(templateId), parent,
                                     Procedure, reinterpret_cast<LPARAM>(this));
    if (!window) {
        win32::Report(win32::LastErrorText(("CreateDialogParamA " + std::to_string(templateId)).c_str()));
        m_events.dialog = nullptr;
        return false;
    }
    m_window = window;
    return true;
}

int Win32Dialog::RunModal() {
    HWND owner = GetWindow(m_window, GW_OWNER);
    if (owner) EnableWindow(owner, FALSE);
    m_ended = false;
    m_inModalLoop = true;
    ShowWindow(m_window, SW_SHOW);
    MSG message;
    while (!m_ended) {
        BOOL got = GetMessageA(&message, nullptr, 0, 0);
        if (got <= 0) {
            if (got == 0) PostQuitMessage(static_cast<int>(message.wParam));
            break;
        }
        // Enter and Escape on a page's control are the page's, not the frame's (the dialog
        // manager would hand them to the outermost dialog), unless the control wants them
        // itself (an open drop-down list).
        if (HWND page = PageOfKey(message)) {
            LRESULT wants = SendMessageW(message.hwnd, WM_GETDLGCODE, message.wParam,
                                         reinterpret_cast<LPARAM>(&message));
            if (!(wants & (DLGC_WANTALLKEYS | DLGC_WANTMESSAGE))) {
                if (message.message == WM_KEYDOWN)
                    SendMessageW(page, WM_COMMAND, message.wParam == VK_ESCAPE ? IDCANCEL : IDOK, 0);
                continue;
            }
        } else if (IsDialogMessageW(m_window, &message)) {
            continue;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    m_inModalLoop = false;
    if (owner) EnableWindow(owner, TRUE);
    ShowWindow(m_window, SW_HIDE);
    return m_result;
}

// The page (a child dialog of this one) that holds the control an Enter or Escape key is
// meant for; null for other messages and for this dialog's own controls.
HWND Win32Dialog::PageOfKey(const MSG& message) const {
    bool key = message.message == WM_KEYDOWN || message.message == WM_KEYUP || message.message == WM_CHAR;
    UINT code = static_cast<UINT>(message.wParam);
    bool confirmOrCancel = message.message == WM_CHAR ? (code == '\r' || code == 0x1B)
                                                      : (code == VK_RETURN || code == VK_ESCAPE);
    if (!key || !confirmOrCancel || !message.hwnd) return nullptr;
    for (HWND w = message.hwnd; w && w != m_window; w = GetParent(w))
        if (IsClass(w, "#32770") && GetParent(w) && IsChild(m_window, w)) return w;
    return nullptr;
}

void Win32Dialog::EndDialog(int result) {
    m_result = result;
    m_ended = true;
    // Wakes the modal loop, which then ends.
    if (m_inModalLoop) PostMessageA(m_window, WM_NULL, 0, 0);
    else ShowWindow(m_window, SW_HIDE);
}

void Win32Dialog::CentreOnWorkArea() {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    RECT window{};
    if (!GetWindowRect(m_window, &window) ||
        !GetMonitorInfoA(MonitorFromWindow(m_window, MONITOR_DEFAULTTONEAREST), &monitor))
        return;
    const RECT& work = monitor.rcWork;
    int width = window.right - window.left, height = window.bottom - window.top;
    int x = work.left + (work.right - work.left - width) / 2;
    int y = work.top + (work.bottom - work.top - height) / 2;
    SetWindowPos(m_window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32Dialog::SetIcon(int iconId) {
    auto load = [&](int metricX, int metricY) {
        return static_cast<HICON>(LoadImageA(win32::ResourceModule(), MAKEINTRESOURCEA(iconId), IMAGE_ICON,
                                             GetSystemMetrics(metricX), GetSystemMetrics(metricY), 0));
    };
    HICON large = load(SM_CXICON, SM_CYICON), small = load(SM_CXSMICON, SM_CYSMICON);
    if (!large) return;
    SendMessageA(m_window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(large));
    SendMessageA(m_window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
    if (m_largeIcon) DestroyIcon(m_largeIcon);
    if (m_smallIcon) DestroyIcon(m_smallIcon);
    m_largeIcon = large;
    m_smallIcon = small;
}

void Win32Dialog::EnableClose(bool enable) {
    m_closeEnabled = enable;
    EnableMenuItem(GetSystemMenu(m_window, FALSE), SC_CLOSE,
                   MF_BYCOMMAND | (enable ? MF_ENABLED : MF_GRAYED));
    ExplainSessionEndRefusal(m_window, !enable);
}

void Win32Dialog::SetItemFont(int id, const Font& font) {
    if (!Item(id)) return;
    HFONT made = nullptr;
    if (font.fixedPitch) {
        made = static_cast<HFONT>(GetStockObject(SYSTEM_FIXED_FONT));
    } else {
        HDC screen = GetDC(nullptr);
        int height = -MulDiv(font.tenthsOfPoint, GetDeviceCaps(screen, LOGPIXELSY), 720);
        ReleaseDC(nullptr, screen);
        made = CreateFontA(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                           OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                           DEFAULT_PITCH | FF_DONTCARE, font.face.c_str());
        if (!made) return;
    }
    Send(id, WM_SETFONT, reinterpret_cast<WPARAM>(made), TRUE);
    auto old = m_fonts.find(id);
    if (old != m_fonts.end()) DeleteObject(old->second);  // stock objects ignore it
    m_fonts[id] = made;
    // A text box without a border looks as a static text: its text starts at its edge
    // (WM_SETFONT has just given it the font's margins).
    if (IsClass(Item(id), "Edit") && !(GetWindowLongPtrW(Item(id), GWL_STYLE) & WS_BORDER))
        Send(id, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELPARAM(0, 0));
    CutToWholeLines(Item(id));
    FitScrollBar(Item(id));
}

void Win32Dialog::AddTypeAhead() {
    for (HWND child = GetWindow(m_window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (!IsClass(child, "ComboBoxEx32")) continue;
        auto combo = reinterpret_cast<HWND>(SendMessageW(child, CBEM_GETCOMBOCONTROL, 0, 0));
        if (!combo) continue;
        SetPropW(combo, kTypeAheadDialog, this);
        SetPropW(combo, kPreviousProcedure,
                 reinterpret_cast<HANDLE>(GetWindowLongPtrW(combo, GWLP_WNDPROC)));
        SetWindowLongPtrW(combo, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(TypeAheadProcedure));
    }
}

bool Win32Dialog::TypeAhead(HWND box, wchar_t letter) {
    int id = GetDlgCtrlID(box), count = ComboCount(id);
    if (!Item(id) || count == 0) return false;
    auto upper = [](wchar_t c) {
        return reinterpret_cast<uintptr_t>(
                   CharUpperW(reinterpret_cast<LPWSTR>(static_cast<uintptr_t>(c)))) &
               0xFFFF;
    };
    int start = ComboSelection(id) + 1;
    for (int k = 0; k < count; ++k) {
        int index = (start + k) % count;
        std::wstring text = WideFromUtf8(ComboText(id, index));
        if (text.empty() || upper(text[0]) != upper(letter)) continue;
        if (index != ComboSelection(id)) {
            ComboSelect(id, index);
            m_events.OnCommand(id, Notification::SelChange);
        }
        return true;
    }
    return false;
}

// The lines of a text that does not fit end at the control's edge, never through a line;
// a control that cannot hold one line keeps its template height.
void Win32Dialog::CutToWholeLines(HWND control) {
    bool edit = IsClass(control, "Edit") && (GetWindowLongPtrW(control, GWL_STYLE) & ES_MULTILINE);
    bool wrapped = IsClass(control, "Static") &&
                   (GetWindowLongPtrW(control, GWL_STYLE) & SS_TYPEMASK) <= SS_RIGHT;
    if (!edit && !wrapped) return;
    RECT window{}, client{};
    GetWindowRect(control, &window);
    GetClientRect(control, &client);
    auto [found, added] = m_fullHeights.try_emplace(control, window.bottom - window.top);
    const int full = found->second;
    const int line = LineHeight(control);
    // Frame, and for an edit box its margin above the text and the same below (the system
    // leaves the rest of a line below the last whole one empty).
    int around = (window.bottom - window.top) - (client.bottom - client.top);
    if (edit) {
        RECT format{};
        SendMessageW(control, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&format));
        around += 2 * (format.top - client.top);
    }
    int lines = line > 0 ? (full - around) / line : 0;
    if (lines < 1) return;
    SetWindowPos(control, nullptr, 0, 0, window.right - window.left, around + lines * line,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// A read-only text box shows its scroll bar only while its text is longer than the box: a
// short revision looks as the static text it used to be.
void Win32Dialog::NoteScrollBarsAsNeeded() {
    for (HWND child = GetWindow(m_window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        LONG_PTR style = GetWindowLongPtrW(child, GWL_STYLE);
        bool text = IsClass(child, "Edit") && (style & ES_MULTILINE) && (style & ES_READONLY);
        if (!text || !(style & WS_VSCROLL)) continue;
        m_scrollBarsAsNeeded.insert(child);
        FitScrollBar(child);
    }
}

void Win32Dialog::FitScrollBar(HWND control) {
    if (!m_scrollBarsAsNeeded.count(control)) return;
    // Counted at the full width: a bar it does not need would only wrap the text sooner.
    ShowScrollBar(control, SB_VERT, FALSE);
    RECT format{};
    SendMessageW(control, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&format));
    auto count = static_cast<int>(SendMessageW(control, EM_GETLINECOUNT, 0, 0));
    int line = LineHeight(control);
    int visible = line > 0 ? (format.bottom - format.top) / line : 0;
    if (count > visible) ShowScrollBar(control, SB_VERT, TRUE);
}

void Win32Dialog::SetItemText(int id, const std::string& text) {
    HWND item = Item(id);
    if (!item) return;
    // What the program puts in a static text is data (a package's texts, a port, a
    // percentage): an "&" in it is shown, not taken for a key's underline.
    if (IsClass(item, "Static"))
        SetWindowLongPtrW(item, GWL_STYLE, GetWindowLongPtrW(item, GWL_STYLE) | SS_NOPREFIX);
    ++m_quiet;
    SetWindowTextW(item, win32::WideText(WithCrLf(text)).c_str());
    --m_quiet;
    FitScrollBar(item);
}

std::string Win32Dialog::ItemText(int id) const {
    HWND item = Item(id);
    if (!item) return {};
    std::vector<wchar_t> text(static_cast<size_t>(GetWindowTextLengthW(item)) + 1);
    int n = GetWindowTextW(item, text.data(), static_cast<int>(text.size()));
    return win32::LayerText(text.data(), n > 0 ? n : 0);
}

bool Win32Dialog::LoadButtonFaces(int id) {
    HWND button = Item(id);
    if (!button) return false;
    std::string caption = ItemText(id);
    ButtonFaces& faces = m_faces[id];
    faces.Release();
    faces.up = LoadBitmapResource((caption + "U").c_str());
    faces.down = LoadBitmapResource((caption + "D").c_str());
    faces.focus = LoadBitmapResource((caption + "F").c_str());
    faces.disabled = LoadBitmapResource((caption + "X").c_str());
    std::optional<Size> size = SizeOfBitmap(faces.up);
    if (!size) return false;
    SetWindowPos(button, nullptr, 0, 0, size->width, size->height,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return true;
}

// The folder tree, the file list and the drive box hold names the wizard builds paths from:
// given and read back in UTF-16, so that a name outside the code page stays whole.
int Win32Dialog::ListAdd(int id, const std::string& text, intptr_t data) {
    if (!Item(id)) return -1;
    std::wstring wide = WideFromUtf8(text);
    ++m_quiet;
    auto added = SendMessageW(Item(id), LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide.c_str()));
    int index = static_cast<int>(added);
    --m_quiet;
    if (index >= 0) Quietly(id, LB_SETITEMDATA, index, data);
    return index;
}

std::string Win32Dialog::ListText(int id, int index) const {
    if (!Item(id)) return {};
    LRESULT length = SendMessageW(Item(id), LB_GETTEXTLEN, index, 0);
    if (length == LB_ERR) return {};
    std::vector<wchar_t> text(static_cast<size_t>(length) + 1);
    SendMessageW(Item(id), LB_GETTEXT, index, reinterpret_cast<LPARAM>(text.data()));
    return Utf8FromWide(text.data());
}

HIMAGELIST Win32Dialog::MakeImageList(int id, std::initializer_list<int> bitmapIds) {
    std::vector<HBITMAP> bitmaps;
    for (int bitmapId : bitmapIds)
        bitmaps.push_back(LoadBitmapResource(MAKEINTRESOURCEA(bitmapId), Scaling::Exact));
    Size size{win32::Scaled(16), win32::Scaled(16)};
    for (HBITMAP b : bitmaps)
        if (std::optional<Size> s = SizeOfBitmap(b)) {
            size = *s;
            break;
        }
    HIMAGELIST list = ImageList_Create(size.width, size.height, ILC_COLOR24 | ILC_MASK,
                                       static_cast<int>(bitmaps.size()), 0);
    for (HBITMAP b : bitmaps) {
        // A missing picture keeps its place, so that the others keep their numbers.
        HBITMAP added = b ? b : CreateBitmap(size.width, size.height, 1, 32, nullptr);
        ImageList_AddMasked(list, added, kPictureMask);
        DeleteObject(added);
    }
    auto old = m_imageLists.find(id);
    if (old != m_imageLists.end()) ImageList_Destroy(old->second);
    m_imageLists[id] = list;
    return list;
}

void Win32Dialog::ComboSetPictures(int id, std::initializer_list<int> bitmapIds) {
    if (!Item(id)) return;
    Send(id, CBEM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(MakeImageList(id, bitmapIds)));
}

int Win32Dialog::ComboAdd(int id, const std::string& text, int picture) {
    if (!Item(id)) return -1;
    std::wstring wide = WideFromUtf8(text);
    COMBOBOXEXITEMW item{};
    item.mask = CBEIF_TEXT | CBEIF_IMAGE | CBEIF_SELECTEDIMAGE;
    item.iItem = -1;  // at the end: the list keeps the order of insertion
    item.pszText = wide.data();
    item.iImage = item.iSelectedImage = picture;
    return static_cast<int>(Quietly(id, CBEM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
}

std::string Win32Dialog::ComboText(int id, int index) const {
    wchar_t text[kTextBuffer] = {};
    COMBOBOXEXITEMW item{};
    item.mask = CBEIF_TEXT;
    item.iItem = index;
    item.pszText = text;
    item.cchTextMax = kTextBuffer;
    if (!Send(id, CBEM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item))) return {};
    return item.pszText ? Utf8FromWide(item.pszText) : "";
}

void Win32Dialog::TreeSetPictures(int id, std::initializer_list<int> bitmapIds) {
    if (!Item(id)) return;
    Send(id, TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(MakeImageList(id, bitmapIds)));
}

TreeItem Win32Dialog::TreeInsert(int id, TreeItem parent, const std::string& text, int picture) {
    std::wstring wide = WideFromUtf8(text);
    TVINSERTSTRUCTW insert{};
    insert.hParent = parent ? reinterpret_cast<HTREEITEM>(parent) : TVI_ROOT;
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    insert.item.pszText = wide.data();
    insert.item.iImage = insert.item.iSelectedImage = picture;
    return static_cast<TreeItem>(Quietly(id, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
}

std::string Win32Dialog::TreeText(int id, TreeItem item) const {
    wchar_t text[kTextBuffer] = {};
    TVITEMW query{};
    query.mask = TVIF_TEXT;
    query.hItem = reinterpret_cast<HTREEITEM>(item);
    query.pszText = text;
    query.cchTextMax = kTextBuffer;
    if (!item || !Send(id, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&query))) return {};
    return query.pszText ? Utf8FromWide(query.pszText) : "";
}

int Win32Dialog::TreePicture(int id, TreeItem item) const {
    TVITEMA query{};
    query.mask = TVIF_IMAGE;
    query.hItem = reinterpret_cast<HTREEITEM>(item);
    if (!item || !Send(id, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&query))) return -1;
    return query.iImage;
}

void Win32Dialog::TreeSetPicture(int id, TreeItem item, int picture) {
    TVITEMA change{};
    change.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    change.hItem = reinterpret_cast<HTREEITEM>(item);
    change.iImage = change.iSelectedImage = picture;
    if (item) Quietly(id, TVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&change));
}

void Win32Dialog::TreeSetHasChildren(int id, TreeItem item, bool hasChildren) {
    TVITEMA change{};
    change.mask = TVIF_CHILDREN;
    change.hItem = reinterpret_cast<HTREEITEM>(item);
    change.cChildren = hasChildren ? 1 : 0;
    if (item) Quietly(id, TVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&change));
}

void Win32Dialog::TreeSelect(int id, TreeItem item) {
    // Selecting opens the item's collapsed parents; the tree reports it as if the user
    // had done it (TVN_SELCHANGED, TVN_ITEMEXPANDED): kept quiet.
    Quietly(id, TVM_SELECTITEM, TVGN_CARET, static_cast<LPARAM>(item));
    if (item) Quietly(id, TVM_ENSUREVISIBLE, 0, static_cast<LPARAM>(item));
}

// The template's pictures come at their 96-DPI size; the controls around them grow
// with the screen's DPI, so the pictures do too.
void Win32Dialog::ScalePictures() {
    if (win32::ScreenDpi() == 96) return;
    for (HWND child = GetWindow(m_window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (!IsClass(child, "Static") || (GetWindowLongPtrW(child, GWL_STYLE) & SS_TYPEMASK) != SS_BITMAP)
            continue;
        auto original = reinterpret_cast<HBITMAP>(SendMessageW(child, STM_GETIMAGE, IMAGE_BITMAP, 0));
        std::optional<Size> size = SizeOfBitmap(original);
        if (!size) continue;
        // The control keeps the original, which it frees itself: the copy is ours.
        HBITMAP copy = static_cast<HBITMAP>(CopyImage(original, IMAGE_BITMAP, 0, 0, 0));
        HBITMAP scaled = copy ? ScaledToScreen(copy, Scaling::Smooth) : nullptr;
        if (!scaled || scaled == copy) {
            if (copy) DeleteObject(copy);
            continue;
        }
        m_pictures.push_back(scaled);
        SendMessageW(child, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(scaled));
    }
}

HBRUSH Win32Dialog::BrushOf(Rgb colour) {
    COLORREF key = ToColorRef(colour);
    auto found = m_brushes.find(key);
    if (found != m_brushes.end()) return found->second;
    return m_brushes[key] = CreateSolidBrush(key);
}

INT_PTR CALLBACK Win32Dialog::Procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_INITDIALOG) {
        auto* self = reinterpret_cast<Win32Dialog*>(l);
        SetWindowLongPtrA(window, DWLP_USER, l);
        self->m_window = window;
        self->m_events.dialog = self;
        self->ScalePictures();
        self->AddTypeAhead();
        self->NoteScrollBarsAsNeeded();
        win32::GiveControlsReadableTexts(window);
        // False: the dialog has put the focus where it wants it.
        return self->m_events.OnInitDialog();
    }
    auto* self = reinterpret_cast<Win32Dialog*>(GetWindowLongPtrA(window, DWLP_USER));
    if (!self) return FALSE;
    if (message == WM_NCDESTROY) {
        self->m_window = nullptr;
        return FALSE;
    }
    return self->Handle(message, w, l);
}

INT_PTR Win32Dialog::Handle(UINT message, WPARAM w, LPARAM l) {
    switch (message) {
    case WM_COMMAND: return OnCommand(w, l);
    case WM_NOTIFY: return OnNotify(*reinterpret_cast<const NMHDR*>(l));
    case WM_CTLCOLORDLG: return OnCtlColor(CtlKind::Dialog, reinterpret_cast<HDC>(w));
    case WM_CTLCOLORSTATIC: return OnCtlColor(CtlKind::Static, reinterpret_cast<HDC>(w));
    case WM_CTLCOLORBTN:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORSCROLLBAR: return OnCtlColor(CtlKind::Other, reinterpret_cast<HDC>(w));
    case WM_DRAWITEM: return OnDrawItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(l));
    case WM_PAINT: return OnPaint();
    case WM_CLOSE: return OnClose();
    case WM_SYSCOMMAND:
        // Refused while Close is disabled, whichever way it came (menu, keys, title bar).
        return (w & 0xFFF0) == SC_CLOSE && !m_closeEnabled;
    case WM_QUERYENDSESSION:
        // A logout or shutdown would end the run half-way: refused while it lasts.
        return Answer(m_closeEnabled ? TRUE : FALSE);
    case WM_SHOWWINDOW:
        if (l == 0) m_events.OnShowWindow(w != 0);  // shown or hidden by the program
        return FALSE;
    case WM_NEXTDLGCTL:
        // A text box of several lines takes Tab itself and asks its page for the next
        // control; the page's own order would go round the page alone, never to the frame.
        if (l || !(GetWindowLongPtrW(m_window, GWL_STYLE) & WS_CHILD)) return FALSE;
        SendMessageW(GetAncestor(m_window, GA_ROOT), WM_NEXTDLGCTL, w, 0);
        return Answer(0);
    case WM_SETCURSOR:
        if (!win32::WaitCursorShown()) return FALSE;
        SetCursor(LoadCursorA(nullptr, IDC_WAIT));
        return Answer(TRUE);
    default: return FALSE;
    }
}

INT_PTR Win32Dialog::OnCommand(WPARAM w, LPARAM l) {
    int id = LOWORD(w), code = HIWORD(w);
    HWND control = reinterpret_cast<HWND>(l);
    if (!control) {
        // The confirm and cancel keys (no control of those ids in the templates).
        if (id == IDOK) m_events.OnOK();
        if (id == IDCANCEL) m_events.OnCancel();
        return TRUE;
    }
    if (m_quiet) return TRUE;
    if (code == BN_CLICKED && IsClass(control, "Button")) m_events.OnCommand(id, Notification::Clicked);
    else if (code == LBN_SELCHANGE && IsClass(control, "ListBox")) m_events.OnCommand(id, Notification::SelChange);
    else if (code == LBN_DBLCLK && IsClass(control, "ListBox")) m_events.OnCommand(id, Notification::DoubleClicked);
    else if (code == CBN_SELCHANGE && IsClass(control, "ComboBoxEx32")) m_events.OnCommand(id, Notification::SelChange);
    return TRUE;
}

INT_PTR Win32Dialog::OnNotify(const NMHDR& header) {
    if (m_quiet) return FALSE;
    int id = static_cast<int>(header.idFrom);
    // The tree sends the ANSI or the wide form, as its parent asks: the items are the same.
    const auto& tree = reinterpret_cast<const NMTREEVIEWA&>(header);
    TreeItem item = reinterpret_cast<TreeItem>(tree.itemNew.hItem);
    switch (header.code) {
    case TVN_SELCHANGEDA:
    case TVN_SELCHANGEDW: m_events.OnCommand(id, Notification::SelChanged, item); break;
    case TVN_ITEMEXPANDINGA:
    case TVN_ITEMEXPANDINGW:
        if (tree.action & TVE_EXPAND) m_events.OnCommand(id, Notification::ItemExpanding, item);
        break;
    case TVN_ITEMEXPANDEDA:
    case TVN_ITEMEXPANDEDW:
        m_events.OnCommand(id, Notification::ItemExpanded, item, (tree.itemNew.state & TVIS_EXPANDED) != 0);
        break;
    case NM_DBLCLK:
        if (!IsClass(header.hwndFrom, WC_TREEVIEWA)) break;
        m_events.OnCommand(id, Notification::DoubleClicked, TreeSelection(id));
        // The wizard has opened or closed the item itself: the tree does nothing more.
        return Answer(TRUE);
    default: break;
    }
    return FALSE;
}

INT_PTR Win32Dialog::OnCtlColor(CtlKind kind, HDC dc) {
    std::optional<CtlColours> colours = m_events.OnCtlColor(kind);
    if (!colours) return FALSE;  // the dialog manager's default
    if (colours->text) SetTextColor(dc, ToColorRef(*colours->text));
    if (colours->transparentText) SetBkMode(dc, TRANSPARENT);
    else SetBkColor(dc, ToColorRef(colours->background));
    return reinterpret_cast<INT_PTR>(BrushOf(colours->background));
}

// The system's focus rectangle inside a focused button, unless the system hides
// keyboard cues (the user has not used the keyboard yet).
void DrawFocusCue(const DRAWITEMSTRUCT& item) {
    if (!(item.itemState & ODS_FOCUS) || (item.itemState & ODS_NOFOCUSRECT)) return;
    RECT r = item.rcItem;
    int inset = win32::Scaled(3);
    InflateRect(&r, -inset, -inset);
    DrawFocusRect(item.hDC, &r);
}

INT_PTR Win32Dialog::OnDrawItem(const DRAWITEMSTRUCT& item) {
    if (item.CtlType != ODT_BUTTON) return FALSE;
    auto found = m_faces.find(static_cast<int>(item.CtlID));
    HBITMAP face = found == m_faces.end() ? nullptr : found->second.For(item.itemState);
    if (face) {
        DrawBitmapAt(item.hDC, face, item.rcItem.left, item.rcItem.top);
        DrawFocusCue(item);
        return TRUE;
    }
    // No faces in the resource module: a plain button with its caption.
    RECT r = item.rcItem;
    DrawFrameControl(item.hDC, &r, DFC_BUTTON,
                     DFCS_BUTTONPUSH | ((item.itemState & ODS_SELECTED) ? DFCS_PUSHED : 0));
    std::string caption = ItemText(static_cast<int>(item.CtlID));
    SetBkMode(item.hDC, TRANSPARENT);
    SetTextColor(item.hDC, GetSysColor((item.itemState & ODS_DISABLED) ? COLOR_GRAYTEXT : COLOR_BTNTEXT));
    DrawTextW(item.hDC, win32::WideText(caption).c_str(), -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    DrawFocusCue(item);
    return TRUE;
}

INT_PTR Win32Dialog::OnClose() {
    // Closing from the title bar or the window menu ends a dialog as the cancel key does.
    if (m_closeEnabled && m_events.OnClose()) m_events.OnCancel();
    return TRUE;
}

INT_PTR Win32Dialog::OnPaint() {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(m_window, &paint);
    PaintCanvas canvas(m_window, dc);
    m_events.OnPaint(canvas);
    EndPaint(m_window, &paint);
    return TRUE;
}

}  // namespace

std::unique_ptr<Dialog> Dialog::Create(int templateId, Dialog* parent, DialogEvents& events) {
    auto dialog = std::make_unique<Win32Dialog>(events);
    if (!dialog->Build(templateId, win32::WindowOf(parent))) return nullptr;
    return dialog;
}

HWND win32::WindowOf(const Dialog* dialog) {
    return dialog ? static_cast<const Win32Dialog*>(dialog)->Window() : nullptr;
}

}  // namespace controls
