/*
 * Builds live Qt windows from dialog templates and lets toolkit-neutral code drive them by control
 * number. Dialog::Create loads the template, constructs the window with its controls, hands the
 * dialog to its events, runs OnInitDialog and then applies the colours. User input travels from Qt
 * signals through Notify to the DialogEvents, while changes to texts, lists, combo boxes and trees
 * come in through QtDialog with the control's signals blocked, so they do not echo back as user
 * actions. Text is held twice: the original bytes for reading back and a decoded form for the
 * screen.
 */
#include "template_dialog.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScreen>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QWindow>
#include <QtMath>

#include "bitmap_button.h"
#include "control_factory.h"
#include "fonts.h"
#include "part_text.h"
#include "resource_module.h"
#include "sorted_list_item.h"

namespace {

// Combo entries use neither constant by name: QComboBox files the user data of ComboAdd under
// Qt::UserRole, the same number as this one, so there the role holds the entry's bytes.
constexpr int kDataRole = Qt::UserRole;       // list items: their number; tree items: picture
constexpr int kBytesRole = Qt::UserRole + 8;  // the 8-bit text an item was given
// How long the window system gets to map a window before it is painted anyway.
constexpr int kExposeWaitMs = 500;

QColor ToQColor(controls::Rgb rgb) {
    return QColor(rgb.red, rgb.green, rgb.blue);
}

// A handle is the item's address itself, so it is good only while the item lives; one kept across
// TreeClear dangles. The tree methods also count on kNoItem and a null pointer converting into
// each other.
QTreeWidgetItem* AsItem(controls::TreeItem item) {
    return reinterpret_cast<QTreeWidgetItem*>(item);
}

controls::TreeItem AsHandle(QTreeWidgetItem* item) {
    return reinterpret_cast<controls::TreeItem>(item);
}

// The explicit length keeps zero bytes inside the text, and the array gets its own copy.
QByteArray Bytes(const std::string& text) {
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// A role that was not set yields an invalid QVariant, which ends up as an empty string.
std::string BytesOf(const QVariant& value) {
    return value.toByteArray().toStdString();
}

// One picture for the normal and the selected state, as the tree and combo show it.
QIcon PictureIcon(int bitmapId) {
    QPixmap picture = ResourceModule::Current().MaskedPicture(bitmapId);
    QIcon icon;
    // Given the Normal pixmap alone, Qt would derive the selected look itself and tint the
    // picture.
    icon.addPixmap(picture, QIcon::Normal);
    icon.addPixmap(picture, QIcon::Selected);
    return icon;
}

// The height a control's template gives it, before a font cut it to whole lines.
constexpr const char* kTemplateHeight = "templateHeight";

// A text that does not fit shows whole lines, never a line cut through; a control that
// cannot hold even one line keeps its template height.
void CutToWholeLines(QWidget* control) {
    auto* label = qobject_cast<QLabel*>(control);
    auto* edit = qobject_cast<QPlainTextEdit*>(control);
    // Labels that do not wrap and controls of other kinds keep their size.
    if (!(label && label->wordWrap()) && !edit) return;
    // Starting from the stored template height, not the present one, keeps repeated font changes
    // from shrinking the control step by step.
    const int full = control->property(kTemplateHeight).toInt();
    // Line spacing may be fractional, so it is multiplied first and rounded up once at the end;
    // rounding per line would add up over a tall box.
    const qreal line = QFontMetricsF(control->font()).lineSpacing();
    int around = 0;  // frame and margins that hold no text
    if (edit) around = 2 * edit->frameWidth() + 2 * qRound(edit->document()->documentMargin());
    int lines = static_cast<int>((full - around) / line);
    if (lines < 1) return;
    // The text box takes a line as on view only with a pixel to spare below it: without it,
    // its last page would show the last line alone at the top.
    int spare = edit ? 1 : 0;
    // For a text box 100 high with frame 1, margin 4 and line spacing 15.5, around is 10, 90 /
    // 15.5 gives 5 lines, and the new height is 10 + 78 + 1 = 89. A wrapping label of that height
    // holds 6 lines and becomes 93.
    control->resize(control->width(), around + qCeil(lines * line) + spare);
}

// Replaces the pair only; a lone carriage return stays. The caller's bytes are untouched, so
// ItemText still gives back the original line ends.
QString ShownText(const std::string& text) {
    return FromPartText(text).replace(QLatin1String("\r\n"), QLatin1String("\n"));
}

// Chooses between the two colour sets in ApplyColours. Read-only is looked up at the time of the
// call, so switching an edit box later does not recolour it by itself.
bool IsStatic(QWidget* control) {
    auto* edit = qobject_cast<QPlainTextEdit*>(control);
    auto* line = qobject_cast<QLineEdit*>(control);
    // A read-only edit box is coloured like a static text.
    return qobject_cast<QLabel*>(control) || qobject_cast<CBlackFrame*>(control) ||
           (edit && edit->isReadOnly()) || (line && line->isReadOnly());
}

// What the events' OnPaint draws with: a painter on the window.
class DialogCanvas : public controls::Canvas {
  public:
    // QPainter may draw on a widget only during its paint event, so a canvas has to be a local of
    // paintEvent and must not be kept by the events.
    explicit DialogCanvas(QWidget* window) : m_window(window), m_painter(window) {}
    controls::Size ClientSize() const override { return {m_window->width(), m_window->height()}; }
    // Coordinates are relative to the window's top-left corner. False means that the resource
    // module had no image for the number and nothing was drawn.
    bool DrawBitmap(int id, int x, int y) override {
        QImage image = ResourceModule::Current().Bitmap(id);
        if (image.isNull()) return false;
        m_painter.drawImage(x, y, image);
        return true;
    }
    std::optional<controls::Size> BitmapSize(int id) const override {
        QImage image = ResourceModule::Current().Bitmap(id);
        if (image.isNull()) return std::nullopt;
        return controls::Size{image.width(), image.height()};
    }

  private:
    QWidget* m_window;
    QPainter m_painter;
};

}  // namespace

// ---- the window ----

CTemplateDialog::CTemplateDialog(controls::DialogEvents& events, QWidget* parent,
                                 const DialogTemplate& t)
    : m_events(&events) {
    // The order matters: dialog units are measured from the font, so the font must be set before
    // the window size and the control positions are worked out. PointFont takes tenths of a point,
    // so a template's 8 points are passed as 80.
    ApplyWindowStyle(t, parent);
    QFont font = PointFont(t.fontFace, t.fontPoints * 10);
    setFont(font);
    setFixedSize(DialogUnits(font).ToPixels(t.size));
    CreateControls(t);
}

// A "child" template becomes a plain widget inside its parent; others become a window of their
// own, owned by the parent's top-level window even if the parent is itself a child.
void CTemplateDialog::ApplyWindowStyle(const DialogTemplate& t, QWidget* parent) {
    if (t.Has("child")) {
        setParent(parent, Qt::Widget);
    } else {
        // CustomizeWindowHint switches off Qt's default title bar hints, so the title and Close
        // button appear only if the template names them.
        Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint;
        if (t.Has("caption")) flags |= Qt::WindowTitleHint;
        if (t.Has("sysmenu")) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        setParent(parent ? parent->window() : nullptr, flags);
        setWindowTitle(t.caption);
        setModal(false);
    }
    // Windows of a template start hidden; whoever created them shows them.
    hide();
}

// Makes the widgets in template order and files each under its number. A template entry for which
// CreateControl returns null is skipped and later looks like an unknown number.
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
        // Saved after the combo box correction, because CutToWholeLines measures from this value.
        widget->setProperty(kTemplateHeight, geometry.height());
        m_templateControls << widget;
        // Controls numbered -1 cannot be looked up and report nothing, but they are already in
        // m_templateControls and so still get their colours.
        if (c.id == -1) continue;
        // If a number occurs twice, the later control replaces the earlier one in the lookup,
        // though both stay in the window and both report under that number.
        m_controls.insert(c.id, widget);
        ConnectControl(c.id, widget);
    }
}

