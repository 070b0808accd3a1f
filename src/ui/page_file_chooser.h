// Page 1: the drive, folder and package browser.
#pragma once

#include <QFont>
#include <QIcon>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "drives.h"
#include "wizard_page.h"

class QComboBox;
class QLabel;
class QListWidget;
class QTreeWidget;
class QTreeWidgetItem;

class CPageFileChooser : public CWizardPage {
    Q_OBJECT
  public:
    CPageFileChooser();

    // True lets the frame move on; the frame's m_packagePath then holds the chosen package.
    bool ValidateSelection();

    // The folder path with its trailing separators removed, one separator, then the name
    // with its leading separators removed.
    static QString JoinPath(const QString& folder, const QString& name);

    // Where the drives come from: the machine's volumes unless a test hands in its own.
    std::function<std::vector<DriveEntry>()> m_listDrives = ListDrives;

    std::unique_ptr<QFont> m_pFont;
    QString m_initialFolder;
    int m_lastDrive = -1;
    QComboBox* m_driveCombo = nullptr;
    QList<QIcon> m_driveImages;
    QList<QIcon> m_folderImages;
    QTreeWidget* m_folderTree = nullptr;
    QListWidget* m_fileList = nullptr;
    QLabel* m_infoText = nullptr;
    // Non-zero: the next showing rebuilds drives and tree. Written only by the frame.
    int m_resetOnShow = 1;

    // The tree's handlers, run by its notifications and by the page itself.
    void OnSelchangeDriveCombo();
    void OnItemexpandedFolderTree(QTreeWidgetItem* item, bool expanded);
    void OnDblclkFolderTree();
    void OnSelchangedFolderTree(QTreeWidgetItem* item);
    void OnSelchangeFileList();

    QString GetItemPath(const QTreeWidgetItem* item) const;
    QString GetSelectedFilePath() const;

  protected:
    bool OnInitDialog() override;
    void OnShowWindow(bool show) override;

  private:
    bool HasControls() const;
    void SetPageTexts();
    void CreateImageLists();
    void ConnectControls();
    void RefreshDrives();
    // Makes the combo's drive current and shows its root; false (message shown) when it fails.
    bool ChangeDrive();
    void RebuildTree(const QString& rootText);
    void AddSubfolders(QTreeWidgetItem* item);
    void SetFolderImage(QTreeWidgetItem* item, bool open);
    void SelectTreeItem(QTreeWidgetItem* item);
    void ScrollToCurrentFolder();
    void SelectInitialFolder(const QString& drive);
    QTreeWidgetItem* MatchingChild(QTreeWidgetItem* parent, const QString& component) const;
    void ShowErrorMessage(int stringId);
};
