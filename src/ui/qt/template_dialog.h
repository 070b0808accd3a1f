// The Qt face of the control layer's dialog: a QDialog built from a template of the
// resource module, its controls found by number, reporting the user's actions to its
// DialogEvents.
#pragma once

#include <QDialog>
#include <QHash>
#include <QIcon>
#include <QList>
#include <QPointer>
#include <string>

#include "controls.h"
#include "dialog_template.h"

// The window behind a QtDialog. Controls are created once, in the constructor, and then found
// through m_controls; Qt's event handlers are overridden so that closing, cancelling and
// confirming are decided by the events rather than by QDialog.
class CTemplateDialog : public QDialog {
    Q_OBJECT
  public:
    // Keeps a pointer to the events, which must live until Detach; the template is read during
    // construction only. The window is still hidden afterwards.
    CTemplateDialog(controls::DialogEvents& events, QWidget* parent, const DialogTemplate& t);
    ~CTemplateDialog() override;

    // An unknown number gives null, since QHash::value falls back to a null pointer.
    QWidget* GetDlgItem(int id) const { return m_controls.value(id); }
    template <class T>
    T* Item(int id) const {
        // A control of another kind gives null as well, so callers cannot tell a wrong type from a
        // missing control.
        return qobject_cast<T*>(GetDlgItem(id));
    }

    // The events go nowhere once their owner is gone.
    void Detach() { m_events = nullptr; }
    // Also keeps the count behind AnyCloseRefused, so it may be called repeatedly with the same
    // value.
    void EnableClose(bool enable);
    // True while some window refuses to close (a run lasts): the session's end waits too.
    static bool AnyCloseRefused();
    void CentreOnWorkArea();
    // Runs the event loop for a while, so other handlers may be called before it returns.
    void UpdateNow();
    // Reads each control's read-only state, so it belongs after OnInitDialog.
    void ApplyColours();

    // What the wizard itself set, so that it reads back its own bytes.
    QHash<int, std::string> m_texts;
    // Icons by control number, in the order given to ComboSetPictures or TreeSetPictures; an
    // entry's picture number is an index into this list.
    QHash<int, QList<QIcon>> m_pictures;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void ApplyWindowStyle(const DialogTemplate& t, QWidget* parent);
    void CreateControls(const DialogTemplate& t);
    void ConnectControl(int id, QWidget* widget);
    // The item and the expanded flag matter for trees; other controls leave them at their
    // defaults.
    void Notify(int id, controls::Notification what, controls::TreeItem item = controls::kNoItem,
                bool expanded = false);
    QMargins FrameMargins() const;
    void ScrollTreesToCurrent();

    // Not owned. Null after Detach, so each use has to test it first.
    controls::DialogEvents* m_events;
    QHash<int, QWidget*> m_controls;
    // Includes the controls numbered -1, which m_controls lacks; colouring and tree scrolling go
    // through this list.
    QList<QWidget*> m_templateControls;
    // Change it through EnableClose only, or the shared count of refusing windows goes wrong.
    bool m_closeEnabled = true;
    // Tells UpdateNow to centre once more when the true frame size is known.
    bool m_centred = false;
};

// The layer's dialog over a CTemplateDialog. The window may go first (a child goes with its
// parent); every call then does nothing.
class QtDialog : public controls::Dialog {
  public:
    // Takes over the window: the destructor deletes it unless Qt has done so already.
    explicit QtDialog(CTemplateDialog* window) : m_window(window) {}
    ~QtDialog() override;

    // Null once the window is gone, so a dialog created with this one as parent then gets no
    // owner.
    CTemplateDialog* Window() const { return m_window.data(); }

    int RunModal() override;
    void EndDialog(int result) override;
    void Show(bool show) override;
    bool IsVisible() const override;
    void MoveToTopLeft() override;
    void CentreOnWorkArea() override;
    void UpdateWindow() override;
    void SetCaption(const std::string& text) override;
    void SetIcon(int iconId) override;
    void EnableClose(bool enable) override;

    // For these calls an unknown number, a control of the wrong kind and a lost window look alike:
    // setters do nothing and getters return an empty value, such as false, 0, -1 or an empty
    // string.
    bool HasItem(int id) const override;
    void EnableItem(int id, bool enable) override;
    bool IsItemEnabled(int id) const override;
    void SetItemFont(int id, const controls::Font& font) override;
    void SetItemText(int id, const std::string& text) override;
    std::string ItemText(int id) const override;
    void SetFocus(int id) override;
    bool ItemHasFocus(int id) const override;
    void SetDefaultButton(int id) override;
    bool LoadButtonFaces(int id) override;

    // The returned row is valid at that moment; later additions to a sorting list can move it.
    int ListAdd(int id, const std::string& text, intptr_t data) override;
    void ListClear(int id) override;
    int ListCount(int id) const override;
    int ListSelection(int id) const override;
    void ListSelect(int id, int index) override;
    std::string ListText(int id, int index) const override;
    intptr_t ListData(int id, int index) const override;

    void ComboSetPictures(int id, std::initializer_list<int> bitmapIds) override;
    int ComboAdd(int id, const std::string& text, int picture) override;
    void ComboClear(int id) override;
    int ComboCount(int id) const override;
    int ComboSelection(int id) const override;
    void ComboSelect(int id, int index) override;
    std::string ComboText(int id, int index) const override;

    void TreeSetPictures(int id, std::initializer_list<int> bitmapIds) override;
    // The returned handle stays valid until the item is deleted, for example by TreeClear.
    controls::TreeItem TreeInsert(int id, controls::TreeItem parent, const std::string& text,
                                  int picture) override;
    void TreeClear(int id) override;
    controls::TreeItem TreeRoot(int id) const override;
    controls::TreeItem TreeParent(int id, controls::TreeItem item) const override;
    controls::TreeItem TreeFirstChild(int id, controls::TreeItem item) const override;
    controls::TreeItem TreeNextSibling(int id, controls::TreeItem item) const override;
    std::string TreeText(int id, controls::TreeItem item) const override;
    int TreePicture(int id, controls::TreeItem item) const override;
    void TreeSetPicture(int id, controls::TreeItem item, int picture) override;
    void TreeSetHasChildren(int id, controls::TreeItem item, bool hasChildren) override;
    bool TreeIsExpanded(int id, controls::TreeItem item) const override;
    void TreeExpand(int id, controls::TreeItem item, bool expand) override;
    controls::TreeItem TreeSelection(int id) const override;
    void TreeSelect(int id, controls::TreeItem item) override;

    void ProgressSetRange(int id, int low, int high) override;
    void ProgressSetPos(int id, int pos) override;
    int ProgressPos(int id) const override;

  private:
    template <class T>
    T* Item(int id) const {
        // Joins the tests for a lost window, an unknown number and a wrong type into one null
        // check for the callers.
        return m_window ? m_window->Item<T>(id) : nullptr;
    }

    // Qt resets this pointer when the window is destroyed, also when its parent deletes it. A
    // plain pointer would dangle there and the destructor would delete the window twice.
    QPointer<CTemplateDialog> m_window;
};