// Only what the user does reaches the events: the layer's own changes block the signals.
void CTemplateDialog::ConnectControl(int id, QWidget* widget) {
    using controls::Notification;
    // The clicked signal comes from a click and not from setChecked, so buttons need no blocking
    // when their state is set by code.
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        connect(button, &QAbstractButton::clicked, this,
                [=, this] { Notify(id, Notification::Clicked); });
    } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        // QComboBox sends activated for a choice by the user, even when the same entry is picked
        // again; currentIndexChanged would also fire for ComboSelect.
        connect(combo, &QComboBox::activated, this,
                [=, this] { Notify(id, Notification::SelChange); });
    } else if (auto* list = qobject_cast<QListWidget*>(widget)) {
        // This signal fires for changes made by code as well, which is why the list methods of
        // QtDialog hold a QSignalBlocker.
        connect(list, &QListWidget::itemSelectionChanged, this,
                [=, this] { Notify(id, Notification::SelChange); });
        connect(list, &QListWidget::itemDoubleClicked, this,
                [=, this] { Notify(id, Notification::DoubleClicked); });
    } else if (auto* tree = qobject_cast<QTreeWidget*>(widget)) {
        // The item can be null when the tree loses its current item, so the events must be ready
        // for an empty handle.
        connect(tree, &QTreeWidget::currentItemChanged, this, [=, this](QTreeWidgetItem* item) {
            Notify(id, Notification::SelChanged, AsHandle(item));
        });
        // Qt tells only once the item is open; children inserted then show all the same.
        connect(tree, &QTreeWidget::itemExpanded, this, [=, this](QTreeWidgetItem* item) {
            // Expanding has to come before Expanded: a handler can insert the children on the
            // first and find them in place on the second. Collapsing sends Expanded with false and
            // no Expanding.
            Notify(id, Notification::ItemExpanding, AsHandle(item));
            Notify(id, Notification::ItemExpanded, AsHandle(item), true);
        });
        connect(tree, &QTreeWidget::itemCollapsed, this, [=, this](QTreeWidgetItem* item) {
            Notify(id, Notification::ItemExpanded, AsHandle(item), false);
        });
        connect(tree, &QTreeWidget::itemDoubleClicked, this, [=, this](QTreeWidgetItem* item) {
            Notify(id, Notification::DoubleClicked, AsHandle(item));
        });
    }
}

