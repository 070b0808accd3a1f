// Where a person's own packages are likely to be, for a program folder that holds none
// (an installed program's folder the person may not write to).
#pragma once

#include <string>

// The user's downloads folder (the XDG user folder DOWNLOAD on Linux) when it exists; ""
// when it does not, and on Windows, where the program folder's "Firmware Files" stays the
// only start.
std::string PersonalPackagesFolder();
