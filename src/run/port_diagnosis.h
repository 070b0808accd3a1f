// Why a port could not be opened, in words a person can act on. The engine only says
// "Can't open PORT"; the front ends add this below it.
#pragma once

#include <string>

// Looks at the port without opening it (opening would move the modem lines of a
// printer that may be resetting): a missing node, missing permission with the remedy,
// or the programs that hold it, by name and pid.
std::string DescribePortOpenFailure(const std::string& port);

// True for the engine's error text of `port` not opening (files have the same text).
bool IsPortOpenFailure(const std::string& text, const std::string& port);
