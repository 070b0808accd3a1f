// Which port a CUPS device URI prints to.
#pragma once

#include <string>
#include <string_view>

// "serial:/dev/ttyUSB0?baud=9600" prints to /dev/ttyUSB0; other kinds of URI name
// no port of the list, so they give "".
inline std::string PortOfDeviceUri(const std::string& uri) {
    constexpr std::string_view kScheme = "serial:";
    if (uri.compare(0, kScheme.size(), kScheme) != 0) return "";
    std::string path = uri.substr(kScheme.size());
    return path.substr(0, path.find('?'));
}
