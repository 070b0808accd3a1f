#include "texts.h"

namespace {

constexpr BuiltInText kTexts[] = {
    {136, "Firmware has been successfully loaded."},
    {145, "Success"},
    {151, "Select a port to program"},
    {152, "No file selected.\n\nPlease select a file."},
    {153, "Error"},
    {154, "Programming the VELDRANE Printer"},
    {155, "Select the file to download"},
    {156, "Corvane VELDRANE Firmware Loader"},
    {157, "The selected drive is unavailable.\n\nPlease select another drive."},
    {158, "The selected file is unavailable.\n\nPlease select another file."},
    {159, "The selected file is unusable.\n\nPlease select another file."},
    {160, "File transfer error.\n\nProgramming terminated."},
    {0, nullptr},
};

}  // namespace

const BuiltInText* BuiltInTexts() { return kTexts; }

const char* BuiltInString(int id) {
    for (const BuiltInText* t = kTexts; t->text; ++t)
        if (t->id == id) return t->text;
    return "";
}

int PackageMessageId(PackageResult result) {
    return result == PackageUnavailable ? kTextFileUnavailable : kTextFileUnusable;
}
