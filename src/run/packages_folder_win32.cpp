// On Windows the program folder's "Firmware Files" is the only place the page starts in.
#include "packages_folder.h"

std::string PersonalPackagesFolder() {
    return {};
}
