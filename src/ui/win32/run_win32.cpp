// The run's side of the control layer: message boxes, the wait cursor, and the input
// dropped while a run keeps the windows painted.
#include <utility>

#include "face_win32.h"

namespace controls {
namespace {

int g_waitCursors = 0;
HCURSOR g_cursorBeforeWait = nullptr;
int g_inputBlocks = 0;

bool IsInput(UINT message) {
    return (message >= WM_KEYFIRST && message <= WM_KEYLAST) ||
           (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) ||
           (message >= WM_NCMOUSEMOVE && message <= WM_NCXBUTTONDBLCLK) ||
           message == WM_NCMOUSEHOVER || message == WM_NCMOUSELEAVE || message == WM_MOUSEHOVER ||
           message == WM_MOUSELEAVE || message == WM_INPUT;
}

// Removes the keys and clicks waiting in the queue.
void DropQueuedInput() {
    MSG message;
    for (auto [first, last] : {std::pair<UINT, UINT>{WM_KEYFIRST, WM_KEYLAST},
                               {WM_MOUSEFIRST, WM_MOUSELAST},
                               {WM_NCMOUSEMOVE, WM_NCXBUTTONDBLCLK}})
        while (PeekMessageA(&message, nullptr, first, last, PM_REMOVE)) {
        }
}

}  // namespace

bool win32::WaitCursorShown() { return g_waitCursors > 0; }

void ShowMessageBox(Dialog* owner, const std::string& text, const std::string& caption, BoxIcon icon,
                    const std::string& details) {
    // A message box has no details area: they follow the text after an empty line.
    std::string shown = details.empty() ? text : text + "\n\n" + details;
    UINT style = MB_OK | (icon == BoxIcon::Stop ? MB_ICONSTOP : MB_ICONEXCLAMATION);
    // The dialogs show the arrow while the box waits for OK, the wait cursor after it.
    int waits = std::exchange(g_waitCursors, 0);
    if (waits) SetCursor(LoadCursorA(nullptr, IDC_ARROW));
    if (!MessageBoxW(win32::WindowOf(owner), win32::WideText(shown).c_str(),
                     win32::WideText(caption).c_str(), style))
        win32::Report(win32::LastErrorText("MessageBoxA"));
    g_waitCursors = waits;
    if (waits) SetCursor(LoadCursorA(nullptr, IDC_WAIT));
}

WaitCursor::WaitCursor() {
    HCURSOR previous = SetCursor(LoadCursorA(nullptr, IDC_WAIT));
    if (g_waitCursors++ == 0) g_cursorBeforeWait = previous;
}

WaitCursor::~WaitCursor() {
    if (--g_waitCursors == 0) SetCursor(g_cursorBeforeWait ? g_cursorBeforeWait : LoadCursorA(nullptr, IDC_ARROW));
}

InputBlock::InputBlock() { ++g_inputBlocks; }

InputBlock::~InputBlock() {
    // What the user did during the run is not done afterwards.
    DropQueuedInput();
    --g_inputBlocks;
}

void RepaintDuringRun() {
    // Everything but input is dispatched, paints included (PeekMessage hands out WM_PAINT
    // for windows that need it); a bounded number per call, so a run never stalls here.
    MSG message;
    for (int handled = 0; handled < 256 && PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE); ++handled) {
        if (message.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(message.wParam));
            return;
        }
        if (g_inputBlocks > 0 && IsInput(message.message)) continue;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

}  // namespace controls
