// Answers the modal message boxes that open while it lives, noting each one.
#pragma once

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QTimer>

struct SeenBox {
    QString caption;
    QString text;
    QMessageBox::Icon icon;
    bool waitCursor = false;  // the wait cursor was up while the box waited
};

class MessageBoxAnswerer : public QObject {
  public:
    // Looks for an open box every few milliseconds, also inside the box's own event loop,
    // and presses its OK button.
    MessageBoxAnswerer();

    QList<SeenBox> boxes;

    // The texts of the boxes seen so far, and forgets them.
    QStringList TakeTexts();

  private:
    void AnswerOpenBoxes();
    QTimer m_timer;
};
