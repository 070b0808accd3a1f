#include "sim_options.h"

#include <cstdlib>
#include <sstream>
#include <utility>

namespace {

const std::pair<const char*, FaultKind> kKinds[] = {
    {"error", FaultKind::ErrorReply}, {"reply", FaultKind::Reply},
    {"silence", FaultKind::Silence},  {"badsum", FaultKind::BadChecksum},
    {"truncate", FaultKind::Truncated}, {"early", FaultKind::EarlyError},
    {"delay", FaultKind::Delay},      {"hangup", FaultKind::HangUp},
};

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

bool Number(const std::string& text, int base, long* out) {
    if (text.empty()) return false;
    char* end = nullptr;
    *out = std::strtol(text.c_str(), &end, base);
    return *end == '\0';
}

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
    if (!Number(value, key == "code" ? 16 : 10, &v)) return false;
    if (key == "at") f->at = static_cast<int>(v);
    else if (key == "code") f->code = static_cast<uint8_t>(v);
    else if (key == "keep") f->keep = static_cast<int>(v);
    else if (key == "pos") f->position = static_cast<int>(v);
    else if (key == "ms") f->delayMs = static_cast<int>(v);
    else return false;
    return true;
}

}  // namespace

bool ParseFault(const std::string& text, Fault* fault) {
    Fault f;
    std::istringstream parts(text);
    std::string head, field;
    std::getline(parts, head, ',');
    size_t at = head.find('@');
    if (at == std::string::npos) return false;
    bool kindFound = false, stageFound = false;
    for (auto& [name, kind] : kKinds)
        if (head.substr(0, at) == name) f.kind = kind, kindFound = true;
    for (auto& [name, stage] : kStages)
        if (head.substr(at + 1) == name) f.stage = stage, stageFound = true;
    if (!kindFound || !stageFound) return false;
    while (std::getline(parts, field, ',')) {
        size_t eq = field.find('=');
        if (eq == std::string::npos || !ApplyField(field.substr(0, eq), field.substr(eq + 1), &f))
            return false;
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
        if (dash == std::string::npos || !Number(item.substr(0, dash), 16, &first) ||
            !Number(item.substr(dash + 1), 16, &last) || first < 0 || last < first)
            return false;
        parsed.push_back({static_cast<uint32_t>(first), static_cast<uint32_t>(last)});
    }
    if (parsed.empty() || parsed.size() > 255) return false;
    *blocks = parsed;
    return true;
}

std::string FaultHelp() {
    std::string help = "KIND@STAGE[,at=N][,code=HEX][,keep=N][,pos=N][,ms=N][,bytes=HEX]\n  kinds:";
    for (auto& [name, kind] : kKinds) help += std::string(" ") + name;
    help += "\n  stages:";
    for (auto& [name, stage] : kStages) help += std::string(" ") + name;
    return help;
}
