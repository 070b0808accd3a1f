/*
 * Builds the JSON line that records one printer's run, and writes or finds such lines in the
 * record. RecordLine merges what was known when the run began with what the PortRun reports at its
 * end; RecordWithoutStation feeds it from a facts text and appends the result. LastLineOf compares
 * end times as plain text, which gives time order because UtcTimestamp writes its fields at fixed
 * widths, in UTC and largest unit first.
 */
#include "station_record.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>

#include "exit_codes.h"
#include "record_file.h"

namespace {

JsonObject OrNull(const std::string& text) {
    return text.empty() ? JsonObject() : JsonObject(text);
}

// Whether the printer's flash changed: after a success it was written; a run that ended
// without its outcome cannot tell.
JsonObject FlashChanged(const PortRun& run) {
    if (run.Succeeded()) return true;
    return run.Field("flashChanged");
}

}  // namespace

// `facts` must be a JSON object, as value() throws on other types. A missing recordId or start
// becomes null.
JsonObject RecordLine(const JsonObject& facts, const PortRun& run, const RecordEnd& end) {
    bool ok = run.Succeeded();
    JsonObject line = {{"recordId", facts.value("recordId", JsonObject())},
                       {"start", facts.value("start", JsonObject())},
                       {"end", UtcTimestamp(end.at)}};
    // A fact that shares its name with a field assigned below is overwritten there, so the run's
    // own account wins.
    for (auto& [key, value] : facts.items())
        if (key != "start" && key != "recordId") line[key] = value;
    line["bitRate"] = run.Field("bitRate");
    line["outcome"] = run.Outcome();
    line["exitStatus"] = run.HasOutcome() ? run.Field("exitStatus") : JsonObject(kExitRunFailed);
    line["error"] = OrNull(run.Error());
    // On failure, `unplugged` outranks the run's own code. On success the code is null even if the
    // bridge went away.
    line["errorCode"] =
        ok ? JsonObject() : JsonObject(end.unplugged ? "unplugged" : run.ErrorCode());
    line["failedStep"] = ok ? JsonObject() : OrNull(run.FailedStep());
    line["failedDetail"] = ok ? JsonObject() : OrNull(run.FailedDetail());
    line["flashChanged"] = FlashChanged(run);
    line["advice"] = OrNull(run.Text("advice"));
    // What the run left the printer with; null when it ended without saying (killed).
    line["verdict"] = ok ? JsonObject() : OrNull(run.Text("verdict"));
    line["verdictText"] = ok ? JsonObject() : OrNull(run.Text("verdictText"));
    line["portDiagnosis"] = OrNull(run.Text("portDiagnosis"));
    line["unplugged"] = end.unplugged;
    // Cut, not rounded, to milliseconds: 12.3457 becomes 12345 and then 12.345.
    line["durationSeconds"] =
        static_cast<double>(static_cast<long long>(end.durationSeconds * 1000)) / 1000;
    line["log"] = OrNull(run.Log());
    line["logIncomplete"] = run.LogIncomplete();
    line["stationLost"] = end.stationLost;
    return line;
}

bool RecordWithoutStation(const std::string& record, const std::string& facts, const PortRun& run,
                          double durationSeconds, std::string* why) {
    // With exceptions off, a broken facts text yields a discarded value instead of a throw. It is
    // replaced by an empty object, so the run still gets its line, with recordId and start null.
    JsonObject known = JsonObject::parse(facts, nullptr, false);
    if (!known.is_object()) known = JsonObject::object();
    RecordEnd end{std::chrono::system_clock::now(), durationSeconds, false, true};
    return AppendToRecord(record, JsonLine(RecordLine(known, run, end)), why);
}

JsonObject LastLineOf(const std::string& record, const std::string& port,
                      const std::string& since) {
    constexpr std::streamoff kTail = 4 << 20;  // a day's lines of one port are near the end
    std::ifstream file(record, std::ios::binary | std::ios::ate);
    std::streamoff size = file ? static_cast<std::streamoff>(file.tellg()) : 0;
    // Reading may begin in the middle of a line. That fragment does not parse as an object and is
    // passed over below.
    file.seekg(std::max<std::streamoff>(0, size - kTail));
    JsonObject found = JsonObject::object();
    for (std::string text; std::getline(file, text);) {
        JsonObject line = JsonObject::parse(text, nullptr, false);
        // Later matches replace earlier ones, so the match nearest the file's end is returned.
        if (line.is_object() && line.value("port", "") == port && line.value("end", "") >= since)
            found = line;
    }
    return found;
}

std::string NewRecordId() {
    std::random_device random;
    std::uniform_int_distribution<int> byte(0, 255);
    uint8_t bytes[16];
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(byte(random));
    // The masks keep the random low bits: 0xA7 becomes 0x47 here, and 0xFF becomes 0xBF in byte 8.
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0f) | 0x40);  // version 4: random
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3f) | 0x80);  // the RFC 4122 variant
    // 32 hex digits, 4 hyphens and the terminating zero.
    char text[37];
    std::snprintf(text, sizeof text,
                  "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", bytes[0],
                  bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8],
                  bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}

std::string UtcTimestamp(std::chrono::system_clock::time_point at) {
    // Milliseconds since the epoch are split in two: 1500 gives second 1 and the suffix ".500Z".
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
    struct tm utc = UtcCalendarTime(static_cast<time_t>(ms / 1000));
    char text[40];
    size_t n = strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    std::snprintf(text + n, sizeof text - n, ".%03dZ", static_cast<int>(ms % 1000));
    return text;
}
