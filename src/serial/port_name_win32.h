// The name a Windows port is opened by. COM10 and above open only in their device form
// ("\\.\COM12"), so every COM port ("COM3:", "com12") is opened that way; other names
// are used as they are. The name the user sees stays as it was.
#pragma once

#include <string>

std::string DeviceNameOf(const char* portName);
