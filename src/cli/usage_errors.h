// Usage errors said as a person needs them: what was not understood, and the nearest
// command or option when one is close.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

// The name among `names` that `typed` most likely meant; "" when none is close.
std::string NearestName(const std::string& typed, const std::vector<std::string>& names);

// "unknown command ..." or "unknown option ..." for the first name in `args` (the
// arguments after the program's name) that `app` does not know; "" when all are known.
std::string ExplainUnknownName(CLI::App& app, const std::vector<std::string>& args);

// A parse error of the command-line parser said in words, without its type notation.
std::string PlainParseError(CLI::App& app, const std::string& parserText);

// A validator for a whole number in decimal digits from `min` to `max`, leading zeros
// allowed: read in decimal, never as octal or hexadecimal.
CLI::Validator WholeNumber(long long min, long long max);
