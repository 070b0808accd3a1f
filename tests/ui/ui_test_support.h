// Helpers shared by the wizard tests.
#pragma once

#include <QImage>
#include <QString>

class QWidget;

// Saves a picture of `widget` as <test binary folder>/screenshots/<name>.png.
QString SaveScreenshot(QWidget* widget, const QString& name);

// True when `part` of `picture` at `topLeft` is the same, pixel for pixel, as `image`.
bool ContainsImageAt(const QImage& picture, const QImage& image, QPoint topLeft);
