#include "resource_module.h"

#include <QBitmap>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QResource>

#include "texts.h"

namespace {

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

ResourceModule& ResourceModule::Current() {
    static ResourceModule module;
    return module;
}

bool ResourceModule::UseBundle(const QString& path) {
    // A fresh root per bundle, so a later bundle never overlays an earlier one.
    static int serial = 0;
    QString mapRoot = QStringLiteral("/module%1").arg(++serial);
    if (!QResource::registerResource(path, mapRoot)) return false;
    UseBuiltIn();
    m_bundlePath = path;
    m_mapRoot = mapRoot;
    m_root = QStringLiteral(":") + mapRoot + QStringLiteral("/");
    LoadBundleStrings();
    return true;
}

void ResourceModule::UseBuiltIn() {
    if (!m_bundlePath.isEmpty()) QResource::unregisterResource(m_bundlePath, m_mapRoot);
    m_bundlePath.clear();
    m_mapRoot.clear();
    m_root = QStringLiteral(":/veldrane/");
    m_strings.clear();
}

void ResourceModule::LoadBundleStrings() {
    QJsonObject table = QJsonDocument::fromJson(ReadAll(Path("strings.json"))).object();
    for (auto it = table.begin(); it != table.end(); ++it) {
        bool ok = false;
        int id = it.key().toInt(&ok);
        if (ok) m_strings.insert(id, it.value().toString());
    }
}

QString ResourceModule::Path(const QString& relative) const {
    return m_root + relative;
}

QString ResourceModule::String(int id) const {
    if (IsBuiltIn()) return QString::fromLatin1(BuiltInString(id));
    return m_strings.value(id);
}

std::optional<DialogTemplate> ResourceModule::Template(int id) const {
    return ParseDialogTemplate(ReadAll(Path(QStringLiteral("dialogs/%1.json").arg(id))));
}

QImage ResourceModule::Bitmap(int id) const {
    return Bitmap(QString::number(id));
}

QImage ResourceModule::Bitmap(const QString& name) const {
    QString path = Path(QStringLiteral("art/%1.bmp").arg(name.toUpper()));
    if (!QFile::exists(path)) return {};
    return QImage(path, "BMP");
}

QPixmap ResourceModule::MaskedPicture(int id) const {
    QImage image = Bitmap(id);
    if (image.isNull()) return {};
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setMask(QBitmap::fromImage(image.createMaskFromColor(qRgb(128, 0, 0), Qt::MaskInColor)));
    return pixmap;
}

QIcon ResourceModule::Icon(int id) const {
    QString path = Path(QStringLiteral("art/%1.ico").arg(id));
    return QFile::exists(path) ? QIcon(path) : QIcon();
}

bool LoadResourceModule(const QString& programFolder) {
    QDir folder(programFolder + QStringLiteral("Resources"));
    // Directory order, as the file system returns it; only the first match is tried.
    QStringList matches = folder.entryList({QStringLiteral("*.rcc")}, QDir::Files, QDir::Unsorted);
    if (matches.isEmpty()) return false;
    return ResourceModule::Current().UseBundle(folder.filePath(matches.first()));
}

namespace {

QString SpecificAbbreviation(const QLocale& locale) {
    QString language = QLocale::languageToCode(locale.language(), QLocale::ISO639Part1);
    QString territory = QLocale::territoryToCode(locale.territory());
    if (language.size() != 2 || territory.isEmpty()) return {};
    return (language + territory.left(1)).toUpper();
}

QString NeutralAbbreviation(const QLocale& locale) {
    return QLocale::languageToCode(locale.language(), QLocale::ISO639Part2T).toUpper();
}

}  // namespace

QStringList LanguageAbbreviations(const QLocale& user, const QLocale& system) {
    QStringList out;
    for (const QLocale& locale : {user, system}) {
        if (locale.language() == QLocale::C) continue;
        for (const QString& abbreviation :
             {SpecificAbbreviation(locale), NeutralAbbreviation(locale)})
            if (abbreviation.size() == 3 && !out.contains(abbreviation)) out << abbreviation;
    }
    out << QStringLiteral("LOC");
    return out;
}

bool LoadLanguageModule(const QString& programFolder, const QString& programName,
                        const QStringList& abbreviations) {
    for (const QString& abbreviation : abbreviations) {
        QString path = programFolder + programName + abbreviation + QStringLiteral(".rcc");
        if (QFile::exists(path) && ResourceModule::Current().UseBundle(path)) return true;
    }
    return false;
}
