#include "page_file_chooser.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QSignalBlocker>
#include <QTreeWidget>

#include "firmware_package.h"
#include "fonts.h"
#include "main_dlg.h"
#include "resource_module.h"
#include "sorted_list_item.h"
#include "texts.h"

namespace {

constexpr int kPictureRole = Qt::UserRole;  // the item's folder picture: 0 closed, 1 open
constexpr int kClosedFolder = 0;
constexpr int kOpenFolder = 1;

// Shows the wait cursor while it lives.
class WaitCursor {
  public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// One picture for the normal and the selected state, as the tree and combo show it.
QIcon PictureIcon(int bitmapId) {
    QPixmap picture = ResourceModule::Current().MaskedPicture(bitmapId);
    QIcon icon;
    icon.addPixmap(picture, QIcon::Normal);
    icon.addPixmap(picture, QIcon::Selected);
    return icon;
}

std::string NativePath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

QString FromNativePath(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

// Sub-folders in name order, hidden ones too. (QDir's "system" entries would add FIFOs,
// sockets and broken links, which are no folders here.)
QStringList Subfolders(const QString& folder) {
    return QDir(folder).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot,
                                  QDir::Name | QDir::IgnoreCase);
}

// Packages: regular files (or links to them) whose extension is .vfp in any letter case.
QStringList Packages(const QString& folder) {
    QDir dir(folder, QStringLiteral("*.vfp"), QDir::Name | QDir::IgnoreCase,
             QDir::Files | QDir::Hidden);
    return dir.entryList();
}

}  // namespace

CPageFileChooser::CPageFileChooser()
    : CWizardPage(151), m_pFont(std::make_unique<QFont>(PointFont("Arial", 110))) {}

bool CPageFileChooser::OnInitDialog() {
    CWizardPage::OnInitDialog();
    if (Frame()) m_initialFolder = Frame()->m_programFolder + QStringLiteral("Firmware Files");
    for (int id : {1004, 1005, 1008})
        if (QWidget* control = GetDlgItem(id)) control->setFont(*m_pFont);
    SetPageTexts();
    m_driveCombo = Item<QComboBox>(1003);
    m_folderTree = Item<QTreeWidget>(1006);
    m_fileList = Item<QListWidget>(1007);
    m_infoText = Item<QLabel>(1008);
    CreateImageLists();
    ConnectControls();
    return true;
}

void CPageFileChooser::SetPageTexts() {
    const ResourceModule& module = ResourceModule::Current();
    if (auto* title = Item<QLabel>(1004)) title->setText(module.String(kTextProgrammingTitle));
    if (auto* subtitle = Item<QLabel>(1005)) subtitle->setText(module.String(kTextSelectFile));
}

void CPageFileChooser::CreateImageLists() {
    m_driveImages = {PictureIcon(144), PictureIcon(143), PictureIcon(147)};
    m_folderImages = {PictureIcon(146), PictureIcon(145)};
}

bool CPageFileChooser::HasControls() const {
    return m_driveCombo && m_folderTree && m_fileList && m_infoText;
}

void CPageFileChooser::ConnectControls() {
    if (!HasControls()) return;
    // Only the user's choices notify: the page's own selections call the handlers itself.
    connect(m_driveCombo, &QComboBox::activated, this, [this] { OnSelchangeDriveCombo(); });
    connect(m_folderTree, &QTreeWidget::itemExpanded, this,
            [this](QTreeWidgetItem* item) { OnItemexpandedFolderTree(item, true); });
    connect(m_folderTree, &QTreeWidget::itemCollapsed, this,
            [this](QTreeWidgetItem* item) { OnItemexpandedFolderTree(item, false); });
    connect(m_folderTree, &QTreeWidget::itemDoubleClicked, this, [this] { OnDblclkFolderTree(); });
    connect(m_folderTree, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current) { OnSelchangedFolderTree(current); });
    connect(m_fileList, &QListWidget::itemSelectionChanged, this,
            [this] { OnSelchangeFileList(); });
}

void CPageFileChooser::OnShowWindow(bool show) {
    if (!show || !HasControls()) return;
    WaitCursor wait;
    if (m_resetOnShow) RefreshDrives();
    ScrollToCurrentFolder();
}

