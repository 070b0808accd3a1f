// The wizard's 8-bit texts on Qt: valid UTF-8 is read as UTF-8, anything else as
// Windows-1252, the code page the packages are written in (the rule both front ends share).
#pragma once

#include <QString>
#include <string>

QString FromPartText(const std::string& text);
