/*
 * A repeating timer drives a walk over the application's top-level windows that records each
 * visible message box and then closes it, so the test call that opened the modal box returns by
 * itself.
 */
#include "message_boxes.h"

#include <QAbstractButton>
#include <QApplication>

MessageBoxAnswerer::MessageBoxAnswerer() {
    connect(&m_timer, &QTimer::timeout, this, &MessageBoxAnswerer::AnswerOpenBoxes);
    m_timer.start(5);
}

void MessageBoxAnswerer::AnswerOpenBoxes() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(window);
        if (!box || !box->isVisible()) continue;
        boxes.append({box->windowTitle(), box->text(), box->icon(),
                      QApplication::overrideCursor() != nullptr});
        // Without an OK button the box is rejected instead, so it still closes.
        if (QAbstractButton* ok = box->button(QMessageBox::Ok))
            ok->click();
        else
            box->reject();
    }
}

QStringList MessageBoxAnswerer::TakeTexts() {
    QStringList texts;
    for (const SeenBox& box : boxes) texts << box.text;
    boxes.clear();
    return texts;
}
