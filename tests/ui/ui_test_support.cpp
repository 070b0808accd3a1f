/*
 * Takes pictures of widgets, compares images pixel by pixel and drives a text box from the
 * keyboard. Images are brought to one pixel format before the comparison, so a difference in
 * storage does not count. The keyboard reader sends its keys in a fixed order, each step building
 * on the one before, and returns at the first that fails with a description of it.
 */
#include "ui_test_support.h"

#include <QApplication>
#include <QDir>
#include <QFontMetricsF>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QWidget>

QString SaveScreenshot(QWidget* widget, const QString& name) {
    QDir dir(QCoreApplication::applicationDirPath());
    dir.mkpath("screenshots");
    QString path = dir.filePath("screenshots/" + name + ".png");
    widget->grab().save(path);
    return path;
}

bool ContainsImageAt(const QImage& picture, const QImage& image, QPoint topLeft) {
    QImage a = picture.convertToFormat(QImage::Format_RGB32);
    QImage b = image.convertToFormat(QImage::Format_RGB32);
    // An image that would stick out of the picture is a mismatch, and no pixel outside is read.
    if (!a.rect().contains(QRect(topLeft, b.size()))) return false;
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x)
            if (a.pixel(topLeft.x() + x, topLeft.y() + y) != b.pixel(x, y)) return false;
    return true;
}

QString ReadToTheEndByKeyboard(QPlainTextEdit* text, QWidget* from, bool backwards) {
    from->setFocus();
    QTest::keyClick(from, backwards ? Qt::Key_Backtab : Qt::Key_Tab);
    if (QApplication::focusWidget() != text) return "Tab does not reach the text";
    QScrollBar* bar = text->verticalScrollBar();
    QTest::keyClick(text, Qt::Key_PageDown);
    // A maximum of 0 means the whole text fits, so there is nothing to scroll.
    if (bar->maximum() > 0 && bar->value() == 0) return "Page Down does not scroll";
    QTest::keyClick(text, Qt::Key_End, Qt::ControlModifier);
    if (text->textCursor().block() != text->document()->lastBlock())
        return "Ctrl+End does not reach the last line";
    const QRect caret = text->cursorRect();
    if (!text->viewport()->rect().contains(caret))
        return QString("the last line is not on view: caret at %1,%2 in a box %3 high")
            .arg(caret.x())
            .arg(caret.y())
            .arg(text->viewport()->height());
    // The last line is the box's lowest: the last page is full, not the last line alone.
    const qreal line = QFontMetricsF(text->font()).lineSpacing();
    // Half a line above the bottom edge falls inside the lowest line.
    const QPoint lowest(0, text->viewport()->height() - qRound(line / 2));
    if (text->cursorForPosition(lowest).block() != text->document()->lastBlock())
        return QString("the lowest line shows '%1', not the last")
            .arg(text->cursorForPosition(lowest).block().text());
    // A whole number of lines: under the last no more than the rounding and the pixel the
    // box keeps spare, never a part of the next line.
    const qreal area = text->viewport()->height() - 2 * text->document()->documentMargin();
    // With an area of 100 and lines of 15, six lines take 90 and the 10 left over fail.
    const qreal rest = area - line * static_cast<int>(area / line);
    if (rest > 2.01) return QString("%1 pixels of a line cut under the last whole one").arg(rest);
    return {};
}
