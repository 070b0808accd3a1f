/*
 * Serves dialogs, strings and pictures from one shared module whose root path points either at the
 * built-in resources or at a registered bundle. The loaders at the end pick a bundle file and pass
 * it to UseBundle, which switches the root and fills the string table; later lookups build their
 * paths from that root. A bundle is never mixed with the built-in set: what it lacks comes back
 * empty. Since a switch changes what later lookups return, bundles should be chosen before dialogs
 * are built.
 */
#include "resource_module.h"

#include <QBitmap>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QResource>
#include <filesystem>

#include "texts.h"

namespace {

// A file that cannot be opened reads as empty, which leaves the string table empty and makes
// Template return nothing.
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
    // The number grows even when the load then fails, so no root is used twice. The first call
    // gets "/module1", which lookups reach as ":/module1/".
    QString mapRoot = QStringLiteral("/module%1").arg(++serial);
    // Only a regular file (or a link to one): a FIFO or a device would block the start.
    std::error_code error;
    // With the error code passed in, a missing or unreachable path gives false instead of an
    // exception.
    if (!std::filesystem::is_regular_file(QFile::encodeName(path).toStdString(), error))
        return false;
    // Registering comes before the old bundle is dropped, so a file Qt rejects leaves the present
    // module in use.
    if (!QResource::registerResource(path, mapRoot)) return false;
    // This clears the path, root and strings, so it must run before the new values are set below.
    UseBuiltIn();
    m_bundlePath = path;
    m_mapRoot = mapRoot;
    m_root = QStringLiteral(":") + mapRoot + QStringLiteral("/");
    // Needs m_root set already, because Path builds the name of strings.json from it.
    LoadBundleStrings();
    return true;
}

void ResourceModule::UseBuiltIn() {
    // Qt releases a resource only for the same file and root it was registered with, so both are
    // kept until this call.
    if (!m_bundlePath.isEmpty()) QResource::unregisterResource(m_bundlePath, m_mapRoot);
    m_bundlePath.clear();
    m_mapRoot.clear();
    m_root = QStringLiteral(":/veldrane/");
    m_strings.clear();
}

void ResourceModule::LoadBundleStrings() {
    // Malformed JSON gives an empty table, not a failed load. Keys that are not whole decimal
    // numbers are skipped.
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
    // An id the bundle lacks gives a null string; the built-in text is not used in its place.
    return m_strings.value(id);
}

std::optional<DialogTemplate> ResourceModule::Template(int id) const {
    return ParseDialogTemplate(ReadAll(Path(QStringLiteral("dialogs/%1.json").arg(id))));
}

QImage ResourceModule::Bitmap(int id) const {
    return Bitmap(QString::number(id));
}

QImage ResourceModule::Bitmap(const QString& name) const {
    // Resource paths are case-sensitive, so the bitmaps must be stored under upper-case names:
    // "okU" is looked up as "art/OKU.bmp".
    QString path = Path(QStringLiteral("art/%1.bmp").arg(name.toUpper()));
    if (!QFile::exists(path)) return {};
    return QImage(path, "BMP");
}

QPixmap ResourceModule::MaskedPicture(int id) const {
    QImage image = Bitmap(id);
    if (image.isNull()) return {};
    QPixmap pixmap = QPixmap::fromImage(image);
    // The colour must match exactly; a pixel of RGB(127,0,0) is not masked.
    pixmap.setMask(QBitmap::fromImage(image.createMaskFromColor(qRgb(128, 0, 0), Qt::MaskInColor)));
    return pixmap;
}

QIcon ResourceModule::Icon(int id) const {
    QString path = Path(QStringLiteral("art/%1.ico").arg(id));
    return QFile::exists(path) ? QIcon(path) : QIcon();
}

bool LoadResourceModule(const QString& programFolder) {
    // No separator is added, so programFolder must end in a slash: "/opt/app/" gives
    // "/opt/app/Resources".
    QDir folder(programFolder + QStringLiteral("Resources"));
    // Directory order, as the file system returns it; only the first match is tried.
    QStringList matches = folder.entryList({QStringLiteral("*.rcc")}, QDir::Files, QDir::Unsorted);
    if (matches.isEmpty()) return false;
    return ResourceModule::Current().UseBundle(folder.filePath(matches.first()));
}

