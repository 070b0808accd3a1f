// What the probes that read another program's windows share.
#pragma once

#include <windows.h>

#include <string>

std::string Utf8(const wchar_t* text);
std::string Utf8(const std::wstring& text);

// The top-level window captioned CAPTION, as a program's arguments spell it (in the
// ANSI code page); nullptr when none is.
HWND FindFrame(const char* caption);
