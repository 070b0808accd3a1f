/*
 * Reads the texts of the command-line options into faults, devices and erase blocks, and writes
 * the help and default texts in the same notation. The public parsers work on a local value and
 * assign the result only at the end, so a refused text leaves the caller's data as it was. The
 * kKinds and kStages tables drive ParseFault(), its error messages and FaultHelp() alike, so a new
 * row is both accepted and listed.
 */
#include "sim_options.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <utility>

namespace {

struct KindName {
    const char* name;
    FaultKind kind;
    const char* meaning;
};

// A name may have at most 12 characters, because FaultHelp() pads the column with 12 -
// name.size(), an unsigned difference that would wrap round.
const KindName kKinds[] = {
    {"error", FaultKind::ErrorReply, "an error reply with code=HEX in place of the answer"},
    {"reply", FaultKind::Reply, "bytes=HEX in place of the answer"},
    {"silence", FaultKind::Silence, "no answer"},
    {"badsum", FaultKind::BadChecksum, "a data reply whose checksum is off by one"},
    {"truncate", FaultKind::Truncated, "only the first keep=N bytes of the answer"},
    {"early", FaultKind::EarlyError, "an error reply (code=HEX) after pos=N bytes of a frame"},
    {"delay", FaultKind::Delay, "the answer ms=N late"},
    {"hangup", FaultKind::HangUp, "the line goes away in place of the answer"},
};

// Names are compared whole, so write and write-end do not clash, and the order affects only the
// lists.
const std::pair<const char*, Stage> kStages[] = {
    {"bitrate", Stage::BitRate},
    {"confirm", Stage::Confirm},
    {"devices", Stage::DeviceInquiry},
    {"select", Stage::SelectDevice},
    {"eraselist", Stage::EraseInquiry},
    {"main", Stage::MainKernelCommand},
    {"main-frame", Stage::MainKernelFrame},
    {"erase-module", Stage::EraseModuleCommand},
    {"erase-module-frame", Stage::EraseModuleFrame},
    {"erase", Stage::EraseBlock},
    {"erase-end", Stage::EraseEnd},
    {"blank", Stage::BlankCheck},
    {"write-module", Stage::WriteModuleCommand},
    {"write-module-frame", Stage::WriteModuleFrame},
    {"write", Stage::WriteBlock},
    {"write-end", Stage::WriteEnd},
};

// Accepts a text only if strtol() uses all of it. Empty text is refused first, as strtol() would
// stop at its end and pass it as 0.
bool Number(const std::string& text, int base, long* out) {
    if (text.empty()) return false;
    char* end = nullptr;
    *out = std::strtol(text.c_str(), &end, base);
    return *end == '\0';
}

// Appends to out, so a second bytes= field extends the first: bytes=0A,bytes=1B gives the two
// bytes 0A and 1B. Empty text adds nothing and is accepted.
bool HexBytes(const std::string& text, std::vector<uint8_t>* out) {
    if (text.size() % 2 != 0) return false;
    for (size_t i = 0; i < text.size(); i += 2) {
        long v;
        if (!Number(text.substr(i, 2), 16, &v)) return false;
        out->push_back(static_cast<uint8_t>(v));
    }
    return true;
}

bool ApplyField(const std::string& key, const std::string& value, Fault* f) {
    long v = 0;
    if (key == "bytes") return HexBytes(value, &f->bytes);
    // Only code is hexadecimal: code=51 stores 0x51, which is 81, while at=51 stores 51.
    if (!Number(value, key == "code" ? 16 : 10, &v)) return false;
    if (key == "at")
        f->at = static_cast<int>(v);
    else if (key == "code")
        f->code = static_cast<uint8_t>(v);
    else if (key == "keep")
        f->keep = static_cast<int>(v);
    else if (key == "pos")
        f->position = static_cast<int>(v);
    else if (key == "ms")
        f->delayMs = static_cast<int>(v);
    else
        return false;
    return true;
}

}  // namespace

std::string KindList() {
    std::string list;
    for (const KindName& k : kKinds) list += (list.empty() ? "" : " ") + std::string(k.name);
    return list;
}

std::string StageList() {
    std::string list;
    for (auto& [name, stage] : kStages) list += (list.empty() ? "" : " ") + std::string(name);
    return list;
}

