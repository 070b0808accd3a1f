#include "control_factory.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTreeWidget>

#include "bitmap_button.h"
#include "resource_module.h"

void CBlackFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(Qt::black);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

namespace {

QWidget* CreateStatic(const ControlTemplate& c, QWidget* parent) {
    auto* label = new QLabel(c.text, parent);
    Qt::Alignment horizontal = c.Has("center")  ? Qt::AlignHCenter
                               : c.Has("right") ? Qt::AlignRight
                                                : Qt::AlignLeft;
    label->setAlignment(horizontal | Qt::AlignTop);
    label->setWordWrap(!c.Has("nowrap"));
    label->setTextFormat(Qt::PlainText);
    return label;
}

QWidget* CreatePicture(const ControlTemplate& c, QWidget* parent) {
    auto* label = new QLabel(parent);
    QImage image = ResourceModule::Current().Bitmap(c.bitmap);
    if (!image.isNull()) label->setPixmap(QPixmap::fromImage(image));
    label->setAlignment(c.Has("centerimage") ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignTop);
    return label;
}

QWidget* CreateButton(const ControlTemplate& c, QWidget* parent) {
    if (c.Has("ownerdraw")) return new CBitmapButton(c.text, parent);
    auto* button = new QPushButton(c.text, parent);
    button->setAutoDefault(false);
    return button;
}

QWidget* CreateTree(const ControlTemplate& c, QWidget* parent) {
    auto* tree = new QTreeWidget(parent);
    tree->setHeaderHidden(true);
    // Deep folders scroll sideways instead of losing the ends of their names.
    tree->header()->setStretchLastSection(false);
    tree->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    tree->setRootIsDecorated(c.Has("hasbuttons"));
    // A double-click only tells the wizard, which opens the folder itself.
    tree->setExpandsOnDoubleClick(false);
    // Without buttons no item shows an expand mark; folders open by double-click only.
    if (!c.Has("hasbuttons"))
        tree->setStyleSheet(
            QStringLiteral("QTreeView::branch:has-children { image: none; border-image: none; }"));
    tree->setFrameShape(c.Has("border") ? QFrame::StyledPanel : QFrame::NoFrame);
    return tree;
}

// A single-selection list as the system's: once an item is selected, one stays selected;
// Ctrl+click and Ctrl+Space on it do not empty the list's selection.
class SingleSelectionList : public QListWidget {
  public:
    using QListWidget::QListWidget;

  protected:
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event) const override {
        QItemSelectionModel::SelectionFlags command = QListWidget::selectionCommand(index, event);
        bool deselects =
            (command & QItemSelectionModel::Deselect) ||
            ((command & QItemSelectionModel::Toggle) && selectionModel()->isSelected(index));
        if (deselects && !(command & QItemSelectionModel::Select))
            return QItemSelectionModel::NoUpdate;
        return command;
    }
};

QWidget* CreateList(const ControlTemplate& c, QWidget* parent) {
    auto* list = new SingleSelectionList(parent);
    list->setSortingEnabled(c.Has("sort"));
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setFrameShape(c.Has("border") ? QFrame::StyledPanel : QFrame::NoFrame);
    return list;
}

QWidget* CreateEdit(const ControlTemplate& c, QWidget* parent) {
    if (c.Has("multiline")) {
        auto* edit = new QPlainTextEdit(c.text, parent);
        edit->setReadOnly(c.Has("readonly"));
        // A read-only text in the Tab order is read with the keys: the caret moves and
        // the text scrolls, as in the system's read-only edit box.
        if (c.Has("readonly") && c.Has("tabstop"))
            edit->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        edit->setVerticalScrollBarPolicy(c.Has("vscroll") ? Qt::ScrollBarAsNeeded
                                                          : Qt::ScrollBarAlwaysOff);
        // Without a border it looks as a static text does: no frame, the text at its corner.
        if (!c.Has("border")) {
            edit->setFrameShape(QFrame::NoFrame);
            edit->document()->setDocumentMargin(0);
        }
        return edit;
    }
    auto* edit = new QLineEdit(c.text, parent);
    edit->setReadOnly(c.Has("readonly"));
    return edit;
}

QWidget* CreateProgress(const ControlTemplate&, QWidget* parent) {
    auto* bar = new QProgressBar(parent);
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setTextVisible(false);
    return bar;
}

}  // namespace

QWidget* CreateControl(const ControlTemplate& c, QWidget* parent) {
    QWidget* widget = nullptr;
    if (c.kind == "static")
        widget = CreateStatic(c, parent);
    else if (c.kind == "blackframe")
        widget = new CBlackFrame(parent);
    else if (c.kind == "picture")
        widget = CreatePicture(c, parent);
    else if (c.kind == "button")
        widget = CreateButton(c, parent);
    else if (c.kind == "comboboxex")
        widget = new QComboBox(parent);
    else if (c.kind == "treeview")
        widget = CreateTree(c, parent);
    else if (c.kind == "listbox")
        widget = CreateList(c, parent);
    else if (c.kind == "edit")
        widget = CreateEdit(c, parent);
    else if (c.kind == "progress")
        widget = CreateProgress(c, parent);
    if (!widget) return nullptr;
    // Texts, frames, pictures and the progress bar never take the focus, as on Windows:
    // a screen reader would offer them as controls to go to.
    static const QStringList kNeverFocused = {"static", "blackframe", "picture", "progress"};
    if (!c.Has("tabstop"))
        widget->setFocusPolicy(kNeverFocused.contains(c.kind) ? Qt::NoFocus : Qt::ClickFocus);
    if (c.id != -1) widget->setObjectName(QString::number(c.id));
    // Captioned controls are read by their caption; the others by their template's name.
    if (!c.name.isEmpty()) widget->setAccessibleName(c.name);
    // On Linux a combo box's own name is its current text: a screen reader names it by the
    // label it is the buddy of. The look has none: a hidden one.
    if (c.kind == "comboboxex" && !c.name.isEmpty()) {
        auto* label = new QLabel(c.name, parent);
        label->setBuddy(widget);
        label->hide();
    }
    return widget;
}
