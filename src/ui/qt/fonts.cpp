/*
 * Sets up font fallbacks and builds fonts with pixel sizes, which do not vary with the screen's
 * dpi.
 */
#include "fonts.h"

#include <QStringList>

void InstallFontSubstitutions() {
    const QStringList sans = {"MS Shell Dlg", "MS Shell Dlg 2", "MS Sans Serif", "Arial"};
    // A face that already has substitutes keeps them, so repeated calls add nothing.
    for (const QString& face : sans)
        if (QFont::substitutes(face).isEmpty()) QFont::insertSubstitution(face, "Liberation Sans");
    for (const QString& face : {QStringLiteral("Courier New"), QStringLiteral("Courier")})
        if (QFont::substitutes(face).isEmpty()) QFont::insertSubstitution(face, "Liberation Mono");
}

// 80 tenths, or 8 points, give (7680 + 360) / 720 = 11 pixels.
QFont PointFont(const QString& face, int tenthsOfPoint) {
    QFont font(face);
    // Height in pixels as a 96 dpi screen rounds it.
    font.setPixelSize((tenthsOfPoint * 96 + 360) / 720);
    return font;
}

QFont FixedPitchFont() {
    QFont font("Courier New");
    font.setStyleHint(QFont::TypeWriter);
    font.setPixelSize(13);
    return font;
}
