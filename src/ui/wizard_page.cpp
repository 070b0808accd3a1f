/*
 * Paints a page and its direct children in the frame's brush with navy texts when the dialog is
 * initialised. The frame is looked up through the parent widget on each call, so a page without
 * such a parent falls back to plain grey.
 */
#include "wizard_page.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>

#include "control_factory.h"
#include "main_dlg.h"
#include "wizard_colours.h"

bool CWizardPage::OnInitDialog() {
    OnCtlColor();
    return true;
}

CMainDlg* CWizardPage::Frame() const {
    return qobject_cast<CMainDlg*>(parentWidget());
}

void CWizardPage::OnCtlColor() {
    QBrush brush = Frame() ? Frame()->m_brush : QBrush(kWizardGrey);
    QPalette page = palette();
    page.setBrush(QPalette::Window, brush);
    setPalette(page);
    setAutoFillBackground(true);
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        auto* edit = qobject_cast<QPlainTextEdit*>(child);
        bool isStatic = qobject_cast<QLabel*>(child) || qobject_cast<CBlackFrame*>(child);
        // Starts from the application's palette, not the page's, so that buttons and editable
        // boxes keep their usual colours.
        QPalette colours = QApplication::palette(child);
        if (isStatic) {
            colours.setColor(QPalette::WindowText, kWizardNavy);
            colours.setBrush(QPalette::Window, brush);
        } else if (edit && edit->isReadOnly()) {
            // A read-only edit box is coloured like a static text.
            colours.setColor(QPalette::Text, kWizardNavy);
            colours.setBrush(QPalette::Base, brush);
        }
        child->setPalette(colours);
    }
}
