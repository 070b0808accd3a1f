// Takes a picture of the real wizard's window on the X server and checks which page it shows:
//   ui_window_check WINDOW_ID PAGE OUT.png
// Page 0: the printer picture and a selected entry in the port list. Page 1: a selected
// package and navy text in the information frame. Page 2: the Program button's face.
#include <QApplication>
#include <QPalette>
#include <QPixmap>
#include <QScreen>
#include <cstdio>

#include "dialog_template.h"
#include "fonts.h"
#include "resource_module.h"
#include "ui_test_support.h"

namespace {

const QColor kWizardNavy(0, 0, 128);

// The pixels of a control of the page templates, all laid out in the same font.
QRect ControlRect(const QRect& dialogUnits) {
    return DialogUnits(PointFont("MS Shell Dlg", 80)).ToPixels(dialogUnits);
}

int CountColour(const QImage& shot, const QRect& area, const QColor& colour) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (shot.valid(x, y) && QColor(shot.pixel(x, y)) == colour) ++count;
    return count;
}

// The image at `topLeft`, give or take a pixel of rounding.
bool ContainsImageNear(const QImage& shot, const QImage& image, QPoint topLeft) {
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (ContainsImageAt(shot, image, topLeft + QPoint(dx, dy))) return true;
    return false;
}

QPoint CentredIn(const QRect& area, const QSize& size) {
    return area.topLeft() +
           QPoint((area.width() - size.width()) / 2, (area.height() - size.height()) / 2);
}

bool Check(bool ok, const char* what) {
    if (!ok) std::fprintf(stderr, "window check: %s\n", what);
    return ok;
}

bool CheckPage(const QImage& shot, int page) {
    const ResourceModule& module = ResourceModule::Current();
    QColor highlight = QApplication::palette().color(QPalette::Highlight);
    switch (page) {
        case 0:
            return Check(ContainsImageNear(
                             shot, module.Bitmap(149),
                             CentredIn(ControlRect({83, 7, 264, 161}), module.Bitmap(149).size())),
                         "no printer picture") &&
                   Check(CountColour(shot, ControlRect({151, 186, 128, 58}), highlight) > 50,
                         "no selected port in the list");
        case 1:
            return Check(CountColour(shot, ControlRect({276, 33, 146, 170}), highlight) > 50,
                         "no selected package") &&
                   Check(CountColour(shot, ControlRect({41, 214, 348, 26}), kWizardNavy) > 20,
                         "no revision text");
        case 2:
            return Check(ContainsImageNear(shot, module.Bitmap("PROGRAMU"),
                                           ControlRect({19, 223, 77, 14}).topLeft()),
                         "no Program button");
        default:
            return false;
    }
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 4) {
        std::fputs("usage: ui_window_check WINDOW_ID PAGE OUT.png\n", stderr);
        return 64;
    }
    InstallFontSubstitutions();
    QImage shot = app.primaryScreen()->grabWindow(QString(argv[1]).toULongLong()).toImage();
    shot.save(QString::fromLocal8Bit(argv[3]));
    return CheckPage(shot.convertToFormat(QImage::Format_RGB32), QString(argv[2]).toInt()) ? 0 : 1;
}
