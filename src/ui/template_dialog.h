// A dialog built from a template of the resource module; its controls are found by number.
#pragma once

#include <QDialog>
#include <QHash>

#include "dialog_template.h"

class CTemplateDialog : public QDialog {
    Q_OBJECT
  public:
    explicit CTemplateDialog(int templateId);

    // Builds the window and its controls from the template, hidden, as a child of `parent`
    // for child templates and as a top-level window owned by `parent` otherwise; then runs
    // OnInitDialog. False when the resource module has no such template.
    bool Create(QWidget* parent);

    QWidget* GetDlgItem(int id) const { return m_controls.value(id); }
    template <class T>
    T* Item(int id) const {
        return qobject_cast<T*>(GetDlgItem(id));
    }
    int TemplateId() const { return m_templateId; }
    bool IsCreated() const { return m_created; }

    // The confirm and cancel keys; a dialog closes with them unless it overrides them.
    virtual void OnOK() { accept(); }
    virtual void OnCancel() { reject(); }

  protected:
    virtual bool OnInitDialog() { return true; }
    // Called when the window is shown or hidden.
    virtual void OnShowWindow(bool /*show*/) {}

    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void ApplyWindowStyle(const DialogTemplate& t, QWidget* parent);
    void CreateControls(const DialogTemplate& t);

    int m_templateId;
    bool m_created = false;
    QHash<int, QWidget*> m_controls;
};
