#include "template_dialog.h"

#include <QKeyEvent>

#include "control_factory.h"
#include "fonts.h"
#include "resource_module.h"

CTemplateDialog::CTemplateDialog(int templateId) : m_templateId(templateId) {}

bool CTemplateDialog::Create(QWidget* parent) {
    std::optional<DialogTemplate> t = ResourceModule::Current().Template(m_templateId);
    if (!t) return false;
    ApplyWindowStyle(*t, parent);
    QFont font = PointFont(t->fontFace, t->fontPoints * 10);
    setFont(font);
    setFixedSize(DialogUnits(font).ToPixels(t->size));
    CreateControls(*t);
    m_created = true;
    OnInitDialog();
    return true;
}

void CTemplateDialog::ApplyWindowStyle(const DialogTemplate& t, QWidget* parent) {
    if (t.Has("child")) {
        setParent(parent, Qt::Widget);
    } else {
        Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint;
        if (t.Has("caption")) flags |= Qt::WindowTitleHint;
        if (t.Has("sysmenu")) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        setParent(parent, flags);
        setWindowTitle(t.caption);
    }
    // Windows of a template start hidden; whoever created them shows them.
    hide();
}

void CTemplateDialog::CreateControls(const DialogTemplate& t) {
    DialogUnits units(font());
    for (const ControlTemplate& c : t.controls) {
        QWidget* widget = CreateControl(c, this);
        if (!widget) continue;
        QRect geometry = units.ToPixels(c.rect);
        // A combo box's template height includes its drop-down list; the box itself is
        // as tall as its font makes it.
        if (c.kind == QLatin1String("comboboxex")) geometry.setHeight(widget->sizeHint().height());
        widget->setGeometry(geometry);
        if (c.id != -1) m_controls.insert(c.id, widget);
    }
}

void CTemplateDialog::keyPressEvent(QKeyEvent* event) {
    bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (plain && event->key() == Qt::Key_Escape) {
        OnCancel();
        return;
    }
    // A child dialog has no default button of its own: the confirm key is its OK action.
    bool confirm = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (plain && confirm && !isWindow()) {
        OnOK();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CTemplateDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!event->spontaneous()) OnShowWindow(true);
}

void CTemplateDialog::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    if (!event->spontaneous()) OnShowWindow(false);
}
