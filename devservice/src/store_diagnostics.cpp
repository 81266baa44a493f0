/*
 * Keeps uploaded debug reports in an SQLite table, trims it to the newest kMaxKept rows after each
 * insert, and reads back the most recent one.
 */
#include "store_diagnostics.hpp"

#include <vector>

namespace velnor::ds {

namespace {
const std::vector<Migration> kSteps = {
    {1, R"SQL(
CREATE TABLE debug_reports(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  received_at INTEGER NOT NULL,
  body TEXT NOT NULL);
)SQL"},
};
}  // namespace

DebugReportStore::DebugReportStore(Db& db, const Clock& clock) : db_(db), clock_(clock) {
    migrate(db_, "diagnostics", kSteps);
}

DebugReport DebugReportStore::add(const std::string& body) {
    DebugReport r;
    r.received_at = clock_.millis();
    r.body = body;
    db_.prepare("INSERT INTO debug_reports(received_at, body) VALUES(?, ?)")
        .bind(1, r.received_at)
        .bind(2, body)
        .run();
    auto id = db_.prepare("SELECT last_insert_rowid()");
    id.step();
    r.id = id.integer(0);
    // AUTOINCREMENT ids rise and are not reused, so an id cut-off works as a count: id 501 deletes
    // ids up to 1 and leaves 2 to 501, while ids up to 500 delete nothing.
    db_.prepare("DELETE FROM debug_reports WHERE id <= ?").bind(1, r.id - kMaxKept).run();
    return r;
}

std::optional<DebugReport> DebugReportStore::last() {
    auto st =
        db_.prepare("SELECT id, received_at, body FROM debug_reports ORDER BY id DESC LIMIT 1");
    if (!st.step()) return std::nullopt;
    return DebugReport{st.integer(0), st.integer(1), st.text(2)};
}

}  // namespace velnor::ds
