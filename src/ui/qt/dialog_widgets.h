// For tests of the Qt face: the widgets behind the layer's dialogs.
#pragma once

#include <QDialog>

#include "controls.h"
#include "template_dialog.h"

// The window of `dialog`; null for none.
inline CTemplateDialog* DialogWidget(const controls::Dialog* dialog) {
    auto* face = dynamic_cast<const QtDialog*>(dialog);
    return face ? face->Window() : nullptr;
}

inline CTemplateDialog* DialogWidget(const controls::DialogEvents& events) {
    return DialogWidget(events.dialog);
}

// The control `id` of the dialog of `events`, as a T; null when it has none.
template <class T = QWidget>
T* ControlWidget(const controls::DialogEvents& events, int id) {
    CTemplateDialog* window = DialogWidget(events);
    return window ? window->Item<T>(id) : nullptr;
}