// Signals from the controls pass through here, so clearing m_events in Detach silences them at one
// point.
void CTemplateDialog::Notify(int id, controls::Notification what, controls::TreeItem item,
                             bool expanded) {
    if (m_events) m_events->OnCommand(id, what, item, expanded);
}

// The colours the events ask for: the dialog's background, then its static texts (and
// read-only edit boxes); other controls keep the application's colours.
void CTemplateDialog::ApplyColours() {
    if (!m_events) return;
    std::optional<controls::CtlColours> own = m_events->OnCtlColor(controls::CtlKind::Dialog);
    // Without colours for the dialog itself, the static and other colours are not even asked for.
    if (!own) return;
    QPalette window = palette();
    window.setBrush(QPalette::Window, ToQColor(own->background));
    setPalette(window);
    setAutoFillBackground(true);
    std::optional<controls::CtlColours> statics = m_events->OnCtlColor(controls::CtlKind::Static);
    std::optional<controls::CtlColours> others = m_events->OnCtlColor(controls::CtlKind::Other);
    for (QWidget* control : m_templateControls) {
        const std::optional<controls::CtlColours>& wanted = IsStatic(control) ? statics : others;
        // Starts from the application's palette for this widget, not its present one, so a second
        // call does not build on the colours of the first.
        QPalette colours = QApplication::palette(control);
        if (wanted) {
            // Qt paints edit boxes with Text on Base but labels and frames with WindowText on
            // Window, so the same pair of colours goes to different roles.
            bool edit = !qobject_cast<QLabel*>(control) && !qobject_cast<CBlackFrame*>(control);
            if (wanted->text)
                colours.setColor(edit ? QPalette::Text : QPalette::WindowText,
                                 ToQColor(*wanted->text));
            colours.setBrush(edit ? QPalette::Base : QPalette::Window,
                             ToQColor(wanted->background));
            // Static texts draw on their own background unless it is transparent.
            if (!edit) control->setAutoFillBackground(false);
        }
        control->setPalette(colours);
    }
}

