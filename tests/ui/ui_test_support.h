// Helpers shared by the wizard tests.
#pragma once

#include <QImage>
#include <QString>

class QPlainTextEdit;
class QWidget;

// Saves a picture of `widget` as <test binary folder>/screenshots/<name>.png.
QString SaveScreenshot(QWidget* widget, const QString& name);

// True when `part` of `picture` at `topLeft` is the same, pixel for pixel, as `image`.
bool ContainsImageAt(const QImage& picture, const QImage& image, QPoint topLeft);

// Reads a read-only text to its end as a person does: reached with Tab (or Shift+Tab) from
// `from`, then Page Down and Ctrl+End. Empty when it worked; otherwise what went wrong. Its last
// line shows, whole, and the box shows whole lines only.
QString ReadToTheEndByKeyboard(QPlainTextEdit* text, QWidget* from, bool backwards = false);
