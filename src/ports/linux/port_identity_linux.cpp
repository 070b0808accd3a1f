/*
 * Turns a name into a key by stat, which follows links, so a link and its target compare equal.
 */
#include <sys/stat.h>

#include "port_identity.h"

std::string PortIdentity(const std::string& portName) {
    struct stat st {};
    if (::stat(portName.c_str(), &st) != 0) return "name:" + portName;
    if (S_ISCHR(st.st_mode)) return "device:" + std::to_string(st.st_rdev);
    return "file:" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}
