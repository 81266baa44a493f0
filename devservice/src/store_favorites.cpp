/*
 * Keeps each favourite as one JSON record and copies out of it the few fields that SQL filters on.
 * Adding stamps the record with an id and a time, then writes the JSON and those copies in a
 * single insert, so the two agree from the start. Listing hands back the JSON alone; the copies
 * serve the WHERE clauses and are not returned. Each query is bound to a user id, which keeps one
 * user's records out of another's reads and deletes.
 */
#include "store_favorites.hpp"

#include <algorithm>
#include <cctype>

#include "ids.hpp"

namespace velnor::ds {

namespace {
const std::vector<Migration> kSteps = {
    {1, R"SQL(
CREATE TABLE kept_favorites(
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  type TEXT NOT NULL,
  target_type TEXT NOT NULL DEFAULT '',
  target_id TEXT NOT NULL DEFAULT '',
  search_text TEXT NOT NULL DEFAULT '',
  record_json TEXT NOT NULL,
  created_at INTEGER NOT NULL);
CREATE INDEX kept_favorites_user ON kept_favorites(user_id, created_at);
CREATE INDEX kept_favorites_target ON kept_favorites(user_id, target_type, target_id);
)SQL"},
};

// Applied to both the stored search text and the keyword, which is what makes the match
// case-insensitive; changing one side alone would break it. The unsigned char parameter matters,
// since std::tolower is undefined for negative values such as the bytes of UTF-8 text held in a
// signed char.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// A missing key, a value of another type or a j that is no object all give an empty string, so
// incomplete records can still be stored.
std::string str(const json& j, const char* key) {
    return j.is_object() && j.contains(key) && j[key].is_string() ? j[key].get<std::string>() : std::string();
}

// What a keyword is looked for in: the content's text and summary, the author's names.
std::string search_text_of(const json& record) {
    const json content = record.value("content", json::object());
    const json author = record.value("author", json::object());
    // The newlines keep a keyword from matching across two fields: text "ab" and summary "cd" are
    // not found by "bc".
    return lower(str(content, "text") + "\n" + str(content, "summary") + "\n" + str(content, "title") + "\n" +
                 str(author, "name") + "\n" + str(author, "nickname"));
}
}  // namespace

FavoriteStore::FavoriteStore(Db& db, const Clock& clock) : db_(db), clock_(clock) {
    migrate(db_, "kept_favorites", kSteps);
}

json FavoriteStore::add(const std::string& user_id, json record) {
    // Both stamps go in before dump(), so the stored JSON carries them, and they replace any id or
    // createdAt the caller sent.
    record["id"] = new_id(clock_.seconds());
    record["createdAt"] = clock_.millis();
    db_.prepare(
           "INSERT INTO kept_favorites(id, user_id, type, target_type, target_id, search_text, record_json, created_at) "
           "VALUES(?, ?, ?, ?, ?, ?, ?, ?)")
        .bind(1, record["id"].get<std::string>())
        .bind(2, user_id)
        .bind(3, str(record, "type"))
        .bind(4, str(record, "targetType"))
        .bind(5, str(record, "targetId"))
        .bind(6, search_text_of(record))
        .bind(7, record.dump())
        .bind(8, record["createdAt"].get<int64_t>())
        .run();
    return record;
}

std::pair<std::vector<json>, bool> FavoriteStore::list(const std::string& user_id, const FavoriteQuery& q) {
    // instr() rather than LIKE: a keyword's % and _ are plain characters.
    auto st = db_.prepare(
        "SELECT record_json FROM kept_favorites WHERE user_id = ? AND (? = '' OR type = ?) "
        "AND (? = '' OR instr(search_text, ?) > 0) ORDER BY created_at DESC, rowid DESC LIMIT ? OFFSET ?");
    std::string keyword = lower(q.keyword);
    st.bind(1, user_id).bind(2, q.type).bind(3, q.type).bind(4, keyword).bind(5, keyword);
    // Asks for one row beyond the page to learn whether more follow. With limit 20, page 2 runs
    // LIMIT 21 OFFSET 20; a 21st row sets `more` and is dropped again.
    st.bind(6, q.limit + 1).bind(7, (q.page - 1) * q.limit);
    std::vector<json> out;
    while (st.step()) out.push_back(json::parse(st.text(0), nullptr, false));
    bool more = static_cast<int64_t>(out.size()) > q.limit;
    if (more) out.pop_back();
    return {std::move(out), more};
}

bool FavoriteStore::remove(const std::string& user_id, const std::string& id) {
    db_.prepare("DELETE FROM kept_favorites WHERE id = ? AND user_id = ?").bind(1, id).bind(2, user_id).run();
    // Counts the rows of the delete just run, so no other statement may come between the two.
    return db_.changes() > 0;
}

int64_t FavoriteStore::remove_by_target(const std::string& user_id, const std::string& target_type,
                                        const std::string& target_id) {
    db_.prepare("DELETE FROM kept_favorites WHERE user_id = ? AND target_type = ? AND target_id = ?")
        .bind(1, user_id)
        .bind(2, target_type)
        .bind(3, target_id)
        .run();
    return db_.changes();
}

bool FavoriteStore::has_target(const std::string& user_id, const std::string& target_type,
                               const std::string& target_id) {
    auto st = db_.prepare("SELECT 1 FROM kept_favorites WHERE user_id = ? AND target_type = ? AND target_id = ? LIMIT 1");
    st.bind(1, user_id).bind(2, target_type).bind(3, target_id);
    return st.step();
}

}  // namespace velnor::ds
