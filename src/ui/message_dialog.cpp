#include "message_dialog.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

namespace {
// How long the window system gets to map the notice before it is painted anyway.
constexpr int kExposeWaitMs = 500;
}  // namespace

CMessageDialog::CMessageDialog(QWidget* parent) : CTemplateDialog(103) {
    if (!Create(parent ? parent->window() : nullptr)) return;
    setModal(false);
    CentreOnScreen();
    show();
}

QMargins CMessageDialog::FrameMargins() const {
    if (windowHandle() && isVisible()) return windowHandle()->frameMargins();
    // Not mapped yet: the wizard's window has the same kind of frame.
    QWidget* owner = parentWidget();
    if (owner && owner->windowHandle()) return owner->windowHandle()->frameMargins();
    return {};
}

void CMessageDialog::CentreOnScreen() {
    QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    QSize outer = size().grownBy(FrameMargins());
    QRect area = screen->availableGeometry();
    // move() places the frame's top-left corner.
    move(area.x() + (area.width() - outer.width()) / 2,
         area.y() + (area.height() - outer.height()) / 2);
}

void CMessageDialog::UpdateWindow() {
    QElapsedTimer waited;
    waited.start();
    while (windowHandle() && !windowHandle()->isExposed() && waited.elapsed() < kExposeWaitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QPoint before = pos();
    CentreOnScreen();  // the frame is known now
    if (pos() != before) QCoreApplication::processEvents();
    repaint();
    QCoreApplication::processEvents();
}

void CMessageDialog::closeEvent(QCloseEvent* event) {
    event->ignore();
}