namespace {

// Windows' own three-letter names, so that one bundle name serves both platforms:
// "<lang>_<TERRITORY>" for a specific language, "<lang>" for the neutral form (Windows
// gives a neutral language the name of its main territory's form).
struct Abbreviation {
    const char* locale;
    const char* name;
};

constexpr Abbreviation kSpecific[] = {
    {"ar_SA", "ARA"}, {"bg_BG", "BGR"}, {"ca_ES", "CAT"}, {"cs_CZ", "CSY"}, {"da_DK", "DAN"},
    {"de_AT", "DEA"}, {"de_CH", "DES"}, {"de_DE", "DEU"}, {"de_LI", "DEC"}, {"de_LU", "DEL"},
    {"el_GR", "ELL"}, {"en_AU", "ENA"}, {"en_CA", "ENC"}, {"en_GB", "ENG"}, {"en_IE", "ENI"},
    {"en_NZ", "ENZ"}, {"en_US", "ENU"}, {"en_ZA", "ENS"}, {"es_AR", "ESS"}, {"es_CO", "ESO"},
    {"es_ES", "ESN"}, {"es_MX", "ESM"}, {"et_EE", "ETI"}, {"eu_ES", "EUQ"}, {"fi_FI", "FIN"},
    {"fr_BE", "FRB"}, {"fr_CA", "FRC"}, {"fr_CH", "FRS"}, {"fr_FR", "FRA"}, {"fr_LU", "FRL"},
    {"he_IL", "HEB"}, {"hr_HR", "HRV"}, {"hu_HU", "HUN"}, {"id_ID", "IND"}, {"is_IS", "ISL"},
    {"it_CH", "ITS"}, {"it_IT", "ITA"}, {"ja_JP", "JPN"}, {"ko_KR", "KOR"}, {"lt_LT", "LTH"},
    {"lv_LV", "LVI"}, {"nb_NO", "NOR"}, {"nl_BE", "NLB"}, {"nl_NL", "NLD"}, {"nn_NO", "NON"},
    {"pl_PL", "PLK"}, {"pt_BR", "PTB"}, {"pt_PT", "PTG"}, {"ro_RO", "ROM"}, {"ru_RU", "RUS"},
    {"sk_SK", "SKY"}, {"sl_SI", "SLV"}, {"sv_FI", "SVF"}, {"sv_SE", "SVE"}, {"th_TH", "THA"},
    {"tr_TR", "TRK"}, {"uk_UA", "UKR"}, {"vi_VN", "VIT"}, {"zh_CN", "CHS"}, {"zh_HK", "ZHH"},
    {"zh_MO", "ZHM"}, {"zh_SG", "ZHI"}, {"zh_TW", "CHT"},
};

// A neutral name may differ from the specific one: "nn" gives "NOR" here, while "nn_NO" gives
// "NON" above.
constexpr Abbreviation kNeutral[] = {
    {"ar", "ARA"}, {"bg", "BGR"}, {"ca", "CAT"}, {"cs", "CSY"}, {"da", "DAN"}, {"de", "DEU"},
    {"el", "ELL"}, {"en", "ENU"}, {"es", "ESN"}, {"et", "ETI"}, {"eu", "EUQ"}, {"fi", "FIN"},
    {"fr", "FRA"}, {"he", "HEB"}, {"hr", "HRV"}, {"hu", "HUN"}, {"id", "IND"}, {"is", "ISL"},
    {"it", "ITA"}, {"ja", "JPN"}, {"ko", "KOR"}, {"lt", "LTH"}, {"lv", "LVI"}, {"nb", "NOR"},
    {"nl", "NLD"}, {"nn", "NOR"}, {"pl", "PLK"}, {"pt", "PTB"}, {"ro", "ROM"}, {"ru", "RUS"},
    {"sk", "SKY"}, {"sl", "SLV"}, {"sv", "SVE"}, {"th", "THA"}, {"tr", "TRK"}, {"uk", "UKR"},
    {"vi", "VIT"}, {"zh", "CHS"},
};

// Compares with exact case and returns a null string on a miss, which LanguageAbbreviations leaves
// out.
template <size_t N>
QString Lookup(const Abbreviation (&table)[N], const QString& key) {
    for (const Abbreviation& entry : table)
        if (key == QLatin1String(entry.locale)) return QLatin1String(entry.name);
    return {};
}

QString LanguageCode(const QLocale& locale) {
    // Asks for two-letter codes only, the form both tables use; a language without one gets an
    // empty code and matches no entry.
    return QLocale::languageToCode(locale.language(), QLocale::ISO639Part1);
}

QString SpecificAbbreviation(const QLocale& locale) {
    return Lookup(kSpecific,
                  LanguageCode(locale) + u'_' + QLocale::territoryToCode(locale.territory()));
}

QString NeutralAbbreviation(const QLocale& locale) {
    return Lookup(kNeutral, LanguageCode(locale));
}

}  // namespace

// Duplicates keep their first place: user de_AT with system de_DE gives "DEA", "DEU", "LOC". The
// closing "LOC" means the list is never empty.
QStringList LanguageAbbreviations(const QLocale& user, const QLocale& system) {
    QStringList out;
    for (const QLocale& locale : {user, system}) {
        if (locale.language() == QLocale::C) continue;
        for (const QString& abbreviation :
             {SpecificAbbreviation(locale), NeutralAbbreviation(locale)})
            if (!abbreviation.isEmpty() && !out.contains(abbreviation)) out << abbreviation;
    }
    out << QStringLiteral("LOC");
    return out;
}

bool LoadLanguageModule(const QString& programFolder, const QString& programName,
                        const QStringList& abbreviations) {
    // A bundle that exists but does not load is passed over for the next abbreviation, with the
    // present module still in use. As above, programFolder must end in a slash.
    for (const QString& abbreviation : abbreviations) {
        QString path = programFolder + programName + abbreviation + QStringLiteral(".rcc");
        if (QFile::exists(path) && ResourceModule::Current().UseBundle(path)) return true;
    }
    return false;
}
