// The database link through libpq's non-blocking calls: the connection is made with
// PQconnectStart/PQconnectPoll, every query sent with PQsendQuery* and its answer read
// with PQconsumeInput as the socket becomes readable.
#include <libpq-fe.h>

#include <cstdlib>
#include <cstring>

#include "record_database.h"

namespace {

// Made in one transaction under a lock, so that two stations starting at once on an
// empty database do not both try; a role that may only write finds the tables there. The
// layout's version is looked at first: a later station's table is left as it is.
constexpr const char* kSetUp = R"(BEGIN;
SELECT pg_advisory_xact_lock(hashtext('station_records'));
DO $$BEGIN
  IF to_regclass('station_records_version') IS NULL THEN
    CREATE TABLE station_records_version (version integer NOT NULL);
    INSERT INTO station_records_version (version) VALUES (1);
  END IF;
  IF to_regclass('station_records') IS NULL AND
     (SELECT max(version) FROM station_records_version) <= 1 THEN
    CREATE TABLE station_records (
      record_id uuid PRIMARY KEY,
      station_id text NOT NULL,
      received_at timestamptz NOT NULL DEFAULT now(),
      record jsonb NOT NULL);
    CREATE INDEX station_records_station ON station_records (station_id, received_at);
  END IF;
END$$;
COMMIT;
SELECT max(version) FROM station_records_version;)";

// A line sent again after a lost answer is already there: it is not stored twice.
constexpr const char* kInsert =
    "INSERT INTO station_records (record_id, station_id, record) "
    "VALUES ($1::uuid, $2, $3::jsonb) ON CONFLICT (record_id) DO NOTHING";

// libpq's messages span lines ("…failed: …\n\tIs the server running…"): one line of
// text, its lines parted by "; ".
std::string OneLine(const char* message) {
    std::string text, pending;
    for (const char* c = message ? message : ""; *c; ++c) {
        if (*c == '\n' || *c == '\r') {
            if (!text.empty()) pending = "; ";
        } else if (*c == '\t' || *c == ' ') {
            if (pending.empty() && !text.empty()) pending = " ";
        } else {
            text += pending + *c;
            pending.clear();
        }
    }
    return text;
}

// Data the table can never take (a record id that is no UUID, a text jsonb refuses).
bool IsDataError(const PGresult* result) {
    const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
    return state && std::strncmp(state, "22", 2) == 0;
}

}  // namespace

struct RecordDatabase::Link {
    enum class Phase { kClosed, kConnecting, kSettingUp, kIdle, kSending };
    std::string conninfo;
    PGconn* connection = nullptr;
    Phase phase = Phase::kClosed;
    PostgresPollingStatusType connectWants = PGRES_POLLING_WRITING;
    std::string failure;  // the connection's, while an answer is read
    std::string refusal;  // the line's, which the table will never take
    int version = 0;      // the table's layout, once looked at
};

bool RecordDatabase::Usable(const std::string& conninfo, std::string* why) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &error);
    // libpq's reason may quote a piece of the text, which may hold a secret.
    PQfreemem(error);
    if (!options) {
        *why =
            "--database: not a connection string (\"host=… dbname=…\", "
            "\"service=…\") or URI (\"postgresql://host/dbname\") that libpq can read";
        return false;
    }
    bool password = false;
    for (PQconninfoOption* o = options; o->keyword; ++o)
        if (std::strcmp(o->keyword, "password") == 0 && o->val && *o->val) password = true;
    PQconninfoFree(options);
    if (password) {
        *why =
            "--database must not hold a password: the command line is seen by every user "
            "of this PC and lands in logs; put it in ~/.pgpass (or PGPASSFILE) or a "
            "service file";
        return false;
    }
    return true;
}

namespace {

std::string LaterLayout(int version) {
    return "the table station_records was made by a later version of the station (its layout " +
           std::to_string(version) + ", this station's " + std::to_string(kRecordTableVersion) +
           "): update the loader on this station";
}

// The one value of a query's one row; "" when there is none.
bool QueryValue(PGconn* connection, const char* sql, std::string* value, std::string* why) {
    PGresult* result = PQexec(connection, sql);
    bool ok = PQresultStatus(result) == PGRES_TUPLES_OK;
    if (!ok) *why = OneLine(PQresultErrorMessage(result));
    if (ok && PQntuples(result) == 1) *value = PQgetvalue(result, 0, 0);
    PQclear(result);
    return ok;
}

}  // namespace

bool RecordDatabase::ReadAllLines(const std::string& conninfo, std::vector<std::string>* lines,
                                  std::string* why) {
    // The connection text's own connect_timeout, when it has one, wins: it comes after.
    const char* keywords[] = {"connect_timeout", "dbname", nullptr};
    const char* values[] = {"10", conninfo.c_str(), nullptr};
    PGconn* connection = PQconnectdbParams(keywords, values, 1);
    std::string version;
    bool ok = PQstatus(connection) == CONNECTION_OK;
    if (!ok) *why = OneLine(PQerrorMessage(connection));
    if (ok)
        ok = QueryValue(connection, "SELECT max(version) FROM station_records_version", &version,
                        why);
    if (ok && std::atoi(version.c_str()) > kRecordTableVersion) {
        *why = LaterLayout(std::atoi(version.c_str()));
        ok = false;
    }
    PGresult* result = ok ? PQexec(connection,
                                   "SELECT record::text FROM station_records "
                                   "ORDER BY record->>'start', record_id")
                          : nullptr;
    if (ok && PQresultStatus(result) != PGRES_TUPLES_OK) {
        *why = OneLine(PQresultErrorMessage(result));
        ok = false;
    }
    for (int row = 0; ok && row < PQntuples(result); ++row)
        lines->push_back(PQgetvalue(result, row, 0));
    PQclear(result);
    PQfinish(connection);
    return ok;
}

