// Dialog templates: the layout of a dialog as data, in dialog units.
#pragma once

#include <QByteArray>
#include <QFont>
#include <QRect>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

struct ControlTemplate {
    int id = -1;
    QString
        kind;  // static, blackframe, picture, button, comboboxex, treeview, listbox, edit, progress
    QRect rect;  // dialog units
    QStringList style;
    QString text;
    int bitmap = 0;  // picture controls
    QString name;    // what a screen reader calls a control that has no caption of its own

    bool Has(const char* flag) const { return style.contains(QLatin1String(flag)); }
};

struct DialogTemplate {
    int id = 0;
    QSize size;  // dialog units
    QString fontFace;
    int fontPoints = 8;
    QStringList style;
    QString caption;
    std::vector<ControlTemplate> controls;

    bool Has(const char* flag) const { return style.contains(QLatin1String(flag)); }
};

// Parses a template; nothing when the data is not a well-formed template.
std::optional<DialogTemplate> ParseDialogTemplate(const QByteArray& json);

// Converts dialog units to pixels with the base units of a font: the average width of
// the Latin letters over 4 and the font's height over 8.
class DialogUnits {
  public:
    explicit DialogUnits(const QFont& font);
    QRect ToPixels(const QRect& dlu) const;
    QSize ToPixels(const QSize& dlu) const;
    int baseX() const { return m_baseX; }
    int baseY() const { return m_baseY; }

  private:
    int m_baseX;
    int m_baseY;
};
