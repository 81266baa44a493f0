// Thin RAII wrapper over SQLite: every statement is prepared and its values bound, never spliced.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace velnor::ds {

struct DbError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Statement {
  public:
    Statement(sqlite3* db, std::string_view sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement(Statement&& other) noexcept;

    Statement& bind(int index, std::string_view value);
    Statement& bind(int index, const char* value) { return bind(index, std::string_view(value)); }
    Statement& bind(int index, const std::string& value) {
        return bind(index, std::string_view(value));
    }
    Statement& bind(int index, int64_t value);
    Statement& bind(int index, int value) { return bind(index, static_cast<int64_t>(value)); }
    Statement& bind(int index, bool value) {
        return bind(index, static_cast<int64_t>(value ? 1 : 0));
    }
    Statement& bind_null(int index);
    Statement& bind(int index, const std::optional<std::string>& value) {
        return value ? bind(index, *value) : bind_null(index);
    }

    // Steps once; true when a row is available.
    bool step();
    // Runs to completion (for writes).
    void run();

    std::string text(int col) const;
    int64_t integer(int col) const;
    bool is_null(int col) const;

  private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

class Db {
  public:
    explicit Db(const std::filesystem::path& file);
    ~Db();
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    Statement prepare(std::string_view sql) { return Statement(db_, sql); }
    // For fixed schema text only (no outside values).
    void exec_script(const char* sql);
    int64_t last_insert_id() const { return sqlite3_last_insert_rowid(db_); }
    int changes() const { return sqlite3_changes(db_); }
    bool table_exists(std::string_view name);

  private:
    sqlite3* db_ = nullptr;
};

// Writes that belong together: rolled back unless committed.
class Transaction {
  public:
    explicit Transaction(Db& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

  private:
    Db& db_;
    bool open_ = true;
};

// One step of an area's schema. The script is fixed text; `convert` rewrites existing rows.
struct Migration {
    int version;
    const char* script = nullptr;
    std::function<void(Db&)> convert = {};
};

// Brings one area's tables to the newest of `steps` (ascending versions), each step in its own
// transaction, and records the version reached. A failing step is rolled back and reported, so
// the folder stays at the last complete step; a folder newer than `steps` is refused untouched.
void migrate(Db& db, std::string_view area, const std::vector<Migration>& steps);

}  // namespace velnor::ds
