// The Qt face of the control layer's free calls: message boxes, strings, the cursor, the
// run's input block and repaint, the resource and language modules.
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMessageBox>
#include <cstdio>

#include "controls.h"
#include "part_text.h"
#include "resource_module.h"
#include "template_dialog.h"
#include "texts.h"

namespace controls {

void ShowMessageBox(Dialog* owner, const std::string& text, const std::string& caption,
                    BoxIcon icon, const std::string& details) {
    auto* window = dynamic_cast<QtDialog*>(owner);
    QMessageBox box(icon == BoxIcon::Stop ? QMessageBox::Critical : QMessageBox::Warning,
                    FromPartText(caption), FromPartText(text), QMessageBox::Ok,
                    window ? window->Window() : nullptr);
    if (!details.empty()) box.setDetailedText(FromPartText(details));
    // The override cursor covers every window: lift it for the box, whatever holds it.
    int waits = 0;
    for (; QApplication::overrideCursor(); ++waits) QApplication::restoreOverrideCursor();
    box.exec();
    for (; waits > 0; --waits) QApplication::setOverrideCursor(Qt::WaitCursor);
}

std::string LoadResourceString(int id) {
    const ResourceModule& module = ResourceModule::Current();
    // The built-in table holds the program's own bytes; a bundle's strings are Unicode.
    if (module.IsBuiltIn()) return BuiltInString(id);
    return module.String(id).toStdString();
}

WaitCursor::WaitCursor() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

WaitCursor::~WaitCursor() {
    QApplication::restoreOverrideCursor();
}

namespace {

// Swallows the user's input: the windows keep painting, nothing reaches them.
class InputFilter : public QObject {
  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        return event->isInputEvent() || event->type() == QEvent::Shortcut ||
               event->type() == QEvent::ShortcutOverride;
    }
};

InputFilter& TheInputFilter() {
    static InputFilter filter;
    return filter;
}

}  // namespace

InputBlock::InputBlock() {
    qApp->installEventFilter(&TheInputFilter());
}

InputBlock::~InputBlock() {
    // Input that came during the run is dropped, not delivered afterwards.
    QCoreApplication::processEvents();
    qApp->removeEventFilter(&TheInputFilter());
}

void RepaintDuringRun() {
    QCoreApplication::processEvents();
}

bool LoadResourceModule(const std::string& programFolder) {
    return ::LoadResourceModule(QFile::decodeName(QByteArray::fromStdString(programFolder)));
}

std::string ResourceModuleFile() {
    return QFile::encodeName(ResourceModule::Current().BundlePath()).toStdString();
}

void UseBuiltInResources() {
    ResourceModule::Current().UseBuiltIn();
}

void ReportStartupProblem(const std::string& line) {
    std::fprintf(stderr, "veldrane-loader: %s\n", line.c_str());
}

std::vector<std::string> LanguageAbbreviations() {
    QLocale user(QLocale::system().uiLanguages().value(0, QLocale::system().name()));
    std::vector<std::string> out;
    for (const QString& abbreviation : ::LanguageAbbreviations(user, QLocale::system()))
        out.push_back(abbreviation.toStdString());
    return out;
}

bool LoadLanguageModule(const std::string& programFolder, const std::string& programName,
                        const std::vector<std::string>& abbreviations) {
    QStringList tried;
    for (const std::string& abbreviation : abbreviations)
        tried << QString::fromStdString(abbreviation);
    return ::LoadLanguageModule(QFile::decodeName(QByteArray::fromStdString(programFolder)),
                                QFile::decodeName(QByteArray::fromStdString(programName)), tried);
}

}  // namespace controls