RecordDatabase::RecordDatabase(std::string conninfo) : m(std::make_unique<Link>()) {
    m->conninfo = std::move(conninfo);
}

RecordDatabase::~RecordDatabase() {
    Close();
}

void RecordDatabase::Connect() {
    Close();
    m->connection = PQconnectStart(m->conninfo.c_str());
    m->phase = Link::Phase::kConnecting;
    m->connectWants = PGRES_POLLING_WRITING;  // as libpq asks for the first call
}

void RecordDatabase::Close() {
    if (m->connection) PQfinish(m->connection);
    m->connection = nullptr;
    m->phase = Link::Phase::kClosed;
}

bool RecordDatabase::Connected() const {
    return m->phase == Link::Phase::kIdle || m->phase == Link::Phase::kSending;
}

bool RecordDatabase::Busy() const {
    return m->phase == Link::Phase::kConnecting || m->phase == Link::Phase::kSettingUp ||
           m->phase == Link::Phase::kSending;
}

void RecordDatabase::Send(const std::string& recordId, const std::string& stationId,
                          const std::string& line) {
    const char* values[3] = {recordId.c_str(), stationId.c_str(), line.c_str()};
    m->failure.clear();
    m->refusal.clear();
    m->phase = Link::Phase::kSending;
    if (!PQsendQueryParams(m->connection, kInsert, 3, nullptr, values, nullptr, nullptr, 0))
        m->failure = OneLine(PQerrorMessage(m->connection));
}

intptr_t RecordDatabase::Socket() const {
    return m->connection ? PQsocket(m->connection) : -1;
}

bool RecordDatabase::WantsToWrite() const {
    if (m->phase == Link::Phase::kConnecting) return m->connectWants == PGRES_POLLING_WRITING;
    return m->connection && PQisnonblocking(m->connection) && PQflush(m->connection) == 1;
}

RecordDatabase::Result RecordDatabase::Pump(bool socketReady) {
    if (m->phase == Link::Phase::kClosed) return {};
    // An idle connection's socket is readable when the server ends it (a restart).
    if (m->phase == Link::Phase::kIdle && (!socketReady || PQconsumeInput(m->connection)))
        return {};
    if (!m->connection || PQstatus(m->connection) == CONNECTION_BAD ||
        m->phase == Link::Phase::kIdle) {
        Result lost{Happened::kLost,
                    m->connection ? OneLine(PQerrorMessage(m->connection)) : "out of memory"};
        Close();
        return lost;
    }
    if (m->phase == Link::Phase::kConnecting) {
        if (!socketReady) return {};
        m->connectWants = PQconnectPoll(m->connection);
        if (m->connectWants == PGRES_POLLING_FAILED) return Pump(false);
        if (m->connectWants != PGRES_POLLING_OK) return {};
        PQsetnonblocking(m->connection, 1);
        m->failure.clear();
        m->version = 0;
        m->phase = Link::Phase::kSettingUp;
        if (!PQsendQuery(m->connection, kSetUp))
            m->failure = OneLine(PQerrorMessage(m->connection));
    }
    if (m->failure.empty() && (PQflush(m->connection) < 0 || !PQconsumeInput(m->connection)))
        m->failure = OneLine(PQerrorMessage(m->connection));
    while (m->failure.empty() && !PQisBusy(m->connection)) {
        PGresult* result = PQgetResult(m->connection);
        if (!result) return Answered();
        ExecStatusType status = PQresultStatus(result);
        if (status == PGRES_TUPLES_OK && PQntuples(result) == 1 && !PQgetisnull(result, 0, 0))
            m->version = std::atoi(PQgetvalue(result, 0, 0));
        if (status == PGRES_FATAL_ERROR) {
            std::string why = OneLine(PQresultErrorMessage(result));
            if (m->phase == Link::Phase::kSending && IsDataError(result))
                m->refusal = why;
            else
                m->failure = why;
        }
        PQclear(result);
    }
    if (m->failure.empty()) return {};
    Result lost{Happened::kLost, m->failure};
    Close();
    return lost;
}

// The whole answer is in: what it means.
RecordDatabase::Result RecordDatabase::Answered() {
    if (m->phase == Link::Phase::kSending) {
        m->phase = Link::Phase::kIdle;
        if (m->refusal.empty()) return {Happened::kStored, ""};
        return {Happened::kLineRefused, m->refusal};
    }
    if (m->version > kRecordTableVersion) {
        Result refused{Happened::kTableRefused, LaterLayout(m->version)};
        Close();
        return refused;
    }
    m->phase = Link::Phase::kIdle;
    return {Happened::kReady, ""};
}
