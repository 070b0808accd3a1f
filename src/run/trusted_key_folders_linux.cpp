#include "package_check.h"

// An administrator's keys live with the system's configuration, outside the program folder.
std::vector<std::string> TrustedKeyFolders(const std::string& programFolder) {
    return {programFolder + kTrustedKeysFolderName, "/etc/veldrane-loader/trusted-keys"};
}
