// What the three wizard pages share: a child dialog of the frame that neither the confirm
// nor the cancel key closes, painted in the frame's grey with navy texts.
#pragma once

#include <memory>
#include <string>

#include "controls.h"

class CMainDlg;

// The resource module's text `id`, else the built-in one: a module made before the wizard
// had a text lacks it, and the person still gets a word.
std::string PageText(int id);

class CWizardPage : public controls::DialogEvents {
  public:
    explicit CWizardPage(int templateId) : m_templateId(templateId) {}

    // Creates the page's window from its template as a child of the frame, hidden; the
    // page's OnInitDialog runs meanwhile. False when the resource module lacks the template.
    bool Create(CMainDlg& frame);

    // The frame calls it once the page is on the screen and the previous one gone: boxes
    // about what the page found while it was being shown come then.
    virtual void OnPageShown() {}

    // Enter and Escape inside a page do nothing.
    void OnOK() override {}
    void OnCancel() override {}
    std::optional<controls::CtlColours> OnCtlColor(controls::CtlKind kind) override;

  protected:
    // The frame this page lives in; null before the page is created.
    CMainDlg* Frame() const { return m_frame; }

  private:
    int m_templateId;
    CMainDlg* m_frame = nullptr;
    std::unique_ptr<controls::Dialog> m_window;
};

// The box for a package that cannot be used (string `textId`, unavailable or unusable): its
// text, then the file's name and what is wrong with it, so that the person can act on it.
std::string PackageBoxText(int textId, const std::string& problem, const std::string& path);
