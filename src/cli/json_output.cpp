#include "json_output.h"

#include <cstdio>

#include "terminal.h"

namespace {

bool queueing = false;
std::string waiting;  // lines stdout has not taken yet

}  // namespace

JsonObject OutcomeObject(const std::string& outcome, int exitStatus, const std::string& error) {
    return {{"outcome", outcome},
            {"exitStatus", exitStatus},
            {"error", error.empty() ? JsonObject() : JsonObject(error)}};
}

std::string JsonLine(const JsonObject& object) {
    return object.dump(-1, ' ', false, JsonObject::error_handler_t::replace);
}

void WriteJsonLine(const JsonObject& object) {
    if (!queueing) {
        std::puts(JsonLine(object).c_str());
        std::fflush(stdout);
        return;
    }
    waiting += JsonLine(object) + "\n";
    WriteWaitingOutput();
}

void KeepOutputFromWaiting() {
    std::fflush(stdout);
    queueing = queueing || MakeStdoutNonBlocking();
}

bool OutputWaiting() {
    return !waiting.empty();
}

void WriteWaitingOutput() {
    long n = WriteStdoutSome(waiting.data(), waiting.size());
    if (n < 0) waiting.clear();  // nobody reads any more
    if (n > 0) waiting.erase(0, static_cast<size_t>(n));
}

void FlushOutput() {
    while (OutputWaiting()) {
        WaitStdoutWritable();
        WriteWaitingOutput();
    }
    std::fflush(stdout);
}
