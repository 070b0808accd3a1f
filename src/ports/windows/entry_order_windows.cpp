#include <windows.h>

#include "entry_order.h"

// A sorted list box compares with the user's locale, as lstrcmpi does ("COM1:" before
// "COM10:"), not byte for byte.
bool EntryTextLess(const std::string& a, const std::string& b) {
    return lstrcmpiA(a.c_str(), b.c_str()) < 0;
}
