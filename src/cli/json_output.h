// The JSON every veldrane-flash command prints with --json: one object per line, the last
// one with `outcome`, `exitStatus` and `error` (null when there is none).
#pragma once

#include <nlohmann/json.hpp>
#include <string>

using JsonObject = nlohmann::ordered_json;

// The last object's three keys; the command adds its own after them.
JsonObject OutcomeObject(const std::string& outcome, int exitStatus, const std::string& error);

// `object` on one line of stdout. Texts from outside are arbitrary bytes: one that is not
// UTF-8 never aborts the output.
void WriteJsonLine(const JsonObject& object);
std::string JsonLine(const JsonObject& object);  // the same text, without its line end

// From here on a slow reader of stdout (a full pipe) never holds the caller: lines wait in
// memory for a thread of their own that writes them. A run must reach its next frame,
// where a stop request is honoured, whatever the reader does.
void KeepOutputFromWaiting();
void FlushOutput();  // waits until stdout has taken every line (or nobody reads any more)