void CTemplateDialog::keyPressEvent(QKeyEvent* event) {
    // Enter on the numeric pad arrives with KeypadModifier set, so that one modifier is ignored.
    bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    // Taken here so that QDialog does not reject on its own: the events decide whether Escape ends
    // the dialog.
    if (plain && event->key() == Qt::Key_Escape) {
        if (m_events) m_events->OnCancel();
        return;
    }
    // A child dialog has no default button of its own: the confirm key is its OK action.
    bool confirm = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // In a window of its own, Enter goes on to QDialog, which presses the default button.
    // Returning here leaves the event accepted, so the parent dialog does not act on the same key.
    if (plain && confirm && !isWindow()) {
        if (m_events) m_events->OnOK();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CTemplateDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous events come from the window system, for instance on restoring a minimized
    // window, and are not a Show by the program.
    if (event->spontaneous()) return;
    if (m_events) m_events->OnShowWindow(true);
    // Runs after OnShowWindow, since the events may fill a tree or select an item there.
    ScrollTreesToCurrent();
}

// The tree shows its bars only after their ranges settle; scrolling before that can leave
// the selected item under the horizontal bar.
void CTemplateDialog::ScrollTreesToCurrent() {
    for (QWidget* control : m_templateControls) {
        auto* tree = qobject_cast<QTreeWidget*>(control);
        if (!tree || !tree->currentItem()) continue;
        tree->doItemsLayout();
        // Delivers the calls queued for this tree alone, so its scroll bars settle without user
        // input being processed in between.
        QCoreApplication::sendPostedEvents(tree, QEvent::MetaCall);
        tree->scrollToItem(tree->currentItem());
    }
}

void CTemplateDialog::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    if (!event->spontaneous() && m_events) m_events->OnShowWindow(false);
}

// The title bar's Close is the cancel action, as for the system's dialogs.
void CTemplateDialog::closeEvent(QCloseEvent* event) {
    // Ignored first, so Qt does not close the window by itself. It goes away only if the events
    // end the dialog from OnCancel; a disabled Close or a false from OnClose leaves it open.
    event->ignore();
    if (!m_closeEnabled || !m_events || !m_events->OnClose()) return;
    m_events->OnCancel();
}

void CTemplateDialog::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    if (!m_events) return;
    // Made after the base class has painted, so the pictures land on top of the background; the
    // painter ends when the canvas goes out of scope.
    DialogCanvas canvas(this);
    m_events->OnPaint(canvas);
}

namespace {
int g_closeRefused = 0;  // windows whose Close is disabled now
}  // namespace

CTemplateDialog::~CTemplateDialog() {
    // A window destroyed while its Close is disabled must give back its count, or AnyCloseRefused
    // would stay true for good.
    if (!m_closeEnabled) --g_closeRefused;
}

bool CTemplateDialog::AnyCloseRefused() {
    return g_closeRefused > 0;
}

void CTemplateDialog::EnableClose(bool enable) {
    // Counts real changes only: disabling twice raises the count from 0 to 1 once, and a single
    // enable brings it back to 0.
    if (enable != m_closeEnabled) g_closeRefused += enable ? -1 : 1;
    m_closeEnabled = enable;
    // Through the platform window: changing the widget's flags would hide and re-create it.
    if (QWindow* handle = windowHandle()) handle->setFlag(Qt::WindowCloseButtonHint, enable);
}

// The frame is drawn by the window system, so its real size is known only for a visible window.
// With neither window nor owner to ask, the margins are empty and the content alone gets centred.
QMargins CTemplateDialog::FrameMargins() const {
    if (windowHandle() && isVisible()) return windowHandle()->frameMargins();
    // Not mapped yet: the owner's window has the same kind of frame.
    QWidget* owner = parentWidget();
    if (owner && owner->windowHandle()) return owner->windowHandle()->frameMargins();
    return {};
}

void CTemplateDialog::CentreOnWorkArea() {
    // Remembered even if no screen is found, so that UpdateNow can centre again once the real
    // frame is known.
    m_centred = true;
    QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    // With margins of 8 left, right and below and 31 above, a 500 x 360 window counts as 516 x
    // 399; in a 1920 x 1040 area at 0,0 it goes to 702,320.
    QSize outer = size().grownBy(FrameMargins());
    QRect area = screen->availableGeometry();
    // move() places the frame's top-left corner.
    move(area.x() + (area.width() - outer.width()) / 2,
         area.y() + (area.height() - outer.height()) / 2);
}

