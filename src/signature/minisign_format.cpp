/*
 * Parses minisign public key and signature files into fixed-size fields and prints key ids. Both
 * parsers walk the text once through Lines, in file order: untrusted comment, base64 data and, for
 * a signature, the trusted comment with its own signature. A failure leaves its reason through
 * Fail and yields an empty optional. Only the layout is checked here, no signature is verified.
 */
#include "minisign_format.h"

#include <cstdio>
#include <vector>

namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
// minisign's own limits: a comment line never needs more.
constexpr size_t kMaxLine = 8192;

// The first two decoded bytes name the algorithm; the two ids differ only in the case of the
// second letter.
constexpr uint8_t kEd25519[2] = {'E', 'd'};
constexpr uint8_t kPrehashed[2] = {'E', 'D'};

// Splits `text` into lines ended by LF (a CR before it is dropped); the last line may lack
// its LF. Nothing but empty lines may follow the lines a format needs.
class Lines {
  public:
    explicit Lines(std::string_view text) : rest_(text) {}
    // `line` is a view into the caller's text, which must outlive it. "a\n" gives the one line
    // "a": a final LF starts no further empty line.
    bool Next(std::string_view& line) {
        if (rest_.empty()) return false;
        size_t lf = rest_.find('\n');
        line = rest_.substr(0, lf);
        rest_ = lf == std::string_view::npos ? std::string_view() : rest_.substr(lf + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        return true;
    }
    // Uses up the remaining lines, so it comes last in a parse.
    bool OnlyBlankLeft() {
        for (std::string_view line; Next(line);)
            if (!line.empty()) return false;
        return true;
    }

  private:
    std::string_view rest_;
};

int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Strict standard base64 with padding; the bits a padded group leaves over must be zero,
// so that one file has one spelling.
std::optional<std::vector<uint8_t>> DecodeBase64(std::string_view text) {
    if (text.empty() || text.size() % 4 != 0) return std::nullopt;
    // For "====" the search returns npos and the unsigned arithmetic wraps to 4, which the next
    // test refuses.
    size_t padding = text.size() - text.find_last_not_of('=') - 1;
    if (padding > 2) return std::nullopt;
    std::vector<uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    uint32_t bits = 0;
    size_t digits = text.size() - padding;
    for (size_t i = 0; i < digits; ++i) {
        // A '=' before the final padding has no value and is refused here like any foreign
        // character.
        int value = Base64Value(text[i]);
        if (value < 0) return std::nullopt;
        bits = (bits << 6) | static_cast<uint32_t>(value);
        // Four digits fill 24 bits, which leave as three bytes, high byte first.
        if (i % 4 == 3) {
            out.push_back(static_cast<uint8_t>(bits >> 16));
            out.push_back(static_cast<uint8_t>(bits >> 8));
            out.push_back(static_cast<uint8_t>(bits));
            bits = 0;
        }
    }
    if (padding == 2) {
        // Two digits carry 12 bits, 4 of them spare: "QQ==" gives 0x410 and the byte 0x41, while
        // "QR==" gives 0x411 and is refused.
        if (bits & 0xF) return std::nullopt;
        out.push_back(static_cast<uint8_t>(bits >> 4));
    } else if (padding == 1) {
        // Three digits carry 18 bits, 2 of them spare: "QUI=" gives 0x10508 and the bytes 0x41
        // 0x42.
        if (bits & 0x3) return std::nullopt;
        out.push_back(static_cast<uint8_t>(bits >> 10));
        out.push_back(static_cast<uint8_t>(bits >> 2));
    }
    return out;
}

// `why` may be null. It is written on failure only, so after a success it still holds what the
// caller had in it.
bool Fail(std::string* why, const char* reason) {
    if (why) *why = reason;
    return false;
}

bool ReadUntrustedComment(Lines& lines, std::string* why) {
    std::string_view line;
    // The prefix includes the space after the colon. A shorter line gives a shorter substr, which
    // simply compares unequal.
    if (!lines.Next(line) || line.substr(0, kUntrustedPrefix.size()) != kUntrustedPrefix)
        return Fail(why, "its first line is not an \"untrusted comment:\" line");
    if (line.size() > kMaxLine) return Fail(why, "its comment line is too long");
    return true;
}

// The base64 line that must decode to exactly `size` bytes.
std::optional<std::vector<uint8_t>> ReadDataLine(Lines& lines, size_t size, std::string* why,
                                                 const char* what) {
    std::string_view line;
    if (!lines.Next(line) || line.size() > kMaxLine) {
        Fail(why, what);
        return std::nullopt;
    }
    std::optional<std::vector<uint8_t>> data = DecodeBase64(line);
    // The exact size is what lets the parsers read at fixed offsets without further checks.
    if (!data || data->size() != size) {
        Fail(why, what);
        return std::nullopt;
    }
    return data;
}

// N comes from the target array; offset + N must lie within `from`.
template <size_t N>
void CopyOut(const std::vector<uint8_t>& from, size_t offset, std::array<uint8_t, N>& to) {
    std::copy(from.begin() + static_cast<std::ptrdiff_t>(offset),
              from.begin() + static_cast<std::ptrdiff_t>(offset + N), to.begin());
}

// Needs at least two bytes, which ReadDataLine's size check has ensured.
bool IsAlgorithm(const std::vector<uint8_t>& data, const uint8_t (&id)[2]) {
    return data[0] == id[0] && data[1] == id[1];
}

}  // namespace

