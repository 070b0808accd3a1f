/*
 * Turns JSON into dialog templates and scales their dialog units to pixels. ParseDialogTemplate
 * checks the outer object and its size, then hands each entry of "controls" to ParseControl; a
 * missing or mistyped value inside falls back to a default instead of failing the parse.
 * DialogUnits measures its font once, when built, and both ToPixels calls scale by the stored base
 * units, so their results fit that font only.
 */
#include "dialog_template.h"

#include <QFontMetrics>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

QStringList ToStrings(const QJsonValue& value) {
    QStringList out;
    for (const QJsonValue& v : value.toArray()) out << v.toString();
    return out;
}

ControlTemplate ParseControl(const QJsonObject& o) {
    ControlTemplate c;
    c.id = o.value("id").toInt(-1);
    c.kind = o.value("kind").toString();
    c.rect = QRect(o.value("x").toInt(), o.value("y").toInt(), o.value("w").toInt(),
                   o.value("h").toInt());
    c.style = ToStrings(o.value("style"));
    c.text = o.value("text").toString();
    c.bitmap = o.value("bitmap").toInt();
    c.name = o.value("name").toString();
    return c;
}

// Rounds like the system's MulDiv.
int MulDiv(int value, int numerator, int denominator) {
    // The 64-bit product cannot overflow, and halves round away from zero: 7 * 6 / 4 gives (42 +
    // 2) / 4 = 11, and -7 gives -11.
    long long product = static_cast<long long>(value) * numerator;
    long long half = denominator / 2;
    return static_cast<int>(product >= 0 ? (product + half) / denominator
                                         : (product - half) / denominator);
}

}  // namespace

std::optional<DialogTemplate> ParseDialogTemplate(const QByteArray& json) {
    QJsonParseError error{};
    QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    QJsonObject o = doc.object();
    DialogTemplate t;
    t.id = o.value("id").toInt();
    t.size = QSize(o.value("width").toInt(), o.value("height").toInt());
    // Absent dimensions read as 0, so they are rejected here too.
    if (t.size.isEmpty()) return std::nullopt;
    QJsonObject font = o.value("font").toObject();
    t.fontFace = font.value("face").toString("MS Shell Dlg");
    t.fontPoints = font.value("points").toInt(8);
    t.style = ToStrings(o.value("style"));
    t.caption = o.value("caption").toString();
    for (const QJsonValue& v : o.value("controls").toArray())
        t.controls.push_back(ParseControl(v.toObject()));
    return t;
}

DialogUnits::DialogUnits(const QFont& font) {
    QFontMetrics metrics(font);
    int letters = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // Averages the 52 letters, rounding to the nearest pixel: 338 gives 13, then 14 / 2 = 7.
    m_baseX = (letters / 26 + 1) / 2;
    m_baseY = metrics.height();
}

QRect DialogUnits::ToPixels(const QRect& dlu) const {
    // Position and size round separately: with a base of 6, x = 1 and width = 1 both become 2.
    return QRect(MulDiv(dlu.x(), m_baseX, 4), MulDiv(dlu.y(), m_baseY, 8),
                 MulDiv(dlu.width(), m_baseX, 4), MulDiv(dlu.height(), m_baseY, 8));
}

QSize DialogUnits::ToPixels(const QSize& dlu) const {
    return QSize(MulDiv(dlu.width(), m_baseX, 4), MulDiv(dlu.height(), m_baseY, 8));
}