// Puts the window on the screen before the caller goes on with work that does not return to the
// event loop. It processes events of all kinds, user input included, so event handlers can run
// before it returns.
void CTemplateDialog::UpdateNow() {
    QElapsedTimer waited;
    waited.start();
    // A child has no platform window of its own as a rule, and then the loop is skipped.
    while (windowHandle() && !windowHandle()->isExposed() && waited.elapsed() < kExposeWaitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QPoint before = pos();
    if (m_centred) CentreOnWorkArea();  // the frame is known now
    // Lets the move take effect before painting, so the picture is drawn at the final position.
    if (pos() != before) QCoreApplication::processEvents();
    repaint();
    QCoreApplication::processEvents();
}

// ---- the layer's dialog ----

std::unique_ptr<controls::Dialog> controls::Dialog::Create(int templateId, Dialog* parent,
                                                           DialogEvents& events) {
    // Returns null for an unknown template. Otherwise the window is still hidden on return, and
    // the events must outlive the dialog, because the window keeps a plain pointer to them.
    std::optional<DialogTemplate> t = ResourceModule::Current().Template(templateId);
    if (!t) return nullptr;
    auto* owner = dynamic_cast<QtDialog*>(parent);
    auto* window = new CTemplateDialog(events, owner ? owner->Window() : nullptr, *t);
    auto dialog = std::make_unique<QtDialog>(window);
    // Must be set before OnInitDialog, whose code reaches the controls through this pointer.
    // Colours come last, so that the answers can depend on what was set up there.
    events.dialog = dialog.get();
    events.OnInitDialog();
    window->ApplyColours();
    return dialog;
}

// Detaches first, so that nothing happening during deletion reaches the events. A null m_window
// means that Qt has already deleted the window along with its parent.
QtDialog::~QtDialog() {
    if (!m_window) return;
    m_window->Detach();
    delete m_window.data();
}

// Blocks until the dialog ends and returns the number given to EndDialog, or -1 without a window.
int QtDialog::RunModal() {
    return m_window ? m_window->exec() : -1;
}

// Hides the window and ends exec, but deletes nothing: the controls can still be read afterwards.
void QtDialog::EndDialog(int result) {
    if (m_window) m_window->done(result);
}

void QtDialog::Show(bool show) {
    if (m_window) m_window->setVisible(show);
}

bool QtDialog::IsVisible() const {
    return m_window && m_window->isVisible();
}

void QtDialog::MoveToTopLeft() {
    if (!m_window) return;
    m_window->move(0, 0);
    m_window->raise();
}

void QtDialog::CentreOnWorkArea() {
    if (m_window) m_window->CentreOnWorkArea();
}

void QtDialog::UpdateWindow() {
    if (m_window) m_window->UpdateNow();
}

void QtDialog::SetCaption(const std::string& text) {
    if (!m_window) return;
    m_window->setWindowTitle(FromPartText(text));
    // Qt reads a window by its title, a widget inside one by its accessible name only.
    if (!m_window->isWindow()) m_window->setAccessibleName(FromPartText(text));
}

void QtDialog::SetIcon(int iconId) {
    if (m_window) m_window->setWindowIcon(ResourceModule::Current().Icon(iconId));
}

void QtDialog::EnableClose(bool enable) {
    if (m_window) m_window->EnableClose(enable);
}

bool QtDialog::HasItem(int id) const {
    return Item<QWidget>(id) != nullptr;
}

void QtDialog::EnableItem(int id, bool enable) {
    if (auto* control = Item<QWidget>(id)) control->setEnabled(enable);
}

bool QtDialog::IsItemEnabled(int id) const {
    auto* control = Item<QWidget>(id);
    return control && control->isEnabled();
}

void QtDialog::SetItemFont(int id, const controls::Font& font) {
    auto* control = Item<QWidget>(id);
    if (!control) return;
    // With fixedPitch set, the face and size in the font are not used.
    control->setFont(font.fixedPitch
                         ? FixedPitchFont()
                         : PointFont(QString::fromStdString(font.face), font.tenthsOfPoint));
    CutToWholeLines(control);
}

void QtDialog::SetItemText(int id, const std::string& text) {
    QWidget* control = Item<QWidget>(id);
    if (!control) return;
    // Stored before the control's kind is looked at, so ItemText returns the same bytes even for a
    // control that displays no text.
    m_window->m_texts.insert(id, text);
    QSignalBlocker quiet(control);
    if (auto* label = qobject_cast<QLabel*>(control))
        label->setText(ShownText(text));
    else if (auto* edit = qobject_cast<QPlainTextEdit*>(control))
        edit->setPlainText(ShownText(text));
    else if (auto* line = qobject_cast<QLineEdit*>(control))
        line->setText(ShownText(text));
    else if (auto* button = qobject_cast<QAbstractButton*>(control))
        button->setText(ShownText(text));
}

std::string QtDialog::ItemText(int id) const {
    QWidget* control = Item<QWidget>(id);
    if (!control) return {};
    // Bytes given to SetItemText take precedence over what the control holds and keep their
    // encoding and line ends. The branches below serve controls that still have their template
    // text, returned as UTF-8.
    if (m_window->m_texts.contains(id)) return m_window->m_texts.value(id);
    if (auto* label = qobject_cast<QLabel*>(control)) return label->text().toStdString();
    if (auto* edit = qobject_cast<QPlainTextEdit*>(control))
        return edit->toPlainText().toStdString();
    if (auto* line = qobject_cast<QLineEdit*>(control)) return line->text().toStdString();
    if (auto* button = qobject_cast<QAbstractButton*>(control)) return button->text().toStdString();
    return {};
}

void QtDialog::SetFocus(int id) {
    if (auto* control = Item<QWidget>(id)) control->setFocus();
}

bool QtDialog::ItemHasFocus(int id) const {
    auto* control = Item<QWidget>(id);
    return control && control->hasFocus();
}

void QtDialog::SetDefaultButton(int id) {
    if (auto* button = Item<QPushButton>(id)) button->setDefault(true);
}

bool QtDialog::LoadButtonFaces(int id) {
    auto* button = Item<CBitmapButton>(id);
    // False covers both a number that is no bitmap button and a button whose faces did not load.
    return button && button->AutoLoad();
}

// ---- list boxes ----

int QtDialog::ListAdd(int id, const std::string& text, intptr_t data) {
    auto* list = Item<QListWidget>(id);
    if (!list) return -1;
    // Blocks the signals of the widget only; its model is a separate object and still tells the
    // view to redraw.
    QSignalBlocker quiet(list);
    auto* item = new CSortedListItem(FromPartText(text));
    item->setData(kDataRole, static_cast<qlonglong>(data));
    item->setData(kBytesRole, Bytes(text));
    list->addItem(item);
    // Asks the list for the row, since a sorting list may have put the item anywhere; rows handed
    // out earlier can shift then.
    return list->row(item);
}

void QtDialog::ListClear(int id) {
    auto* list = Item<QListWidget>(id);
    if (!list) return;
    QSignalBlocker quiet(list);
    list->clear();
}

int QtDialog::ListCount(int id) const {
    auto* list = Item<QListWidget>(id);
    return list ? list->count() : 0;
}

int QtDialog::ListSelection(int id) const {
    auto* list = Item<QListWidget>(id);
    if (!list) return -1;
    QListWidgetItem* item = list->currentItem();
    // Clearing the selection leaves the current item in place, so without the isSelected test an
    // old row would still be reported.
    return item && item->isSelected() ? list->row(item) : -1;
}

void QtDialog::ListSelect(int id, int index) {
    auto* list = Item<QListWidget>(id);
    if (!list) return;
    QSignalBlocker quiet(list);
    if (index < 0)
        list->clearSelection();
    else
        list->setCurrentRow(index);
}

std::string QtDialog::ListText(int id, int index) const {
    auto* list = Item<QListWidget>(id);
    // QListWidget returns null for a row out of range, which here becomes an empty text.
    QListWidgetItem* item = list ? list->item(index) : nullptr;
    return item ? BytesOf(item->data(kBytesRole)) : std::string();
}

intptr_t QtDialog::ListData(int id, int index) const {
    auto* list = Item<QListWidget>(id);
    QListWidgetItem* item = list ? list->item(index) : nullptr;
    // A missing row gives 0, which cannot be told from a stored 0.
    return item ? static_cast<intptr_t>(item->data(kDataRole).toLongLong()) : 0;
}

// ---- extended combo boxes ----

void QtDialog::ComboSetPictures(int id, std::initializer_list<int> bitmapIds) {
    // HasItem also proves that m_window is alive, which the last line needs.
    if (!HasItem(id)) return;
    QList<QIcon> icons;
    for (int bitmap : bitmapIds) icons << PictureIcon(bitmap);
    // Replaces the control's earlier set. Entries take their icon when added, so pictures must be
    // set first; those already there keep the old one.
    m_window->m_pictures.insert(id, icons);
}

int QtDialog::ComboAdd(int id, const std::string& text, int picture) {
    auto* combo = Item<QComboBox>(id);
    if (!combo) return -1;
    QSignalBlocker quiet(combo);
    // An unknown control or a picture number out of range yields an empty icon, so the entry is
    // added without a picture.
    combo->addItem(m_window->m_pictures.value(id).value(picture), FromPartText(text), Bytes(text));
    return combo->count() - 1;
}

void QtDialog::ComboClear(int id) {
    auto* combo = Item<QComboBox>(id);
    if (!combo) return;
    QSignalBlocker quiet(combo);
    combo->clear();
}

int QtDialog::ComboCount(int id) const {
    auto* combo = Item<QComboBox>(id);
    return combo ? combo->count() : 0;
}

int QtDialog::ComboSelection(int id) const {
    auto* combo = Item<QComboBox>(id);
    return combo ? combo->currentIndex() : -1;
}

void QtDialog::ComboSelect(int id, int index) {
    auto* combo = Item<QComboBox>(id);
    if (!combo) return;
    QSignalBlocker quiet(combo);
    // An index of -1 leaves the combo box with nothing chosen.
    combo->setCurrentIndex(index);
}

std::string QtDialog::ComboText(int id, int index) const {
    auto* combo = Item<QComboBox>(id);
    if (!combo || index < 0 || index >= combo->count()) return {};
    return BytesOf(combo->itemData(index));
}

// ---- trees ----

void QtDialog::TreeSetPictures(int id, std::initializer_list<int> bitmapIds) {
    // Trees and combo boxes share one picture table, kept apart by control number.
    ComboSetPictures(id, bitmapIds);
}

controls::TreeItem QtDialog::TreeInsert(int id, controls::TreeItem parent, const std::string& text,
                                        int picture) {
    auto* tree = Item<QTreeWidget>(id);
    if (!tree) return controls::kNoItem;
    // TreeSetPicture blocks again inside this block; each blocker restores the state it found, so
    // the signals stay blocked until this method returns.
    QSignalBlocker quiet(tree);
    auto* item = new QTreeWidgetItem(QStringList(FromPartText(text)));
    item->setData(0, kBytesRole, Bytes(text));
    // The new item goes last among its siblings. The parent handle is used as it is and has to
    // belong to this same tree.
    if (parent == controls::kNoItem)
        tree->addTopLevelItem(item);
    else
        AsItem(parent)->addChild(item);
    TreeSetPicture(id, AsHandle(item), picture);
    return AsHandle(item);
}

void QtDialog::TreeClear(int id) {
    auto* tree = Item<QTreeWidget>(id);
    if (!tree) return;
    QSignalBlocker quiet(tree);
    // Deletes the items, so handles to them must be dropped.
    tree->clear();
}

controls::TreeItem QtDialog::TreeRoot(int id) const {
    auto* tree = Item<QTreeWidget>(id);
    return tree ? AsHandle(tree->topLevelItem(0)) : controls::kNoItem;
}

controls::TreeItem QtDialog::TreeParent(int, controls::TreeItem item) const {
    // The item knows its own tree, so the number is not needed. A top-level item has no parent and
    // gives an empty handle.
    return item == controls::kNoItem ? controls::kNoItem : AsHandle(AsItem(item)->parent());
}

controls::TreeItem QtDialog::TreeFirstChild(int, controls::TreeItem item) const {
    return item == controls::kNoItem ? controls::kNoItem : AsHandle(AsItem(item)->child(0));
}

controls::TreeItem QtDialog::TreeNextSibling(int id, controls::TreeItem item) const {
    auto* tree = Item<QTreeWidget>(id);
    if (!tree || item == controls::kNoItem) return controls::kNoItem;
    QTreeWidgetItem* self = AsItem(item);
    QTreeWidgetItem* parent = self->parent();
    // Top-level items have no parent to search, so the tree is asked instead. Of three siblings,
    // the one at index 2 asks for index 3, which is null and ends the walk.
    if (!parent) return AsHandle(tree->topLevelItem(tree->indexOfTopLevelItem(self) + 1));
    return AsHandle(parent->child(parent->indexOfChild(self) + 1));
}

std::string QtDialog::TreeText(int, controls::TreeItem item) const {
    return item == controls::kNoItem ? std::string() : BytesOf(AsItem(item)->data(0, kBytesRole));
}

int QtDialog::TreePicture(int, controls::TreeItem item) const {
    return item == controls::kNoItem ? -1 : AsItem(item)->data(0, kDataRole).toInt();
}

void QtDialog::TreeSetPicture(int id, controls::TreeItem item, int picture) {
    auto* tree = Item<QTreeWidget>(id);
    if (!tree || item == controls::kNoItem) return;
    QSignalBlocker quiet(tree);
    // The number is stored because it cannot be recovered from an icon; TreePicture reads it back
    // even if no such picture exists.
    AsItem(item)->setData(0, kDataRole, picture);
    AsItem(item)->setIcon(0, m_window->m_pictures.value(id).value(picture));
}

void QtDialog::TreeSetHasChildren(int id, controls::TreeItem item, bool hasChildren) {
    auto* tree = Item<QTreeWidget>(id);
    if (!tree || item == controls::kNoItem) return;
    QSignalBlocker quiet(tree);
    // Shows the expander before any child exists, so children can be inserted on ItemExpanding.
    // Turning it off still leaves the expander on items that do have children.
    AsItem(item)->setChildIndicatorPolicy(hasChildren
                                              ? QTreeWidgetItem::ShowIndicator
                                              : QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

bool QtDialog::TreeIsExpanded(int, controls::TreeItem item) const {
    return item != controls::kNoItem && AsItem(item)->isExpanded();
}

void QtDialog::TreeExpand(int id, controls::TreeItem item, bool expand) {
    auto* tree = Item<QTreeWidget>(id);
    if (!tree || item == controls::kNoItem) return;
    QSignalBlocker quiet(tree);
    // Blocked signals mean no ItemExpanding either, so children that are filled in on that
    // notification must be inserted by the caller.
    AsItem(item)->setExpanded(expand);
}

controls::TreeItem QtDialog::TreeSelection(int id) const {
    auto* tree = Item<QTreeWidget>(id);
    return tree ? AsHandle(tree->currentItem()) : controls::kNoItem;
}

void QtDialog::TreeSelect(int id, controls::TreeItem item) {
    auto* tree = Item<QTreeWidget>(id);
    if (!tree) return;
    QSignalBlocker quiet(tree);
    // Opens every ancestor first, since an item in a closed branch cannot be scrolled to. With
    // kNoItem the loop is skipped and the current item is cleared.
    for (QTreeWidgetItem* up = AsItem(item) ? AsItem(item)->parent() : nullptr; up;
         up = up->parent())
        up->setExpanded(true);
    tree->setCurrentItem(AsItem(item));
    if (item != controls::kNoItem) tree->scrollToItem(AsItem(item));
}

// ---- progress bars ----

void QtDialog::ProgressSetRange(int id, int low, int high) {
    if (auto* bar = Item<QProgressBar>(id)) bar->setRange(low, high);
}

void QtDialog::ProgressSetPos(int id, int pos) {
    // QProgressBar ignores a value outside its range, so the range has to be set first.
    if (auto* bar = Item<QProgressBar>(id)) bar->setValue(pos);
}

int QtDialog::ProgressPos(int id) const {
    auto* bar = Item<QProgressBar>(id);
    return bar ? bar->value() : 0;
}