std::optional<MinisignPublicKey> ParseMinisignPublicKey(std::string_view text, std::string* why) {
    Lines lines(text);
    if (!ReadUntrustedComment(lines, why)) return std::nullopt;
    // Algorithm, key id and key: 42 bytes, so exactly 56 base64 characters without padding.
    auto data = ReadDataLine(lines, 2 + 8 + 32, why, "its key line is not a minisign public key");
    if (!data) return std::nullopt;
    if (!IsAlgorithm(*data, kEd25519)) {
        Fail(why, "it is not an Ed25519 key");
        return std::nullopt;
    }
    if (!lines.OnlyBlankLeft()) {
        Fail(why, "more follows its key line");
        return std::nullopt;
    }
    MinisignPublicKey key;
    CopyOut(*data, 2, key.keyId);
    CopyOut(*data, 10, key.key);
    return key;
}

std::optional<MinisignSignature> ParseMinisignSignature(std::string_view text, std::string* why) {
    Lines lines(text);
    if (!ReadUntrustedComment(lines, why)) return std::nullopt;
    // 74 bytes, so 100 characters with one '='.
    auto data =
        ReadDataLine(lines, 2 + 8 + 64, why, "its signature line is not a minisign signature");
    if (!data) return std::nullopt;
    MinisignSignature sig;
    // Both kinds are accepted; the flag tells the caller which one it has.
    sig.prehashed = IsAlgorithm(*data, kPrehashed);
    if (!sig.prehashed && !IsAlgorithm(*data, kEd25519)) {
        Fail(why, "its signature is of an unknown kind");
        return std::nullopt;
    }
    CopyOut(*data, 2, sig.keyId);
    CopyOut(*data, 10, sig.signature);
    std::string_view line;
    if (!lines.Next(line) || line.substr(0, kTrustedPrefix.size()) != kTrustedPrefix ||
        line.size() > kMaxLine) {
        Fail(why, "its third line is not a \"trusted comment:\" line");
        return std::nullopt;
    }
    // Copied, since the line only borrows from `text`. The comment keeps its trailing spaces:
    // minisign's global signature covers its exact bytes.
    sig.trustedComment = std::string(line.substr(kTrustedPrefix.size()));
    auto global = ReadDataLine(lines, 64, why, "its comment signature line is damaged");
    if (!global) return std::nullopt;
    CopyOut(*global, 0, sig.globalSignature);
    if (!lines.OnlyBlankLeft()) {
        Fail(why, "more follows its comment signature line");
        return std::nullopt;
    }
    return sig;
}

std::string KeyIdText(const KeyId& id) {
    // minisign reads the eight bytes as a little-endian number and prints it with %llX.
    uint64_t value = 0;
    // Starts at the last byte, the most significant one: 01 02 followed by zeros becomes 0x201 and
    // prints as "201", without leading zeros.
    for (size_t i = id.size(); i-- > 0;) value = (value << 8) | id[i];
    // Sixteen hex digits at most, and the terminator.
    char digits[17];
    std::snprintf(digits, sizeof digits, "%llX", static_cast<unsigned long long>(value));
    return digits;
}
