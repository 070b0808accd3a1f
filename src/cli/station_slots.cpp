/*
 * Turns a slots file into a map from USB location to slot name, stopping at the first fault.
 * ReadSlotsFile loads the whole file and hands it to ParseSlots, which passes the lines that hold
 * an entry to LineFault. Locations and names seen so far travel along in Seen, so a repeat of
 * either is refused with the line of its first use.
 */
#include "station_slots.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

constexpr size_t kLongestName = 40;  // a slot's name fits in a live line beside its port

std::string Trimmed(const std::string& text) {
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The bytes are read as unsigned, so those of UTF-8 letters (0x80 and up) are not negative and do
// not count as below 0x20.
bool HasControlCharacter(const std::string& text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

// The fault of one line, "" when it is sound; `line` has no line end.
struct Seen {
    std::map<std::string, int> locations, names;  // the line each was named on
};

std::string AlreadyOn(const std::string& what, int line) {
    return "\"" + what + "\" is named already on line " + std::to_string(line);
}

// Splits at the single '=': "1-1.2 = slot 3" gives "1-1.2" and "slot 3" after trimming. The
// outputs may be filled even when a fault is returned, so they count only after "".
std::string LineFault(const std::string& line, const Seen& seen, std::string* location,
                      std::string* name) {
    size_t equals = line.find('=');
    if (equals == std::string::npos || line.find('=', equals + 1) != std::string::npos)
        return "expected LOCATION = NAME, as \"1-1.2 = slot 3\"";
    *location = Trimmed(line.substr(0, equals));
    *name = Trimmed(line.substr(equals + 1));
    if (location->empty()) return "no USB location before '='";
    if (location->find_first_of(" \t") != std::string::npos)
        return "a USB location has no spaces: \"" + *location + "\"";
    if (name->empty()) return "no slot name after '='";
    if (HasControlCharacter(*location) || HasControlCharacter(*name))
        return "a control character in the line";
    // A name of exactly 40 passes.
    if (name->size() > kLongestName)
        return "the slot name is longer than " + std::to_string(kLongestName) + " characters";
    if (auto other = seen.locations.find(*location); other != seen.locations.end())
        return AlreadyOn(*location, other->second);
    if (auto other = seen.names.find(*name); other != seen.names.end())
        return AlreadyOn(*name, other->second);
    return "";
}

}  // namespace

// `slots` is replaced only on success; after a fault the caller's map is as it was.
bool ParseSlots(const std::string& text, const std::string& fileName, SlotNames* slots,
                std::string* error) {
    SlotNames found;
    Seen seen;
    std::istringstream in(text);
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        // Blank and comment lines are counted too, so the number in an error matches what an
        // editor shows.
        ++number;
        // Trimmed leaves a CR in place, and LineFault would then refuse it as a control character.
        if (!line.empty() && line.back() == '\r') line.pop_back();  // written on Windows
        std::string trimmed = Trimmed(line);
        if (trimmed.empty() || trimmed[0] == '#') continue;
        std::string location, name;
        std::string fault = LineFault(trimmed, seen, &location, &name);
        if (!fault.empty()) {
            *error = fileName + ":" + std::to_string(number) + ": " + fault;
            return false;
        }
        found[location] = name;
        seen.locations[location] = seen.names[name] = number;
    }
    // A file of nothing but comments and blank lines is a fault, not an empty map.
    if (found.empty()) {
        *error = fileName + ": names no USB location";
        return false;
    }
    *slots = std::move(found);
    return true;
}

bool ReadSlotsFile(const std::string& path, SlotNames* slots, std::string* error) {
    std::error_code code;
    std::ifstream file(path, std::ios::binary);
    // The error_code overload reports trouble without throwing, and the type check turns away
    // directories.
    if (!std::filesystem::is_regular_file(path, code) || !file) {
        *error = path + ": cannot be read as a slots file (" +
                 (code ? code.message() : std::string("not a readable file")) + ")";
        return false;
    }
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return ParseSlots(text, path, slots, error);
}
