// Opening the run log the way the program page does.
#pragma once

#include <cstdio>
#include <string>

// Creates the file or empties it, for writing by this program alone (others may read);
// null when it cannot be created or another program writes it, with what went wrong in
// `why` ("is in use by another program", "cannot be created (…)").
std::FILE* OpenLogFile(const std::string& path, std::string* why = nullptr);
