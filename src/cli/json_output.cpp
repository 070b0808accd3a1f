#include "json_output.h"

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "stop_requests.h"

namespace {

// The lines stdout has not taken yet, and the one thread that writes them.
struct Writer {
    std::mutex lock;
    std::condition_variable changed;
    std::string waiting;
    bool writing = false;
    bool readerGone = false;  // a write failed: nobody reads any more
};

bool queueing = false;

// Never destroyed: the writer thread waits on it until the process ends.
Writer& TheWriter() {
    static Writer* writer = new Writer;
    return *writer;
}

void WriteWhatWaits() {
    Writer& w = TheWriter();
    for (;;) {
        std::unique_lock<std::mutex> hold(w.lock);
        w.changed.wait(hold, [&] { return !w.waiting.empty(); });
        std::string lines;
        lines.swap(w.waiting);
        w.writing = true;
        hold.unlock();
        bool written = std::fwrite(lines.data(), 1, lines.size(), stdout) == lines.size() &&
                       std::fflush(stdout) == 0;
        hold.lock();
        w.writing = false;
        if (!written) {
            w.readerGone = true;
            w.waiting.clear();
        }
        w.changed.notify_all();
    }
}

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
    Writer& w = TheWriter();
    std::lock_guard<std::mutex> hold(w.lock);
    if (w.readerGone) return;
    w.waiting += JsonLine(object) + "\n";
    w.changed.notify_all();
}

void KeepOutputFromWaiting() {
    if (queueing) return;
    std::fflush(stdout);
    queueing = true;
    // The writer never takes a stop request: they stay with the thread that runs.
    HoldStopRequests();
    std::thread(WriteWhatWaits).detach();
    ReleaseStopRequests();
}

void FlushOutput() {
    if (!queueing) {
        std::fflush(stdout);
        return;
    }
    Writer& w = TheWriter();
    std::unique_lock<std::mutex> hold(w.lock);
    w.changed.wait(hold, [&] { return w.waiting.empty() && !w.writing; });
}
