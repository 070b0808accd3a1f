#include "json_output.h"

#include <cstdio>

JsonObject OutcomeObject(const std::string& outcome, int exitStatus, const std::string& error) {
    return {{"outcome", outcome},
            {"exitStatus", exitStatus},
            {"error", error.empty() ? JsonObject() : JsonObject(error)}};
}

void WriteJsonLine(const JsonObject& object) {
    std::puts(object.dump(-1, ' ', false, JsonObject::error_handler_t::replace).c_str());
    std::fflush(stdout);
}