// The tree shows its bars only after their ranges settle; scrolling before that can leave
// the selected folder under the horizontal bar.
void CPageFileChooser::ScrollToCurrentFolder() {
    QTreeWidgetItem* current = m_folderTree->currentItem();
    if (!current) return;
    m_folderTree->doItemsLayout();
    QCoreApplication::sendPostedEvents(m_folderTree, QEvent::MetaCall);
    m_folderTree->scrollToItem(current);
}

QString CPageFileChooser::JoinPath(const QString& folder, const QString& name) {
    const QChar separator = QDir::separator();
    qsizetype end = folder.size();
    while (end > 0 && folder[end - 1] == separator) --end;
    qsizetype start = 0;
    while (start < name.size() && name[start] == separator) ++start;
    return folder.left(end) + separator + name.mid(start);
}

QString CPageFileChooser::GetItemPath(const QTreeWidgetItem* item) const {
    if (!item) return {};
    QString path = item->text(0);
    for (const QTreeWidgetItem* up = item->parent(); up; up = up->parent())
        path = JoinPath(up->text(0), path);
    return path;
}

QString CPageFileChooser::GetSelectedFilePath() const {
    QList<QListWidgetItem*> selected = m_fileList->selectedItems();
    if (selected.isEmpty()) return {};
    return JoinPath(GetItemPath(m_folderTree->currentItem()), selected.first()->text());
}

void CPageFileChooser::RefreshDrives() {
    m_driveCombo->clear();
    int fallback = -1;
    std::vector<DriveEntry> drives = m_listDrives();
    for (const DriveEntry& drive : drives) {
        m_driveCombo->addItem(m_driveImages.value(static_cast<int>(drive.kind)),
                              FromNativePath(drive.name));
        // Probing makes each drive current in turn; the first usable one is the fallback.
        if (MakeDriveCurrent(drive.name) && fallback == -1) fallback = m_driveCombo->count() - 1;
    }
    QString drive = FromNativePath(DriveOfPath(NativePath(m_initialFolder), drives));
    int found = drive.isEmpty() ? -1 : m_driveCombo->findText(drive, Qt::MatchExactly);
    if (found >= 0) {
        m_driveCombo->setCurrentIndex(found);
        // The walk follows only on the drive it belongs to, never on a tree left from another.
        if (ChangeDrive()) SelectInitialFolder(drive);
    } else if (m_driveCombo->count() > 0 && fallback != -1) {
        m_driveCombo->setCurrentIndex(fallback);
        OnSelchangeDriveCombo();
    } else {
        m_driveCombo->setCurrentIndex(-1);
    }
}

void CPageFileChooser::OnSelchangeDriveCombo() {
    ChangeDrive();
}

bool CPageFileChooser::ChangeDrive() {
    int index = m_driveCombo->currentIndex();
    QString name = m_driveCombo->itemText(index);
    if (index < 0 || !MakeDriveCurrent(NativePath(name))) {
        ShowErrorMessage(kTextDriveUnavailable);
        m_driveCombo->setCurrentIndex(m_lastDrive);
        return false;
    }
    m_lastDrive = index;
    RebuildTree(FromNativePath(DriveRoot(NativePath(name))));
    return true;
}

// The drive's root becomes the tree's only item, with its first level of folders.
void CPageFileChooser::RebuildTree(const QString& rootText) {
    auto* root = new QTreeWidgetItem(QStringList(rootText));
    {
        // Tearing down the old tree is no selection by the user.
        QSignalBlocker quiet(m_folderTree);
        m_folderTree->clear();
        m_folderTree->addTopLevelItem(root);
        SetFolderImage(root, false);
        AddSubfolders(root);
    }
    m_fileList->clear();
    // A root without folders stays closed, as the system's tree leaves it.
    if (root->childCount() > 0) root->setExpanded(true);
    m_folderTree->setCurrentItem(root);
}

void CPageFileChooser::AddSubfolders(QTreeWidgetItem* item) {
    for (const QString& name : Subfolders(GetItemPath(item))) {
        auto* child = new QTreeWidgetItem(item, QStringList(name));
        SetFolderImage(child, false);
    }
}

