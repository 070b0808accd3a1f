// Texts from outside (package headers, port and printer names, engine replies) reach a
// person's terminal only through these: a control character is shown, never obeyed, so
// no text can clear the screen, retitle the window or hide half a line. JSON output keeps
// the texts exact instead.
#pragma once

#include <string>
#include <string_view>

// Every control character as "\xHH" (C0, DEL, and C1 written in UTF-8), except line
// breaks: CR LF and LF become "\n", and tabs stay. A lone CR is shown.
std::string VisibleText(std::string_view text);

// The same on one line: CR, LF and tabs become spaces, trailing spaces go.
std::string VisibleLine(std::string_view text);
