/*
 * Serves the built-in texts by a linear search of one constant table.
 */
#include "texts.h"

namespace {

constexpr BuiltInText kTexts[] = {
#include "builtin_texts.inc"
    {0, nullptr},
};

}  // namespace

const BuiltInText* BuiltInTexts() { return kTexts; }

const char* BuiltInString(int id) {
    // The null text ends the scan, whatever its id.
    for (const BuiltInText* t = kTexts; t->text; ++t)
        if (t->id == id) return t->text;
    return "";
}

int PackageMessageId(PackageResult result) {
    return result == PackageUnavailable ? kTextFileUnavailable : kTextFileUnusable;
}
