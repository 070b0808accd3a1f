// The order of the port list's texts, as the platform's sorted list box has it.
#pragma once

#include <string>

bool EntryTextLess(const std::string& a, const std::string& b);
