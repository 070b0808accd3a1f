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

// While a WaitCursor lives, the dialogs answer WM_SETCURSOR with the wait cursor.
bool WaitCursorShown();

}  // namespace controls::win32
