/*
 * Turns SQLite's C handles into owning objects and its error codes into DbError. Db holds the
 * connection, Statement one prepared query, and Transaction a write that rolls back unless
 * committed; migrate() uses all three to raise an area's schema step by step. Statements must be
 * gone before their Db, since SQLite refuses to close a connection that still has unfinalized
 * ones.
 */
#include "db.hpp"

namespace velnor::ds {

Statement::Statement(sqlite3* db, std::string_view sql) : db_(db) {
    // The length is passed along, so the view needs no terminating zero. On failure SQLite sets
    // the handle to null, so throwing here leaks nothing.
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) !=
        SQLITE_OK) {
        throw DbError(std::string("prepare failed: ") + sqlite3_errmsg(db));
    }
}

Statement::~Statement() {
    if (stmt_) sqlite3_finalize(stmt_);
}

Statement::Statement(Statement&& other) noexcept : db_(other.db_), stmt_(other.stmt_) {
    // Keeps the moved-from object from finalizing the same handle a second time.
    other.stmt_ = nullptr;
}

Statement& Statement::bind(int index, std::string_view value) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so a temporary may be bound. Parameters count
    // from 1, result columns from 0.
    sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    return *this;
}

Statement& Statement::bind(int index, int64_t value) {
    sqlite3_bind_int64(stmt_, index, value);
    return *this;
}

Statement& Statement::bind_null(int index) {
    sqlite3_bind_null(stmt_, index);
    return *this;
}

bool Statement::step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw DbError(std::string("step failed: ") + sqlite3_errmsg(db_));
}

void Statement::run() {
    while (step()) {
    }
}

std::string Statement::text(int col) const {
    const unsigned char* p = sqlite3_column_text(stmt_, col);
    // NULL and an empty string look alike to the caller; is_null() tells them apart.
    if (!p) return {};
    return std::string(reinterpret_cast<const char*>(p),
                       static_cast<size_t>(sqlite3_column_bytes(stmt_, col)));
}

int64_t Statement::integer(int col) const { return sqlite3_column_int64(stmt_, col); }

bool Statement::is_null(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }

Db::Db(const std::filesystem::path& file) {
    if (sqlite3_open(file.string().c_str(), &db_) != SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails, and the message has to be
        // read before that handle is closed.
        std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
        if (db_) sqlite3_close(db_);
        db_ = nullptr;
        throw DbError("cannot open database: " + msg);
    }
    // Waits up to 5 seconds for another connection's lock before a statement fails as busy.
    sqlite3_busy_timeout(db_, 5000);
    // In WAL mode NORMAL syncs at checkpoints, not at every commit: a crash of this process loses
    // nothing, and no request waits for the disk (every stored upload part was one such wait).
    exec_script("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;");
}

Db::~Db() {
    if (db_) sqlite3_close(db_);
}

void Db::exec_script(const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        std::string msg = err ? err : "unknown";
        sqlite3_free(err);
        throw DbError("exec failed: " + msg);
    }
}

bool Db::table_exists(std::string_view name) {
    auto st = prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
    st.bind(1, name);
    return st.step();
}

// IMMEDIATE takes the write lock at the start, so a conflict shows here and not halfway through
// the writes. Transactions do not nest: a second BEGIN on the same connection fails.
Transaction::Transaction(Db& db) : db_(db) { db_.exec_script("BEGIN IMMEDIATE"); }

Transaction::~Transaction() {
    if (!open_) return;
    // An exception leaving a destructor would end the process, so a failed rollback is swallowed.
    try {
        db_.exec_script("ROLLBACK");
    } catch (const DbError&) {
    }
}

void Transaction::commit() {
    db_.exec_script("COMMIT");
    // Reached only when COMMIT succeeded; if it throws, the destructor still rolls back.
    open_ = false;
}

void migrate(Db& db, std::string_view area, const std::vector<Migration>& steps) {
    db.exec_script(
        "CREATE TABLE IF NOT EXISTS schema_versions(area TEXT PRIMARY KEY, version INTEGER NOT "
        "NULL)");
    // An area without a row counts as version 0, so all its steps run.
    int current = 0;
    {
        auto st = db.prepare("SELECT version FROM schema_versions WHERE area = ?");
        st.bind(1, area);
        if (st.step()) current = static_cast<int>(st.integer(0));
    }
    int newest = steps.empty() ? 0 : steps.back().version;
    if (current > newest) {
        throw DbError("the data folder was made by a newer devservice (" + std::string(area) +
                      " storage version " + std::to_string(current) + ", this build reads up to " +
                      std::to_string(newest) + "); use that build or another data folder");
    }
    for (const auto& step : steps) {
        // With version 2 recorded and steps 1, 2 and 3, only step 3 runs.
        if (step.version <= current) continue;
        try {
            Transaction tx(db);
            if (step.script) db.exec_script(step.script);
            if (step.convert) step.convert(db);
            // Written in the step's own transaction, so the tables and the recorded version change
            // together or not at all.
            db.prepare(
                  "INSERT INTO schema_versions(area, version) VALUES(?, ?) "
                  "ON CONFLICT(area) DO UPDATE SET version = excluded.version")
                .bind(1, area)
                .bind(2, step.version)
                .run();
            tx.commit();
        } catch (const std::exception& e) {
            // By now the transaction has been unwound and rolled back; earlier steps remain
            // committed.
            throw DbError("cannot bring the data folder's " + std::string(area) +
                          " storage to version " + std::to_string(step.version) + " (" + e.what() +
                          "); the folder was left as it was");
        }
        current = step.version;
    }
}

}  // namespace velnor::ds
