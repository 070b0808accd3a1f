#include "terminal_text.h"

#include <cstdio>

namespace {

void AppendEscaped(std::string& out, unsigned value) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02X", value);
    out += hex;
}

// Shows every control character of `text`; `lineBreak` is what CR LF, LF and tab become
// (empty: they are kept as line breaks and tabs).
std::string Visible(std::string_view text, bool oneLine) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        bool crlf = c == '\r' && i + 1 < text.size() && text[i + 1] == '\n';
        if (c == '\n' || crlf || c == '\t') {
            out += oneLine ? ' ' : static_cast<char>(c == '\t' ? '\t' : '\n');
            if (crlf) ++i;
        } else if (oneLine && c == '\r') {
            out += ' ';
        } else if (c < 0x20 || c == 0x7F) {
            AppendEscaped(out, c);
        } else if (c == 0xC2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            // U+0080..U+009F: some terminals take U+009B as the start of a sequence.
            AppendEscaped(out, static_cast<unsigned char>(text[++i]));
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace

std::string VisibleText(std::string_view text) {
    return Visible(text, false);
}

std::string VisibleLine(std::string_view text) {
    std::string line = Visible(text, true);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}
