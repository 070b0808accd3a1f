#include "page_file_chooser.h"

#include <algorithm>
#include <cctype>

#include "firmware_package.h"
#include "main_dlg.h"
#include "package_check.h"
#include "packages_folder.h"
#include "program_folder.h"
#include "texts.h"

namespace {

constexpr int kFilePageTemplate = 151;
constexpr int kTitle = 1004;
constexpr int kSubtitle = 1005;
constexpr int kClosedFolder = 0;
constexpr int kOpenFolder = 1;

// The platform's path separator, as the program folder ends in it.
char PathSeparator() {
    return EndWithSeparator(".").back();
}

std::vector<std::string> SplitPath(const std::string& path) {
    std::vector<std::string> components;
    std::string component;
    for (char c : path + PathSeparator()) {
        if (c != PathSeparator()) {
            component += c;
        } else if (!component.empty()) {
            components.push_back(component);
            component.clear();
        }
    }
    return components;
}

std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

CPageFileChooser::CPageFileChooser()
    : CWizardPage(kFilePageTemplate),
      m_pFont(std::make_unique<controls::Font>(controls::Font{"Arial", 110})) {}

bool CPageFileChooser::OnInitDialog() {
    if (Frame()) m_initialFolder = Frame()->m_programFolder + "Firmware Files";
    for (int id : {kTitle, kSubtitle, kInfoText}) dialog->SetItemFont(id, *m_pFont);
    SetPageTexts();
    CreateImageLists();
    return true;
}

void CPageFileChooser::SetPageTexts() {
    dialog->SetItemText(kTitle, controls::LoadResourceString(kTextProgrammingTitle));
    dialog->SetItemText(kSubtitle, controls::LoadResourceString(kTextSelectFile));
    // The heading says what the page is for; it is the page's name for a screen reader.
    dialog->SetCaption(controls::LoadResourceString(kTextSelectFile));
}

// Pictures in the order of DriveKind and of the folder states.
void CPageFileChooser::CreateImageLists() {
    dialog->ComboSetPictures(kDriveCombo, {144, 143, 147});
    dialog->TreeSetPictures(kFolderTree, {146, 145});
}

bool CPageFileChooser::HasControls() const {
    return dialog && dialog->HasItem(kDriveCombo) && dialog->HasItem(kFolderTree) &&
           dialog->HasItem(kFileList) && dialog->HasItem(kInfoText);
}

void CPageFileChooser::OnCommand(int id, controls::Notification what, controls::TreeItem item,
                                 bool expanded) {
    if (!HasControls()) return;
    using controls::Notification;
    if (id == kDriveCombo && what == Notification::SelChange) OnSelchangeDriveCombo();
    if (id == kFolderTree && what == Notification::ItemExpanding) OnItemexpandingFolderTree(item);
    if (id == kFolderTree && what == Notification::ItemExpanded)
        OnItemexpandedFolderTree(item, expanded);
    if (id == kFolderTree && what == Notification::DoubleClicked) OpenSelectedFolder();
    if (id == kFolderTree && what == Notification::SelChanged) OnSelchangedFolderTree(item);
    if (id == kFileList && what == Notification::SelChange) OnSelchangeFileList();
}

void CPageFileChooser::OnShowWindow(bool show) {
    if (!show || !HasControls()) return;
    controls::WaitCursor wait;
    m_holdBoxes = Frame() != nullptr;
    if (m_resetOnShow) RefreshDrives();
}

void CPageFileChooser::OnPageShown() {
    m_holdBoxes = false;
    std::vector<std::string> held;
    held.swap(m_heldBoxes);
    for (const std::string& text : held) ShowErrorText(text);
}

void CPageFileChooser::OnOK() {
    if (HasControls() && dialog->ItemHasFocus(kFolderTree)) OpenSelectedFolder();
}

std::string CPageFileChooser::JoinPath(const std::string& folder, const std::string& name) {
    const char separator = PathSeparator();
    size_t end = folder.find_last_not_of(separator);
    size_t start = name.find_first_not_of(separator);
    return (end == std::string::npos ? std::string() : folder.substr(0, end + 1)) + separator +
           (start == std::string::npos ? std::string() : name.substr(start));
}

std::string CPageFileChooser::GetItemPath(controls::TreeItem item) const {
    if (item == controls::kNoItem) return {};
    std::string path = dialog->TreeText(kFolderTree, item);
    for (controls::TreeItem up = dialog->TreeParent(kFolderTree, item); up != controls::kNoItem;
         up = dialog->TreeParent(kFolderTree, up))
        path = JoinPath(dialog->TreeText(kFolderTree, up), path);
    return path;
}

std::string CPageFileChooser::GetSelectedFilePath() const {
    int selected = dialog->ListSelection(kFileList);
    if (selected < 0) return {};
    return JoinPath(GetItemPath(dialog->TreeSelection(kFolderTree)),
                    dialog->ListText(kFileList, selected));
}

void CPageFileChooser::RefreshDrives() {
    dialog->ComboClear(kDriveCombo);
    int fallback = -1;
    std::vector<DriveEntry> drives = m_listDrives();
    for (const DriveEntry& drive : drives) {
        int index = dialog->ComboAdd(kDriveCombo, drive.name, static_cast<int>(drive.kind));
        // Probing makes each drive current in turn; the first usable one is the fallback.
        if (MakeDriveCurrent(drive.name) && fallback == -1) fallback = index;
    }
    std::string folder = m_openedPackage.empty() ? m_initialFolder : FolderOf(m_openedPackage);
    if (!WalkTo(folder, drives)) {
        if (fallback != -1) {
            dialog->ComboSelect(kDriveCombo, fallback);
            OnSelchangeDriveCombo();
        } else {
            dialog->ComboSelect(kDriveCombo, -1);
        }
    }
    // An installed program's folder the person cannot fill: their own folder instead.
    std::string personal = PersonalPackagesFolder();
    if (m_openedPackage.empty() && dialog->ListCount(kFileList) == 0 && !personal.empty())
        WalkTo(personal, drives);
    CheckOpenedPackageFound();
}

// Selects the drive holding `folder` and walks down to it; false when no listed drive holds it.
bool CPageFileChooser::WalkTo(const std::string& folder, const std::vector<DriveEntry>& drives) {
    std::string drive = DriveOfPath(folder, drives);
    int found = drive.empty() ? -1 : FindDrive(drive);
    if (found < 0) return false;
    dialog->ComboSelect(kDriveCombo, found);
    // The walk follows only on the drive it belongs to, never on a tree left from another.
    if (ChangeDrive()) SelectInitialFolder(drive, folder);
    return true;
}

// A package that the walk could not select (gone, not a package file, on no drive) is
// checked anyway, so that the person learns why it is not chosen.
void CPageFileChooser::CheckOpenedPackageFound() {
    if (m_openedPackage.empty() || Upper(GetSelectedFilePath()) == Upper(m_openedPackage)) return;
    PackageResult result = CheckPackage(m_openedPackage).result;
    ShowErrorMessage(PackageMessageId(result == PackageOk ? PackageUnavailable : result));
}

int CPageFileChooser::FindDrive(const std::string& name) const {
    for (int i = 0; i < dialog->ComboCount(kDriveCombo); ++i)
        if (dialog->ComboText(kDriveCombo, i) == name) return i;
    return -1;
}

void CPageFileChooser::OnSelchangeDriveCombo() {
    ChangeDrive();
}

bool CPageFileChooser::ChangeDrive() {
    int index = dialog->ComboSelection(kDriveCombo);
    std::string name = index < 0 ? std::string() : dialog->ComboText(kDriveCombo, index);
    if (index < 0 || !MakeDriveCurrent(name)) {
        ShowErrorMessage(kTextDriveUnavailable);
        // The selection stays on the drive, so that the keyboard goes on to the drives
        // after it; the tree shows none of another drive's folders meanwhile.
        if (index < 0) dialog->ComboSelect(kDriveCombo, m_lastDrive);
        dialog->TreeClear(kFolderTree);
        dialog->ListClear(kFileList);
        OnSelchangeFileList();
        return false;
    }
    m_lastDrive = index;
    RebuildTree(DriveRoot(name));
    return true;
}

// The drive's root becomes the tree's only item, with its first level of folders.
void CPageFileChooser::RebuildTree(const std::string& rootText) {
    dialog->TreeClear(kFolderTree);
    controls::TreeItem root =
        dialog->TreeInsert(kFolderTree, controls::kNoItem, rootText, kClosedFolder);
    AddSubfolders(root);
    dialog->ListClear(kFileList);
    // A root without folders stays closed, as the system's tree leaves it.
    if (dialog->TreeFirstChild(kFolderTree, root) != controls::kNoItem) ExpandTreeItem(root);
    SelectTreeItem(root);
}

void CPageFileChooser::AddSubfolders(controls::TreeItem item) {
    const std::string path = GetItemPath(item);
    for (const std::string& name : ListSubfolders(path)) {
        controls::TreeItem child = dialog->TreeInsert(kFolderTree, item, name, kClosedFolder);
        // A folder that holds folders looks like one before it is opened.
        if (!ListSubfolders(JoinPath(path, name)).empty())
            dialog->TreeSetHasChildren(kFolderTree, child, true);
    }
}

void CPageFileChooser::SetFolderImage(controls::TreeItem item, bool open) {
    dialog->TreeSetPicture(kFolderTree, item, open ? kOpenFolder : kClosedFolder);
}

void CPageFileChooser::OnDblclkFolderTree() {
    controls::TreeItem item = dialog->TreeSelection(kFolderTree);
    if (item == controls::kNoItem || dialog->TreeFirstChild(kFolderTree, item) != controls::kNoItem)
        return;
    // Searched again on every double-click until it has children; the picture flips.
    SetFolderImage(item, dialog->TreePicture(kFolderTree, item) == kClosedFolder);
    AddSubfolders(item);
}

void CPageFileChooser::OpenSelectedFolder() {
    controls::TreeItem item = dialog->TreeSelection(kFolderTree);
    if (item == controls::kNoItem) return;
    if (dialog->TreeFirstChild(kFolderTree, item) == controls::kNoItem) {
        OnDblclkFolderTree();
        if (dialog->TreeFirstChild(kFolderTree, item) != controls::kNoItem) ExpandTreeItem(item);
        return;
    }
    bool open = !dialog->TreeIsExpanded(kFolderTree, item);
    dialog->TreeExpand(kFolderTree, item, open);
    OnItemexpandedFolderTree(item, open);
}

void CPageFileChooser::OnItemexpandingFolderTree(controls::TreeItem item) {
    if (item == controls::kNoItem || dialog->TreeFirstChild(kFolderTree, item) != controls::kNoItem)
        return;
    AddSubfolders(item);
    // Its folders went meanwhile: it no longer looks as if it held any.
    if (dialog->TreeFirstChild(kFolderTree, item) == controls::kNoItem)
        dialog->TreeSetHasChildren(kFolderTree, item, false);
}

void CPageFileChooser::OnItemexpandedFolderTree(controls::TreeItem item, bool expanded) {
    if (item != controls::kNoItem) SetFolderImage(item, expanded);
}

void CPageFileChooser::ExpandTreeItem(controls::TreeItem item) {
    dialog->TreeExpand(kFolderTree, item, true);
    OnItemexpandedFolderTree(item, true);
}

// Selecting an item below collapsed folders opens them first, as the system's tree does.
void CPageFileChooser::SelectTreeItem(controls::TreeItem item) {
    if (dialog->TreeSelection(kFolderTree) == item) return;
    std::vector<controls::TreeItem> closed;
    for (controls::TreeItem up = dialog->TreeParent(kFolderTree, item); up != controls::kNoItem;
         up = dialog->TreeParent(kFolderTree, up))
        if (!dialog->TreeIsExpanded(kFolderTree, up)) closed.insert(closed.begin(), up);
    for (controls::TreeItem folder : closed) ExpandTreeItem(folder);
    dialog->TreeSelect(kFolderTree, item);
    OnSelchangedFolderTree(item);
}

void CPageFileChooser::OnSelchangedFolderTree(controls::TreeItem item) {
    dialog->ListClear(kFileList);
    if (item != controls::kNoItem)
        for (const std::string& name : ListPackages(GetItemPath(item)))
            dialog->ListAdd(kFileList, name, 0);
    if (dialog->ListCount(kFileList) > 0)
        dialog->ListSelect(kFileList, std::max(OpenedPackageRow(GetItemPath(item)), 0));
    OnSelchangeFileList();
}

void CPageFileChooser::OnSelchangeFileList() {
    std::string path = GetSelectedFilePath();
    if (path.empty()) {
        dialog->SetItemText(kInfoText, "");
        return;
    }
    PackageCheck check;
    {
        // Busy while the package is checked, never while a box waits for OK.
        controls::WaitCursor wait;
        check = CheckPackage(path);
    }
    if (check.result == PackageOk) {
        dialog->SetItemText(kInfoText, GetRevisionText());
        return;
    }
    ShowPackageRefusal(path, check);
    dialog->SetItemText(kInfoText, "");
}

// The opened package's row when the list shows `folder` and holds it (its own spelling
// first, then in another letter case, as the walk matches folders); -1 otherwise.
int CPageFileChooser::OpenedPackageRow(const std::string& folder) const {
    if (m_openedPackage.empty()) return -1;
    int other = -1;
    for (int row = 0; row < dialog->ListCount(kFileList); ++row) {
        std::string path = JoinPath(folder, dialog->ListText(kFileList, row));
        if (path == m_openedPackage) return row;
        if (other < 0 && Upper(path) == Upper(m_openedPackage)) other = row;
    }
    return other;
}

void CPageFileChooser::SelectInitialFolder(const std::string& drive, const std::string& folder) {
    controls::TreeItem current = dialog->TreeRoot(kFolderTree);
    if (current == controls::kNoItem) return;
    SelectTreeItem(current);
    // The drive is the first component, whatever separators its own name holds. A
    // component that matches no folder ends the walk where it stands.
    for (const std::string& component : SplitPath(folder.substr(drive.size()))) {
        controls::TreeItem child = MatchingChild(current, component);
        if (child == controls::kNoItem) return;
        SelectTreeItem(child);
        OnDblclkFolderTree();
        current = child;
    }
}

controls::TreeItem CPageFileChooser::MatchingChild(controls::TreeItem parent,
                                                   const std::string& component) const {
    const std::string wanted = Upper(component);
    for (controls::TreeItem child = dialog->TreeFirstChild(kFolderTree, parent);
         child != controls::kNoItem; child = dialog->TreeNextSibling(kFolderTree, child))
        if (Upper(dialog->TreeText(kFolderTree, child)) == wanted) return child;
    return controls::kNoItem;
}

bool CPageFileChooser::ValidateSelection() {
    std::string path = HasControls() ? GetSelectedFilePath() : std::string();
    if (path.empty()) {
        ShowErrorMessage(kTextNoFileSelected);
        return false;
    }
    PackageCheck check = CheckPackage(path);
    PackageResult result = check.result;
    if (result == PackageOk) {
        if (Frame()) {
            Frame()->m_packagePath = path;
            Frame()->m_packageSignature = check.signature;
        }
        return true;
    }
    ShowPackageRefusal(path, check);
    dialog->SetItemText(kInfoText, "");
    return false;
}

// The one package check of every front end, signature included: a package that only
// looks like one is not offered for programming.
// The page looks at the header as it always did (an empty image is refused by Program);
// with a trusted key installed it reads the whole package to check its signature.
PackageCheck CPageFileChooser::CheckPackage(const std::string& path) const {
    PackageTrust trust{Frame() ? Frame()->m_programFolder : ""};
    PackageCheck check;
    if (!SignaturesRequired(trust)) {
        check.result = LoadFirmwarePackage(path.c_str(), true);
        check.problem = PackageReadProblem(path, check.result);
        return check;
    }
    check = CheckPackageFile(path, trust);
    if (check.read && !SignatureRefused(check)) check.result = PackageOk;
    return check;
}

void CPageFileChooser::ShowErrorMessage(int stringId) {
    ShowErrorText(controls::LoadResourceString(stringId));
}

void CPageFileChooser::ShowPackageRefusal(const std::string& path, const PackageCheck& check) {
    ShowErrorText(PackageBoxText(PackageMessageId(check.result), check.problem, path));
}

void CPageFileChooser::ShowErrorText(const std::string& text) {
    if (m_holdBoxes) {
        m_heldBoxes.push_back(text);
        return;
    }
    controls::ShowMessageBox(dialog, text, controls::LoadResourceString(kTextErrorCaption),
                             controls::BoxIcon::Exclamation);
}
