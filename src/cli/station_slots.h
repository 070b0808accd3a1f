// The fixture's numbered sockets: a slots file names USB locations, one a line
// ("1-1.2 = slot 3"), so that the station's lines and its record say which socket a
// printer is in. Blank lines and lines starting with '#' say nothing.
#pragma once

#include <map>
#include <string>

using SlotNames = std::map<std::string, std::string>;  // the name by USB location

// Reads the slots file `text` strictly; false with the first fault in `error`, as
// "slots.conf:3: ..." (`fileName` and the line's number).
bool ParseSlots(const std::string& text, const std::string& fileName, SlotNames* slots,
                std::string* error);

// ParseSlots of the file at `path`; a file that cannot be read is a fault too.
bool ReadSlotsFile(const std::string& path, SlotNames* slots, std::string* error);
