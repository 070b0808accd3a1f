/*
 * Turns a mode text into optional line settings. The text is split at white space and each word at
 * its first '='; both halves are lowercased before the key decides how the value is read. Results
 * gather in a local copy that reaches the caller only once every word has been accepted.
 */
#include "line_settings.h"

#include <cctype>
#include <cstdlib>
#include <sstream>
#include <string>

namespace {

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::optional<bool> OnOff(const std::string& v) {
    if (v == "on") return true;
    if (v == "off") return false;
    return std::nullopt;
}

// At most nine digits, so the value stays below 2^31 and atoi cannot overflow. A sign fails the
// digit test, and "0" is refused after conversion.
std::optional<int32_t> PositiveNumber(const std::string& v) {
    if (v.empty() || v.size() > 9) return std::nullopt;
    for (char c : v)
        if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    int32_t n = std::atoi(v.c_str());
    if (n <= 0) return std::nullopt;
    return n;
}

// On false `s` may already have changed: a bad baud clears an earlier one. The caller must then
// drop it.
bool Apply(const std::string& key, const std::string& v, LineSettings* s) {
    if (key == "baud") return (s->baud = PositiveNumber(v)).has_value();
    if (key == "parity") {
        static const std::pair<const char*, Parity> kinds[] = {
            {"n", Parity::None}, {"e", Parity::Even}, {"o", Parity::Odd},
            {"m", Parity::Mark}, {"s", Parity::Space}};
        for (auto& [name, parity] : kinds)
            if (v == name) return (s->parity = parity), true;
        return false;
    }
    if (key == "data") {
        auto n = PositiveNumber(v);
        if (!n || *n < 5 || *n > 8) return false;
        return (s->dataBits = *n), true;
    }
    if (key == "stop") {
        if (v == "1") return (s->stopBits = 1), true;
        if (v == "1.5" || v == "2") return (s->stopBits = 2), true;
        return false;
    }
    if (key == "xon") return (s->xonXoff = OnOff(v)).has_value();
    if (key == "octs") return (s->outCts = OnOff(v)).has_value();
    if (key == "odsr") return (s->outDsr = OnOff(v)).has_value();
    if (key == "idsr") return (s->dsrSensitive = OnOff(v)).has_value();
    if (key == "dtr" || key == "rts") {
        // Stays empty for an unknown value; "tg" counts for rts alone, so "dtr=tg" is refused.
        std::optional<LineControl> c;
        if (v == "off") c = LineControl::Off;
        if (v == "on") c = LineControl::On;
        if (v == "hs") c = LineControl::Handshake;
        if (v == "tg" && key == "rts") c = LineControl::Toggle;
        if (!c) return false;
        (key == "dtr" ? s->dtr : s->rts) = c;
        return true;
    }
    return false;
}

}  // namespace

bool ParseLineSettings(const char* text, LineSettings* out) {
    if (!text || !out) return false;
    LineSettings parsed;
    std::istringstream words{std::string(text)};
    std::string word;
    bool any = false;
    while (words >> word) {
        size_t eq = word.find('=');
        // "=9600" fails here; "baud=" passes with an empty value, which Apply refuses.
        if (eq == std::string::npos || eq == 0) return false;
        if (!Apply(Lower(word.substr(0, eq)), Lower(word.substr(eq + 1)), &parsed)) return false;
        any = true;
    }
    if (!any) return false;
    *out = parsed;
    return true;
}
