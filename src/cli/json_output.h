// The JSON every veldrane-flash command prints with --json: one object per line, the last
// one with `outcome`, `exitStatus` and `error` (null when there is none).
#pragma once

#include <nlohmann/json.hpp>
#include <string>

using JsonObject = nlohmann::ordered_json;

// The last object's three keys; the command adds its own after them.
JsonObject OutcomeObject(const std::string& outcome, int exitStatus, const std::string& error);

// `object` on one line of stdout, flushed. Texts from outside are arbitrary bytes: one
// that is not UTF-8 never aborts the output.
void WriteJsonLine(const JsonObject& object);
