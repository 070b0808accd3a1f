#include "record_sender.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "json_output.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A new connection is tried soon after a failure, then less often, never rarer than this:
// a restarted server is found within seconds.
constexpr milliseconds kFirstRetry{500};
constexpr milliseconds kLongestRetry{5000};
// A table made by a later station does not change soon.
constexpr milliseconds kTableRetry{60000};
// A connection or an answer that takes longer is given up and tried again.
constexpr milliseconds kAnswerLimit{15000};
// The lines read from the record at a time: a long backlog is not held in memory whole.
constexpr size_t kQueueLimit = 1000;
// Where the line before the confirmed position is looked for.
constexpr uint64_t kLongestLine = 1 << 20;

int MsUntil(Clock::time_point at) {
    auto left = std::chrono::duration_cast<milliseconds>(at - Clock::now()).count();
    return static_cast<int>(std::max<long long>(0, left) + 1);
}

uint64_t FileSize(const std::string& path) {
    std::error_code error;
    uintmax_t size = std::filesystem::file_size(path, error);
    return error ? 0 : static_cast<uint64_t>(size);
}

std::string Plural(size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

RecordSender::RecordSender(const std::string& conninfo, const std::string& record)
    : m_database(conninfo), m_record(record), m_backoff(kFirstRetry) {
    LoadPosition();
}

void RecordSender::Pump(bool socketReady) {
    ReadNewLines();
    if (m_database.Busy() && Clock::now() - m_busySince > kAnswerLimit) {
        Down("no answer within " + std::to_string(kAnswerLimit.count() / 1000) + " s", m_backoff);
        return;
    }
    OnResult(m_database.Pump(socketReady));
    // A quick server answers within the call that sends: go on until the link waits.
    while (!m_database.Busy()) {
        if (m_queue.empty()) ReadNewLines();
        if (m_database.Connected() && !m_queue.empty()) {
            const Line& next = m_queue.front();
            m_database.Send(next.recordId, next.stationId, next.text);
        } else if (!m_database.Connected() && Clock::now() >= m_retryAt) {
            m_database.Connect();
        } else {
            return;
        }
        m_busySince = Clock::now();
        OnResult(m_database.Pump(false));
    }
}

void RecordSender::OnResult(const RecordDatabase::Result& result) {
    using Happened = RecordDatabase::Happened;
    switch (result.what) {
        case Happened::kNothing:
            return;
            // Back only once a line is stored: a server that lets the station in and then
        // refuses every line (no right to the table) is still away.
        case Happened::kReady:
            if (m_queue.empty()) Up();
            return;
        case Happened::kStored:
            Up();
            return Confirm();
        case Happened::kLineRefused:
            Notice("lineRefused", "the database refused the line " + m_queue.front().recordId +
                                      " of the record: " + result.why +
                                      "; it stays in the record only");
            return Confirm();
        case Happened::kLost:
            Down(result.why, m_backoff);
            m_backoff = std::min(m_backoff * 2, kLongestRetry);
            return;
        case Happened::kTableRefused:
            return Down(result.why, kTableRetry);
    }
}

void RecordSender::Up() {
    m_backoff = kFirstRetry;
    if (m_down)
        Notice("databaseUp", "the database takes lines again; " +
                                 Plural(m_queue.size(), "line goes", "lines go") + " now");
    m_down = false;
    m_downEvent.clear();
}

void RecordSender::Confirm() {
    const Line& line = m_queue.front();
    m_longestWait =
        std::max<std::chrono::duration<double>>(m_longestWait, Clock::now() - line.seen);
    ++m_sent;
    SavePosition(line.endOffset, line.recordId);
    m_queue.pop_front();
}

// Said once when the outage begins, with its first reason: the tries after it fail in
// other words (the lost connection, then the refused ones) and are the same outage. A
// table refused is another thing to mend, and is said too.
void RecordSender::Down(const std::string& why, milliseconds retryAfter) {
    m_database.Close();
    m_retryAt = Clock::now() + retryAfter;
    std::string event = retryAfter == kTableRetry ? "databaseRefused" : "databaseDown";
    if (m_down && event == m_downEvent) return;
    m_down = true;
    m_downEvent = event;
    Notice(event, "the database takes no lines: " + why +
                      "; the station goes on, the lines wait in the record and are sent when "
                      "it does");
}

void RecordSender::ReadNewLines() {
    if (!m_file.is_open()) m_file.open(m_record, std::ios::binary);
    if (!m_file.is_open()) return;
    m_file.clear();
    m_file.seekg(0, std::ios::end);
    uint64_t size = m_sizeSeen = static_cast<uint64_t>(std::max<std::streamoff>(0, m_file.tellg()));
    if (size < m_readOffset) m_readOffset = 0;  // a new file in the record's place
    if (m_queue.size() >= kQueueLimit) return;
    m_file.seekg(static_cast<std::streamoff>(m_readOffset));
    std::string text;
    // Only whole lines: one being written has no line end yet.
    while (m_queue.size() < kQueueLimit && std::getline(m_file, text) && !m_file.eof()) {
        m_readOffset += text.size() + 1;
        JsonObject line = JsonObject::parse(text, nullptr, false);
        if (!line.is_object() || !line.value("recordId", JsonObject()).is_string()) continue;
        m_queue.push_back({line["recordId"], line.value("stationId", std::string()), text,
                           m_readOffset, Clock::now()});
    }
    // The moved file is read to its end (the station writes there no more): the new file
    // at the record's name is read from its start.
    if (m_reopened && m_queue.size() < kQueueLimit) {
        m_file.close();
        m_reopened = false;
        m_readOffset = m_sizeSeen = 0;
    }
}

bool RecordSender::AllSent() const {
    return m_queue.empty() && !m_reopened && m_sizeSeen <= m_readOffset &&
           FileSize(m_record) <= m_readOffset;
}

int RecordSender::WakeAfterMs() const {
    if (m_database.Busy()) return MsUntil(m_busySince + kAnswerLimit);
    if (!m_database.Connected()) return MsUntil(m_retryAt);
    return -1;
}

SocketWait RecordSender::Socket() const {
    return {m_database.Socket(), m_database.WantsToWrite(), false};
}

std::vector<DatabaseNotice> RecordSender::TakeNotices() {
    return std::move(m_notices);
}

void RecordSender::Notice(const std::string& event, const std::string& text) {
    m_notices.push_back({event, text});
}

// "OFFSET RECORDID": the record's bytes up to the end of the last confirmed line, and that
// line's id. A position that does not fit the record (a lost or stale file, a new record)
// starts from its beginning: the database keeps a line once whatever is sent again.
void RecordSender::LoadPosition() {
    std::ifstream position(m_record + ".sent");
    uint64_t offset = 0;
    std::string recordId;
    if (!(position >> offset >> recordId) || offset == 0 || offset > FileSize(m_record)) return;
    uint64_t from = offset > kLongestLine ? offset - kLongestLine : 0;
    std::ifstream file(m_record, std::ios::binary);
    file.seekg(static_cast<std::streamoff>(from));
    std::string before(offset - from, '\0');
    if (!file.read(before.data(), static_cast<std::streamsize>(before.size())) ||
        before.back() != '\n')
        return;
    before.pop_back();
    JsonObject line = JsonObject::parse(before.substr(before.rfind('\n') + 1), nullptr, false);
    if (line.is_object() && line.value("recordId", "") == recordId) m_readOffset = offset;
}

void RecordSender::SavePosition(uint64_t offset, const std::string& recordId) {
    std::string path = m_record + ".sent", fresh = path + ".new";
    std::error_code error;
    std::filesystem::remove(fresh, error);
    std::ofstream(fresh, std::ios::trunc) << offset << ' ' << recordId << '\n';
    std::filesystem::rename(fresh, path, error);  // replaces the name, never writes through a link
}
