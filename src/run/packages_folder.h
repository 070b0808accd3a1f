// Where a person's own packages are likely to be, for a program folder that holds none
// (an installed program's folder the person may not write to).
#pragma once

#include <string>

// The user's downloads folder (the XDG user folder DOWNLOAD on Linux, the Downloads known
// folder on Windows) when it is a folder; "" when it is not.
std::string PersonalPackagesFolder();
