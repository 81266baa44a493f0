/*
 * Stores each calendar event twice over in one row: the whole JSON record, which is what callers
 * get back, and a few columns derived from it for range queries and reminders. `create` and
 * `replace` both go through `write`, which derives those columns anew, so they stay in step with
 * the record. Reads, replacements and removals match on owner as well as id, so another user's
 * event looks like a missing one. `take_due_reminders` works across all owners and uses up what it
 * returns.
 */
#include "store_calendar.hpp"

#include "ids.hpp"
#include "store_inbox.hpp"
#include "zone_time.hpp"

namespace velnor::ds {

namespace {
const std::vector<Migration> kSteps = {
    {1, R"SQL(
CREATE TABLE calendar_events(
  id TEXT PRIMARY KEY,
  owner_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  start_ms INTEGER NOT NULL,
  end_ms INTEGER NOT NULL,
  remind_at_ms INTEGER,
  reminded INTEGER NOT NULL DEFAULT 0,
  record_json TEXT NOT NULL);
CREATE INDEX calendar_events_owner ON calendar_events(owner_id, start_ms);
CREATE INDEX calendar_events_remind ON calendar_events(reminded, remind_at_ms);
)SQL"},
};

// A missing key or a text that does not parse counts as 0, the epoch, and raises no error.
int64_t instant(const json& e, const char* key) {
    return parse_instant(e.value(key, std::string())).value_or(0);
}

// A start of 10:00 with an offset of 15 gives 9:45; without an offset the reminder falls on the
// start itself. No value means a NULL column, which `take_due_reminders` passes over.
std::optional<int64_t> remind_at(const json& e) {
    if (!e.value("reminderEnabled", false)) return std::nullopt;
    return instant(e, "startAt") - e.value("reminderOffsetMinutes", int64_t{0}) * 60'000;
}
}  // namespace

CalendarStore::CalendarStore(Db& db, const Clock& clock) : db_(db), clock_(clock) {
    migrate(db_, "calendar", kSteps);
}

// Both statements take their parameters in the same order, with owner and id last, so one run of
// binds serves either; a new column has to go into both at the same place. Every write sets
// `reminded` back to 0, so an edited event can remind again, even when its times did not change.
void CalendarStore::write(const std::string& owner_id, const json& e, bool insert) {
    auto at = remind_at(e);
    auto st = db_.prepare(insert ? "INSERT INTO calendar_events(start_ms, end_ms, remind_at_ms, reminded, record_json, "
                                   "owner_id, id) VALUES(?, ?, ?, 0, ?, ?, ?)"
                                 : "UPDATE calendar_events SET start_ms = ?, end_ms = ?, remind_at_ms = ?, reminded = 0, "
                                   "record_json = ? WHERE owner_id = ? AND id = ?");
    st.bind(1, instant(e, "startAt")).bind(2, instant(e, "endAt"));
    if (at) st.bind(3, *at);
    else st.bind_null(3);
    st.bind(4, e.dump()).bind(5, owner_id).bind(6, e["id"].get<std::string>()).run();
}

json CalendarStore::create(const std::string& owner_id, json event) {
    std::string now = iso_millis(clock_.millis());
    // These four fields are set by the store and overwrite anything the caller put there.
    event["id"] = new_id(clock_.seconds());
    event["ownerId"] = owner_id;
    event["createdAt"] = now;
    event["updatedAt"] = now;
    write(owner_id, event, true);
    return event;
}

std::optional<json> CalendarStore::find(const std::string& owner_id, const std::string& id) {
    auto st = db_.prepare("SELECT record_json FROM calendar_events WHERE owner_id = ? AND id = ?");
    st.bind(1, owner_id).bind(2, id_or_empty(id));
    if (!st.step()) return std::nullopt;
    // Parsing without exceptions: a record that is not valid JSON comes back as a discarded value,
    // not as a throw.
    return json::parse(st.text(0), nullptr, false);
}

std::optional<json> CalendarStore::replace(const std::string& owner_id, const std::string& id, json event) {
    auto kept = find(owner_id, id);
    if (!kept) return std::nullopt;
    // Identity and creation time come from the stored record, so the new content cannot change
    // them.
    event["id"] = (*kept)["id"];
    event["ownerId"] = owner_id;
    event["createdAt"] = kept->value("createdAt", std::string());
    // Two edits within one millisecond still order: the later never reads as older.
    int64_t now = std::max(clock_.millis(), instant(*kept, "updatedAt") + 1);
    event["updatedAt"] = iso_millis(now);
    write(owner_id, event, false);
    return event;
}

bool CalendarStore::remove(const std::string& owner_id, const std::string& id) {
    db_.prepare("DELETE FROM calendar_events WHERE owner_id = ? AND id = ?").bind(1, owner_id).bind(2, id_or_empty(id)).run();
    // Counts the rows of the DELETE just run, so no other statement may come between. False means
    // there was no such event for this owner.
    return db_.changes() > 0;
}

std::pair<std::vector<json>, int64_t> CalendarStore::in_range(const std::string& owner_id, const CalendarRange& r) {
    // An event overlaps the range when it starts before its end and ends after its start; an
    // event without length counts at its start.
    const char* where = "WHERE owner_id = ? AND start_ms < ? AND (end_ms > ? OR (end_ms <= start_ms AND start_ms >= ?))";
    // The count and the page share one condition and the same first four binds, so the total fits
    // the rows. For a range of 100 to 200, an event from 50 to 100 is out, one at 100 without
    // length is in, and one at 200 is out.
    auto count = db_.prepare(std::string("SELECT COUNT(*) FROM calendar_events ") + where);
    count.bind(1, owner_id).bind(2, r.end_ms).bind(3, r.start_ms).bind(4, r.start_ms);
    int64_t total = count.step() ? count.integer(0) : 0;
    auto st = db_.prepare(std::string("SELECT record_json FROM calendar_events ") + where +
                          " ORDER BY start_ms, id LIMIT ? OFFSET ?");
    st.bind(1, owner_id).bind(2, r.end_ms).bind(3, r.start_ms).bind(4, r.start_ms);
    // Pages start at 1: page 3 with a limit of 20 skips 40 rows. The id in the ordering keeps
    // events with the same start from changing places between pages.
    st.bind(5, r.limit).bind(6, (r.page - 1) * r.limit);
    std::vector<json> out;
    while (st.step()) out.push_back(json::parse(st.text(0), nullptr, false));
    return {std::move(out), total};
}

std::vector<DueReminder> CalendarStore::take_due_reminders() {
    int64_t now = clock_.millis();
    auto st = db_.prepare(
        "SELECT owner_id, id, end_ms, record_json FROM calendar_events WHERE reminded = 0 AND remind_at_ms IS NOT NULL "
        "AND remind_at_ms <= ? ORDER BY remind_at_ms");
    st.bind(1, now);
    std::vector<DueReminder> due;
    std::vector<std::string> ids;
    // Every row found is marked, but only events still to end are returned. An event from 10:00 to
    // 11:00 with a 9:45 reminder is handed out at 9:50, but if the first call comes at 11:00 it is
    // only marked.
    while (st.step()) {
        ids.push_back(st.text(1));
        if (st.integer(2) > now) due.push_back({st.text(0), json::parse(st.text(3), nullptr, false)});
    }
    // Marked once the scan is finished, so the rows being read do not change under the query. The
    // marks are set before the caller sees the list, so a reminder lost afterwards is not returned
    // again unless the event is rewritten.
    for (const auto& id : ids) db_.prepare("UPDATE calendar_events SET reminded = 1 WHERE id = ?").bind(1, id).run();
    return due;
}

}  // namespace velnor::ds