bool ParseFault(const std::string& text, Fault* fault, std::string* why) {
    std::string ignored;
    // Gives the messages somewhere to go when the caller passed no why.
    std::string& problem = why ? *why : ignored;
    Fault f;
    std::istringstream parts(text);
    std::string head, field;
    // For error@erase,at=3,code=51 the head is error@erase, with the @ at index 5; the loop
    // further down then gets at=3 and code=51. Fields not given keep the defaults of Fault.
    std::getline(parts, head, ',');
    size_t at = head.find('@');
    if (at == std::string::npos) {
        problem = "not KIND@STAGE; kinds: " + KindList() + "; stages: " + StageList();
        return false;
    }
    bool kindFound = false, stageFound = false;
    for (const KindName& k : kKinds)
        if (head.substr(0, at) == k.name) f.kind = k.kind, kindFound = true;
    for (auto& [name, stage] : kStages)
        if (head.substr(at + 1) == name) f.stage = stage, stageFound = true;
    if (!kindFound) {
        problem = "unknown kind '" + head.substr(0, at) + "'; kinds: " + KindList();
        return false;
    }
    if (!stageFound) {
        problem = "unknown stage '" + head.substr(at + 1) + "'; stages: " + StageList();
        return false;
    }
    // A comma at the very end yields no further field and passes; an empty field between two
    // commas has no = and is refused.
    while (std::getline(parts, field, ',')) {
        size_t eq = field.find('=');
        if (eq == std::string::npos || !ApplyField(field.substr(0, eq), field.substr(eq + 1), &f)) {
            problem =
                "bad field '" + field + "'; fields: at=N code=HEX keep=N pos=N ms=N bytes=HEX";
            return false;
        }
    }
    *fault = f;
    return true;
}

bool ParseDevices(const std::string& text, std::vector<SimDevice>* devices) {
    std::vector<SimDevice> parsed;
    std::istringstream items(text);
    std::string item;
    while (std::getline(items, item, ';')) {
        size_t colon = item.find(':');
        // Codes have exactly four characters; an item without a colon fails here as well, since
        // npos is not 4. Further colons belong to the name.
        if (colon != 4) return false;
        parsed.push_back({item.substr(0, 4), item.substr(5)});
    }
    *devices = parsed;
    return true;
}

bool ParseBlocks(const std::string& text, std::vector<SimBlock>* blocks) {
    std::vector<SimBlock> parsed;
    std::istringstream items(text);
    std::string item;
    while (std::getline(items, item, ',')) {
        size_t dash = item.find('-');
        long first, last;
        // The comparisons see two parsed numbers, as || stops at the first failure. 1000-1FFF
        // gives a block from 0x1000 to 0x1FFF.
        if (dash == std::string::npos || !Number(item.substr(0, dash), 16, &first) ||
            !Number(item.substr(dash + 1), 16, &last) || first < 0 || last < first)
            return false;
        parsed.push_back({static_cast<uint32_t>(first), static_cast<uint32_t>(last)});
    }
    // For empty text the loop never runs, so only this test refuses it.
    if (parsed.empty() || parsed.size() > 255) return false;
    *blocks = parsed;
    return true;
}

std::string FaultHelp() {
    std::string help = "Fault kinds (KIND in --fault):\n";
    for (const KindName& k : kKinds) {
        std::string name = k.name;
        help += "  " + name + std::string(12 - name.size(), ' ') + k.meaning + "\n";
    }
    return help + "\nFault stages (STAGE in --fault):\n  " + StageList() + "\n";
}

std::string FormatDevices(const std::vector<SimDevice>& devices) {
    std::string text;
    for (const SimDevice& d : devices) text += (text.empty() ? "" : ";") + d.code + ":" + d.name;
    return text;
}

std::string FormatBlocks(const std::vector<SimBlock>& blocks) {
    std::string text;
    // The longest item, a comma and two 8-digit addresses with a dash, takes 18 characters and the
    // terminating zero.
    char item[32];
    for (const SimBlock& b : blocks) {
        std::snprintf(item, sizeof item, "%s%X-%X", text.empty() ? "" : ",", b.first, b.last);
        text += item;
    }
    return text;
}
