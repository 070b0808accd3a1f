/*
 * Normalises a port name by spelling alone, without asking the system: \\.\com3 and COM3: both
 * become COM3.
 */
#include <cctype>

#include "port_identity.h"

std::string PortIdentity(const std::string& portName) {
    std::string name = portName;
    if (name.rfind("\\\\.\\", 0) == 0) name.erase(0, 4);
    if (!name.empty() && name.back() == ':') name.pop_back();
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
}
