#include "ui_test_support.h"

#include <QCoreApplication>
#include <QDir>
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
    if (!a.rect().contains(QRect(topLeft, b.size()))) return false;
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x)
            if (a.pixel(topLeft.x() + x, topLeft.y() + y) != b.pixel(x, y)) return false;
    return true;
}
