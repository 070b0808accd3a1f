/*
 * Forms the single trusted-key folder by plain concatenation, adding no separator.
 */
#include "package_check.h"

std::vector<std::string> TrustedKeyFolders(const std::string& programFolder) {
    return {programFolder + kTrustedKeysFolderName};
}
