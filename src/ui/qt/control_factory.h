// Creates the widget that stands for one control of a dialog template.
#pragma once

#include <QFrame>

#include "dialog_template.h"

// The frame drawn around a group of statics, always in black.
class CBlackFrame : public QFrame {
    Q_OBJECT
  public:
    using QFrame::QFrame;

  protected:
    void paintEvent(QPaintEvent* event) override;
};

// Null for a kind this program does not know.
QWidget* CreateControl(const ControlTemplate& control, QWidget* parent);
