/*
 * Keeps punches in SQLite and turns lists of them into work time per day. Rows are inserted by
 * `add` and read back through one shared column list and row reader; no statement here updates or
 * deletes a punch. `summarise_days` and `punch_json` touch no database, so they work on whatever
 * `between` or another source returns. The working day is not computed here: `date_key` arrives
 * with the punch and is stored, matched and grouped as given.
 */
#include "store_attendance.hpp"

#include <algorithm>
#include <map>

#include "ids.hpp"
#include "store_inbox.hpp"

namespace velnor::ds {

namespace {
const std::vector<Migration> kSteps = {
    {1, R"SQL(
CREATE TABLE attendance_punches(
  id TEXT PRIMARY KEY,
  enterprise_id TEXT NOT NULL,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  type TEXT NOT NULL,
  checked_at INTEGER NOT NULL,
  date_key TEXT NOT NULL);
CREATE INDEX attendance_punches_user ON attendance_punches(enterprise_id, user_id, checked_at);
)SQL"},
};

// Reads by position, so it fits only a SELECT whose columns follow the order of `kColumns`, which
// is also the field order of Punch.
Punch read(Statement& st) {
    return {st.text(0), st.text(1), st.text(2), st.text(3), st.integer(4), st.text(5)};
}
constexpr const char* kColumns = "SELECT id, enterprise_id, user_id, type, checked_at, date_key FROM attendance_punches ";
}  // namespace

AttendanceStore::AttendanceStore(Db& db, const Clock& clock) : db_(db), clock_(clock) {
    migrate(db_, "attendance", kSteps);
}

Punch AttendanceStore::add(Punch p) {
    // The id is made from the punch's own time, cut from milliseconds to seconds, not from the
    // store's clock.
    p.id = new_id(p.checked_at / 1000);
    db_.prepare("INSERT INTO attendance_punches(id, enterprise_id, user_id, type, checked_at, date_key) VALUES(?, ?, ?, ?, ?, ?)")
        .bind(1, p.id)
        .bind(2, p.enterprise_id)
        .bind(3, p.user_id)
        .bind(4, p.type)
        .bind(5, p.checked_at)
        .bind(6, p.date_key)
        .run();
    return p;
}

std::optional<Punch> AttendanceStore::latest(const std::string& enterprise_id, const std::string& user_id, const std::string& type) {
    // When two punches share a millisecond, the row inserted later counts as the latest.
    auto st = db_.prepare(std::string(kColumns) +
                          "WHERE enterprise_id = ? AND user_id = ? AND type = ? ORDER BY checked_at DESC, rowid DESC LIMIT 1");
    st.bind(1, enterprise_id).bind(2, user_id).bind(3, type);
    if (!st.step()) return std::nullopt;
    return read(st);
}

bool AttendanceStore::has_in_on(const std::string& enterprise_id, const std::string& user_id, const std::string& date_key) {
    auto st = db_.prepare("SELECT 1 FROM attendance_punches WHERE enterprise_id = ? AND user_id = ? AND date_key = ? AND type = 'in'");
    st.bind(1, enterprise_id).bind(2, user_id).bind(3, date_key);
    return st.step();
}

std::vector<Punch> AttendanceStore::between(const std::string& enterprise_id, const std::string& user_id, int64_t from, int64_t to) {
    auto st = db_.prepare(std::string(kColumns) +
                          "WHERE enterprise_id = ? AND user_id = ? AND checked_at >= ? AND checked_at < ? ORDER BY checked_at, rowid");
    st.bind(1, enterprise_id).bind(2, user_id).bind(3, from).bind(4, to);
    std::vector<Punch> out;
    while (st.step()) out.push_back(read(st));
    return out;
}

std::vector<DaySummary> summarise_days(std::vector<Punch> punches, const std::string& today) {
    // Stable, so punches with equal times keep the order they came in: an "in" given before an
    // "out" of the same millisecond still pairs with it.
    std::stable_sort(punches.begin(), punches.end(), [](const Punch& a, const Punch& b) { return a.checked_at < b.checked_at; });
    // The map yields the days in ascending key order. Its lists point into `punches`, which must
    // not be changed or resized from here on.
    std::map<std::string, std::vector<const Punch*>> by_day;
    for (const auto& p : punches) by_day[p.date_key].push_back(&p);
    std::vector<DaySummary> out;
    for (const auto& [key, list] : by_day) {
        DaySummary d{key, 0, "normal"};
        std::optional<int64_t> open;
        int64_t ms = 0;
        for (const Punch* p : list) {
            // A repeated "in" keeps the earlier start, and an "out" with no open span is ignored:
            // in 9:00, in 9:30, out 12:00, out 12:10 gives 180 minutes.
            if (p->type == "in" && !open) open = p->checked_at;
            else if (p->type == "out" && open && p->checked_at >= *open) {
                ms += p->checked_at - *open;
                open.reset();
            }
        }
        // Rounded down once, after summing: two spans of 90 seconds make 3 minutes, where rounding
        // each span would make 2.
        d.work_minutes = ms / 60'000;
        if (open) d.status = key == today ? "pending_checkout" : "forgot_checkout";
        out.push_back(d);
    }
    return out;
}

json punch_json(const Punch& p) {
    return json{{"id", p.id}, {"type", p.type}, {"checkedAt", iso_millis(p.checked_at)}, {"dateKey", p.date_key}};
}

}  // namespace velnor::ds
