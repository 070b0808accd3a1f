#include <algorithm>
#include <cctype>

#include "entry_order.h"

// The wizard's list box sorts byte for byte without regard to case.
bool EntryTextLess(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) <
               std::tolower(static_cast<unsigned char>(y));
    });
}
