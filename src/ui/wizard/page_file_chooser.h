// Page 1: the drive, folder and package browser.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "drives.h"
#include "package_check.h"
#include "wizard_page.h"

class CPageFileChooser : public CWizardPage {
  public:
    static constexpr int kDriveCombo = 1003;
    static constexpr int kFolderTree = 1006;
    static constexpr int kFileList = 1007;
    static constexpr int kInfoText = 1008;

    CPageFileChooser();

    // True lets the frame move on; the frame's m_packagePath then holds the chosen package.
    bool ValidateSelection();

    // The folder path with its trailing separators removed, one separator, then the name
    // with its leading separators removed.
    static std::string JoinPath(const std::string& folder, const std::string& name);

    // Where the drives come from: the machine's volumes unless a test hands in its own.
    std::function<std::vector<DriveEntry>()> m_listDrives = ListDrives;

    std::unique_ptr<controls::Font> m_pFont;
    std::string m_initialFolder;
    // A package the wizard was started with (an absolute path): the page opens on it,
    // selected and checked, instead of on the initial folder.
    std::string m_openedPackage;
    int m_lastDrive = -1;
    // Non-zero: the next showing rebuilds drives and tree. Written only by the frame.
    int m_resetOnShow = 1;

    // The handlers, run by the controls' notifications and by the page itself.
    void OnSelchangeDriveCombo();
    // Opened by its button or the Right key before its subfolders were looked for.
    void OnItemexpandingFolderTree(controls::TreeItem item);
    void OnItemexpandedFolderTree(controls::TreeItem item, bool expanded);
    void OnDblclkFolderTree();
    // The double-click's and the confirm key's effect on the selected folder: its
    // subfolders looked for until it has some, and it opens (or closes when open).
    void OpenSelectedFolder();
    void OnSelchangedFolderTree(controls::TreeItem item);
    void OnSelchangeFileList();

    std::string GetItemPath(controls::TreeItem item) const;
    std::string GetSelectedFilePath() const;

    bool OnInitDialog() override;
    void OnShowWindow(bool show) override;
    void OnPageShown() override;
    // The confirm key on the folder tree opens the selected folder; elsewhere nothing.
    void OnOK() override;
    void OnCommand(int id, controls::Notification what, controls::TreeItem item,
                   bool expanded) override;

  private:
    bool HasControls() const;
    void SetPageTexts();
    void CreateImageLists();
    void RefreshDrives();
    int FindDrive(const std::string& name) const;
    // Makes the combo's drive current and shows its root; false (message shown) when it fails.
    bool ChangeDrive();
    void RebuildTree(const std::string& rootText);
    void AddSubfolders(controls::TreeItem item);
    void SetFolderImage(controls::TreeItem item, bool open);
    // What the system's tree does when the program opens or selects an item, handlers included.
    void ExpandTreeItem(controls::TreeItem item);
    void SelectTreeItem(controls::TreeItem item);
    bool WalkTo(const std::string& folder, const std::vector<DriveEntry>& drives);
    void SelectInitialFolder(const std::string& drive, const std::string& folder);
    int OpenedPackageRow(const std::string& folder) const;
    void CheckOpenedPackageFound();
    controls::TreeItem MatchingChild(controls::TreeItem parent, const std::string& component) const;
    void ShowErrorMessage(int stringId);
    // The unavailable or unusable box for the package just read, with its reason.
    void ShowPackageRefusal(const std::string& path, const PackageCheck& check);
    void ShowErrorText(const std::string& text);

    // While the page is being shown its boxes wait for it to be on the screen.
    bool m_holdBoxes = false;
    std::vector<std::string> m_heldBoxes;  // their texts
    PackageCheck CheckPackage(const std::string& path) const;
};
