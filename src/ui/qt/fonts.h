// Fonts of the dialog templates and pages, the same on every machine.
#pragma once

#include <QFont>

// Maps the template fonts ("MS Shell Dlg", "MS Sans Serif") and Arial to the installed
// Liberation fonts. Call once before any window is built.
void InstallFontSubstitutions();

// A font of `face` at `tenthsOfPoint` / 10 points, sized for a 96 dpi screen so that
// dialog units and pixels relate the same way on every display.
QFont PointFont(const QString& face, int tenthsOfPoint);

// The fixed-pitch font that lines up padded port names.
QFont FixedPitchFont();
