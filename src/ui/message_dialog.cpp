#include "message_dialog.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>

CMessageDialog::CMessageDialog(QWidget* parent) : CTemplateDialog(103) {
    if (!Create(parent ? parent->window() : nullptr)) return;
    setModal(false);
    CentreOnScreen();
    show();
}

void CMessageDialog::CentreOnScreen() {
    QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    QRect area = screen->availableGeometry();
    move(area.center() - QPoint(width() / 2, height() / 2));
}

void CMessageDialog::closeEvent(QCloseEvent* event) {
    event->ignore();
}
