// What a port name stands for, so that two spellings of one port are seen as one:
// a device path and a link to it, "COM3:" and "\\.\com3".
#pragma once

#include <string>

// Equal for names of the same port. A name that leads nowhere stands for itself.
std::string PortIdentity(const std::string& portName);
