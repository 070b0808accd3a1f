// The wizard frame: the three pages above, logo, banner and Back/Next/Exit below.
#pragma once

#include <QBrush>
#include <QIcon>
#include <QString>

#include "page_file_chooser.h"
#include "page_printer_port.h"
#include "page_program.h"
#include "template_dialog.h"

class CBitmapButton;

class CMainDlg : public CTemplateDialog {
    Q_OBJECT
  public:
    explicit CMainDlg(QWidget* parent = nullptr);

    // Creates the window and runs it until Exit or Close; -1 when it cannot be created.
    int DoModal();

    // Close requests from the window system are refused while this is false (a run lasts);
    // the close button goes too where the window system allows.
    void EnableClose(bool enable);

    QString m_portName;
    QString m_packagePath;
    QString m_programFolder;
    QBrush m_brush;
    QIcon m_hIcon;
    int m_pageIndex = -1;
    QWidget* m_pCurrentPage = nullptr;
    CPagePrinterPort m_portPage;
    CPageFileChooser m_filePage;
    CPageProgram m_programPage;
    CBitmapButton* m_backButton = nullptr;
    CBitmapButton* m_nextButton = nullptr;
    CBitmapButton* m_exitButton = nullptr;

    void OnClickedNextButton();
    void OnClickedBackButton();
    void OnClickedExitButton();

  protected:
    bool OnInitDialog() override;
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void ShowPage(int index, CTemplateDialog* page);
    void OnCtlColor();
    void LoadButtonFaces();
    void CreatePage(CTemplateDialog& page);

    QWidget* m_pParentWnd;
    bool m_closeEnabled = true;
};
