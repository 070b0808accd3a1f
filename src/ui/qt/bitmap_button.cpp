#include "bitmap_button.h"

#include <QPainter>
#include <QPen>

#include "resource_module.h"

CBitmapButton::CBitmapButton(const QString& caption, QWidget* parent)
    : QPushButton(caption, parent) {
    // Enter goes to the dialog's default button, not to whichever face has the focus.
    setAutoDefault(false);
}

bool CBitmapButton::AutoLoad() {
    QString name = text();
    return LoadBitmaps(name + "U", name + "D", name + "F", name + "X");
}

bool CBitmapButton::LoadBitmaps(const QString& normal, const QString& pressed,
                                const QString& focused, const QString& disabled) {
    const ResourceModule& module = ResourceModule::Current();
    m_normal = module.Bitmap(normal);
    m_pressed = module.Bitmap(pressed);
    m_focused = module.Bitmap(focused);
    m_disabled = module.Bitmap(disabled);
    if (m_normal.isNull()) return false;
    resize(m_normal.size());
    update();
    return true;
}

QSize CBitmapButton::sizeHint() const {
    return m_normal.isNull() ? QPushButton::sizeHint() : m_normal.size();
}

const QImage& CBitmapButton::CurrentFace() const {
    if (isDown() && !m_pressed.isNull()) return m_pressed;
    if (!isEnabled() && !m_disabled.isNull()) return m_disabled;
    if (hasFocus() && !m_focused.isNull()) return m_focused;
    return m_normal;
}

void CBitmapButton::paintEvent(QPaintEvent* event) {
    const QImage& face = CurrentFace();
    if (face.isNull()) {
        QPushButton::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.drawImage(0, 0, face);
    // The faces show no focus: a dotted frame inside the face does, once the keyboard was
    // used, as the system's focus rectangle does on Windows (the style's own frame is
    // drawn in the highlight colour, which vanishes on the blue faces).
    if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        painter.setPen(QPen(Qt::white, 1, Qt::DotLine));
        painter.drawRect(rect().adjusted(3, 3, -4, -4));
    }
}
