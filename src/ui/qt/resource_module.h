// The one source of the program's dialogs, texts and pictures: the built-in set
// compiled into the program, or a resource bundle (.rcc) that replaces it as a whole.
#pragma once

#include <QHash>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <optional>

#include "dialog_template.h"

class ResourceModule {
  public:
    static ResourceModule& Current();

    // Makes the bundle at `path` the only source; false (and no change) when it does not load.
    bool UseBundle(const QString& path);
    // Goes back to the built-in set.
    void UseBuiltIn();
    bool IsBuiltIn() const { return m_bundlePath.isEmpty(); }
    const QString& BundlePath() const { return m_bundlePath; }

    // "" when the module has no such string.
    QString String(int id) const;
    std::optional<DialogTemplate> Template(int id) const;
    // Bitmaps by number or by name; names match without regard to case. Null when missing.
    QImage Bitmap(int id) const;
    QImage Bitmap(const QString& name) const;
    // A small picture with RGB(128,0,0) made transparent.
    QPixmap MaskedPicture(int id) const;
    QIcon Icon(int id) const;

  private:
    ResourceModule() = default;
    QString Path(const QString& relative) const;
    void LoadBundleStrings();

    QString m_root = QStringLiteral(":/veldrane/");
    QString m_bundlePath;
    QString m_mapRoot;
    QHash<int, QString> m_strings;
};

// The first "*.rcc" in the folder "Resources" below `programFolder`, in directory
// order, becomes the resource module. False when there is none or it does not load.
bool LoadResourceModule(const QString& programFolder);

// Language abbreviations tried for the language bundle, in order: the user's language,
// then the system's, each specific then neutral, then "LOC". The names are Windows' own
// (de_DE "DEU", es_ES "ESN", zh_CN "CHS"); a language Windows has no name for is skipped.
QStringList LanguageAbbreviations(const QLocale& user, const QLocale& system);

// The first bundle "<programName><LNG>.rcc" beside the program that loads replaces the
// resource module. False when none loads.
bool LoadLanguageModule(const QString& programFolder, const QString& programName,
                        const QStringList& abbreviations);
