// No PostgreSQL client library is built for Windows here: the station refuses --database.
#include "record_database.h"

// Empty, but it must be defined ahead of the constructor and destructor: the unique_ptr needs a
// complete type to create and delete it.
struct RecordDatabase::Link {};

bool RecordDatabase::Usable(const std::string&, std::string* why) {
    *why = "--database is not available on Windows (no PostgreSQL client in this build): the "
           "station keeps its local record, and report reads it with --record";
    return false;
}

// Leaves the caller's lines untouched.
bool RecordDatabase::ReadAllLines(const std::string&, std::vector<std::string>*, std::string* why) {
    *why = "--database is not available on Windows; use --record";
    return false;
}

// The connection text is dropped, as no call here would use it.
RecordDatabase::RecordDatabase(std::string) : m(std::make_unique<Link>()) {}
RecordDatabase::~RecordDatabase() = default;
void RecordDatabase::Connect() {}
void RecordDatabase::Close() {}
bool RecordDatabase::Connected() const {
    return false;
}
bool RecordDatabase::Busy() const {
    return false;
}
void RecordDatabase::Send(const std::string&, const std::string&, const std::string&) {}
RecordDatabase::Result RecordDatabase::Pump(bool) {
    // A default Result is kNothing, so a caller never sees a connection become ready or get lost.
    return {};
}
intptr_t RecordDatabase::Socket() const {
    return -1;
}
bool RecordDatabase::WantsToWrite() const {
    return false;
}