void CPageFileChooser::SetFolderImage(QTreeWidgetItem* item, bool open) {
    int picture = open ? kOpenFolder : kClosedFolder;
    item->setData(0, kPictureRole, picture);
    item->setIcon(0, m_folderImages.value(picture));
}

void CPageFileChooser::OnDblclkFolderTree() {
    QTreeWidgetItem* item = m_folderTree->currentItem();
    if (!item || item->childCount() > 0) return;
    // Searched again on every double-click until it has children; the picture flips.
    SetFolderImage(item, item->data(0, kPictureRole).toInt() == kClosedFolder);
    AddSubfolders(item);
}

void CPageFileChooser::OnItemexpandedFolderTree(QTreeWidgetItem* item, bool expanded) {
    if (item) SetFolderImage(item, expanded);
}

// Selecting an item below collapsed folders opens them first, as the system's tree does.
void CPageFileChooser::SelectTreeItem(QTreeWidgetItem* item) {
    QList<QTreeWidgetItem*> closed;
    for (QTreeWidgetItem* up = item->parent(); up; up = up->parent())
        if (!up->isExpanded()) closed.prepend(up);
    for (QTreeWidgetItem* folder : closed) folder->setExpanded(true);
    m_folderTree->setCurrentItem(item);
}

void CPageFileChooser::OnSelchangedFolderTree(QTreeWidgetItem* item) {
    {
        QSignalBlocker quiet(m_fileList);
        m_fileList->clear();
        if (item) {
            for (const QString& name : Packages(GetItemPath(item)))
                m_fileList->addItem(new CSortedListItem(name));
        }
        if (m_fileList->count() > 0) m_fileList->setCurrentRow(0);
    }
    OnSelchangeFileList();
}

void CPageFileChooser::OnSelchangeFileList() {
    QString path = GetSelectedFilePath();
    if (path.isEmpty()) {
        m_infoText->setText(QString());
        return;
    }
    WaitCursor wait;
    PackageResult result = LoadFirmwarePackage(NativePath(path).c_str(), true);
    if (result == PackageOk) {
        m_infoText->setText(QString::fromLocal8Bit(GetRevisionText()));
        return;
    }
    ShowErrorMessage(PackageMessageId(result));
    m_infoText->setText(QString());
}

void CPageFileChooser::SelectInitialFolder(const QString& drive) {
    if (m_folderTree->topLevelItemCount() == 0) return;
    // The drive is the first component, whatever separators its own name holds.
    QStringList components =
        m_initialFolder.mid(drive.size()).split(QDir::separator(), Qt::SkipEmptyParts);
    QTreeWidgetItem* current = m_folderTree->topLevelItem(0);
    m_folderTree->setCurrentItem(current);
    // A component that matches no folder ends the walk where it stands.
    for (const QString& component : components) {
        QTreeWidgetItem* child = MatchingChild(current, component);
        if (!child) return;
        SelectTreeItem(child);
        OnDblclkFolderTree();
        current = child;
    }
}

QTreeWidgetItem* CPageFileChooser::MatchingChild(QTreeWidgetItem* parent,
                                                 const QString& component) const {
    const QString wanted = component.toUpper();
    for (int i = 0; i < parent->childCount(); ++i)
        if (parent->child(i)->text(0).toUpper() == wanted) return parent->child(i);
    return nullptr;
}

bool CPageFileChooser::ValidateSelection() {
    QString path = HasControls() ? GetSelectedFilePath() : QString();
    if (path.isEmpty()) {
        ShowErrorMessage(kTextNoFileSelected);
        return false;
    }
    PackageResult result = LoadFirmwarePackage(NativePath(path).c_str(), true);
    if (result == PackageOk) {
        if (Frame()) Frame()->m_packagePath = path;
        return true;
    }
    ShowErrorMessage(PackageMessageId(result));
    m_infoText->setText(QString());
    return false;
}

void CPageFileChooser::ShowErrorMessage(int stringId) {
    const ResourceModule& module = ResourceModule::Current();
    QMessageBox box(QMessageBox::Warning, module.String(kTextErrorCaption), module.String(stringId),
                    QMessageBox::Ok, this);
    box.exec();
}
