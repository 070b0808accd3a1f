// What the Win32 face's files share: the resource module, the error report, the state
// of the run's cursor. Not part of the control layer.
#pragma once

#include <windows.h>

#include <string>

#include "controls.h"

namespace controls::win32 {

// The module every dialog, string, bitmap and icon comes from: a resource module loaded
// at start-up, or the program's own file.
HMODULE ResourceModule();

// The one place where a failed call's GetLastError becomes a text: "call: message (code)".
std::string LastErrorText(const char* call);

// Writes a line for whoever watches the program: the debugger and the standard error.
void Report(const std::string& line);

// The window handle behind a dialog of this face; null for none.
HWND WindowOf(const Dialog* dialog);

// A layer text for the wide calls: valid UTF-8 read as UTF-8, anything else as
// Windows-1252 (the rule the Qt face and the command line show package texts by).
std::wstring WideText(const std::string& text);
// A text from a wide call as the layer's UTF-8; `length` -1 for a zero-terminated text.
std::string LayerText(const wchar_t* text, int length = -1);

// The program is DPI-aware: pictures drawn for 96 DPI are scaled to the screen's DPI.
int ScreenDpi();
int Scaled(int pixels);    // 96-DPI pixels to the screen's
int Unscaled(int pixels);  // the screen's pixels to 96-DPI ones

// Gives a dialog's pictures and drive boxes the window texts a screen reader reads: a
// picture the hidden label before it, a drive box the drive it shows.
void GiveControlsReadableTexts(HWND dialog);

// While a WaitCursor lives, the dialogs answer WM_SETCURSOR with the wait cursor.
bool WaitCursorShown();

// From now on the session's end during a run waits until the run has stopped and logged
// how it ended, before the process goes.
void WatchSessionEnd();

}  // namespace controls::win32
