// A push button drawn entirely from bitmaps: normal, pressed, focused and disabled faces.
#pragma once

#include <QImage>
#include <QPushButton>

class CBitmapButton : public QPushButton {
    Q_OBJECT
  public:
    explicit CBitmapButton(const QString& caption, QWidget* parent = nullptr);

    // Loads the faces named after the caption with "U", "D", "F" and "X" appended and,
    // when the normal face is found, takes its size keeping the position.
    bool AutoLoad();
    bool LoadBitmaps(const QString& normal, const QString& pressed, const QString& focused,
                     const QString& disabled);
    QSize sizeHint() const override;

    // The face the button shows in its present state.
    const QImage& CurrentFace() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QImage m_normal;
    QImage m_pressed;
    QImage m_focused;
    QImage m_disabled;
};
