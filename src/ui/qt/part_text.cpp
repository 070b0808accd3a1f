/*
 * Converts to UTF-8 first, since QString::fromStdString expects UTF-8.
 */
#include "part_text.h"

#include "package_text.h"

QString FromPartText(const std::string& text) {
    return QString::fromStdString(PackageTextAsUtf8(text));
}
