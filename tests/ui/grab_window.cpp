// Saves a picture of an X window (by id) as PNG: grab_window WINDOW_ID FILE.png
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 3) return 64;
    QScreen* screen = QGuiApplication::primaryScreen();
    QPixmap picture =
        screen ? screen->grabWindow(QString(argv[1]).toULongLong(nullptr, 0)) : QPixmap();
    return !picture.isNull() && picture.save(argv[2]) ? 0 : 1;
}
