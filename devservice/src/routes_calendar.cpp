// Calendar events: the owner creates, reads, changes and deletes their own (another's answers
// 404, as if absent); every change is pushed to the owner's sockets as `calendar.event.*`; a
// reminder becomes a "calendar.reminder" inbox item at its time.
#include "routes.hpp"
#include "realtime.hpp"
#include "store_calendar.hpp"
#include "store_inbox.hpp"
#include "validation.hpp"
#include "zone_time.hpp"

namespace velnor::ds {

namespace {

// Given to the create and replace routes only, the two that take an event body; the reads and the
// delete are registered without it.
constexpr size_t kMaxEventBytes = 256 * 1024;
// Seven days in minutes, 10080, and itself still an accepted offset.
constexpr int64_t kMaxReminderMinutes = 7 * 24 * 60;
const char* kNotFound = "日程不存在";

// An absent field comes out as "", so callers can't tell it from one sent empty.
std::string text_or_empty(const json& b, const char* key, size_t max_chars) {
    return bounded_text(b, key, max_chars).value_or("");
}

// An absent or null key counts as an empty list. That test has to come first, because indexing a
// const json by a missing key is undefined.
json list_of_objects(const json& b, const char* key, size_t max_items) {
    if (!b.contains(key) || b[key].is_null()) return json::array();
    if (!b[key].is_array()) throw ApiError{400, std::string(key) + " 必须是数组", "INVALID_FIELD_TYPE"};
    // The limit is on the raw length, before the loop silently drops entries that aren't objects,
    // so those still count towards it.
    if (b[key].size() > max_items) throw ApiError{413, std::string(key) + " 过多", "PAYLOAD_TOO_LARGE"};
    json out = json::array();
    for (const auto& item : b[key]) {
        if (item.is_object()) out.push_back(item);
    }
    return out;
}

// The event as stored, from a whole record (a create's body, or the kept event with a PUT's
// fields laid over it). Refuses a missing or long title and times that do not parse or run
// backwards.
json checked_event(const json& b) {
    // The raw bound of 400 is looser than the 200 checked after trimming, so a 200-character title
    // padded with 50 spaces on each side still passes.
    std::string title = trim(text_or_empty(b, "title", 400));
    if (title.empty()) throw ApiError{400, "请输入标题", "TITLE_REQUIRED"};
    if (utf8_length(title) > 200) throw ApiError{400, "标题最多 200 个字符", "TITLE_TOO_LONG"};
    auto start = parse_instant(text_or_empty(b, "startAt", 64));
    auto end = parse_instant(text_or_empty(b, "endAt", 64));
    if (!start || !end) throw ApiError{400, "请选择开始和结束时间", "INVALID_TIME"};
    if (*end < *start) throw ApiError{400, "结束时间必须晚于开始时间", "END_BEFORE_START"};
    // Built key by key, so any other field in the body, an id included, is dropped and never
    // reaches the store through here. Both times are written back by iso_millis, so stored events
    // share one format whatever form the client sent.
    json e = {{"title", title},
              {"description", text_or_empty(b, "description", 10'000)},
              {"startAt", iso_millis(*start)},
              {"endAt", iso_millis(*end)},
              {"timezone", text_or_empty(b, "timezone", 64)},
              {"labelId", text_or_empty(b, "labelId", 64)},
              {"color", text_or_empty(b, "color", 32)},
              {"location", text_or_empty(b, "location", 500)},
              {"meetingLink", text_or_empty(b, "meetingLink", 2048)},
              {"anchorMessageId", text_or_empty(b, "anchorMessageId", 64)},
              {"attachments", list_of_objects(b, "attachments", 50)},
              {"attendees", list_of_objects(b, "attendees", 500)}};
    // Unlike the other text fields, a missing or empty conversation is kept as null, not "". A PUT
    // brings that null back through here from the kept event.
    auto conversation = bounded_text(b, "conversationId", 64);
    e["conversationId"] = conversation && !conversation->empty() ? json(*conversation) : json(nullptr);
    e["reminderEnabled"] = bool_field(b, "reminderEnabled", false);
    // The offset is checked and kept even when reminderEnabled is false. Absent or null means 0;
    // 10080 passes, 10081 and -1 are refused, and so is 5.0, since a JSON float is not an integer
    // here.
    int64_t offset = 0;
    if (b.contains("reminderOffsetMinutes") && !b["reminderOffsetMinutes"].is_null()) {
        if (!b["reminderOffsetMinutes"].is_number_integer()) {
            throw ApiError{400, "reminderOffsetMinutes 必须是整数", "INVALID_FIELD_TYPE"};
        }
        offset = b["reminderOffsetMinutes"].get<int64_t>();
        if (offset < 0 || offset > kMaxReminderMinutes) throw ApiError{400, "提醒时间无效", "INVALID_REMINDER"};
    }
    e["reminderOffsetMinutes"] = offset;
    return e;
}

void push(Realtime& rt, const std::string& owner, const std::string& type, json data) {
    rt.push(owner, rt.frame(type, std::move(data)));
}

}  // namespace

// The inbox item is created before the push, so the frame carries the item as stored, not the
// draft. The value() defaults turn a missing event key into "" instead of an exception.
size_t give_calendar_reminders(CalendarStore& calendar, InboxStore& inbox, Realtime& realtime) {
    auto due = calendar.take_due_reminders();
    for (const auto& d : due) {
        NewInboxItem n;
        n.type = "calendar.reminder";
        n.bucket = "calendar";
        n.title = d.event.value("title", std::string());
        n.body = "日程即将开始";
        n.subtitle = d.event.value("startAt", std::string());
        n.payload = {{"metadata",
                      {{"eventId", d.event.value("id", std::string())},
                       {"startAt", d.event.value("startAt", std::string())},
                       {"endAt", d.event.value("endAt", std::string())}}}};
        json item = inbox.to_json(inbox.create(d.owner_id, n));
        realtime.push(d.owner_id, realtime.frame("inbox_notification_created", {{"notification", item}}));
    }
    // Counts the reminders taken, not the sockets reached.
    return due.size();
}

// The handlers keep references to these stores and to the realtime hub, so all of them must
// outlive the routes.
void add_calendar_routes(Routes r, CalendarStore& calendar, InboxStore& inbox, Realtime& realtime) {
    r.api.add("GET", "/api/v1/calendar/events", Access::Authenticated, [&calendar](Request& req) {
        CalendarRange range;
        auto start = parse_instant(req.query_value("start"));
        auto end = parse_instant(req.query_value("end"));
        if (!start || !end) throw ApiError{400, "请提供有效的 start 和 end", "INVALID_RANGE"};
        range.start_ms = *start;
        range.end_ms = *end;
        range.page = req.query_int("page", 1, 1, 1'000'000);
        range.limit = req.query_int("limit", 100, 1, 500);
        auto [events, total] = calendar.in_range(req.caller->user_id, range);
        // With 250 events and a limit of 100, page 2 gives 200 < 250, so there is more; page 3
        // gives 300 and ends the list.
        bool more = range.page * range.limit < total;
        return ok(json{{"events", events}, {"page", range.page}, {"limit", range.limit}, {"total", total}, {"hasMore", more}},
                  "获取成功");
    });

    r.api.add("GET", "/api/v1/calendar/events/:id", Access::Authenticated, [&calendar](Request& req) {
        auto e = calendar.find(req.caller->user_id, req.params["id"]);
        if (!e) throw ApiError{404, kNotFound, "NOT_FOUND"};
        return ok(*e, "获取成功");
    });

    r.api.add(
        "POST", "/api/v1/calendar/events", Access::Authenticated,
        [&calendar, &realtime](Request& req) {
            json b = req.json_body();
            if (!b.is_object()) throw ApiError{400, "请求体必须是对象", "INVALID_BODY"};
            // The push and the reply both carry the event the store returned, not the request
            // body.
            json e = calendar.create(req.caller->user_id, checked_event(b));
            push(realtime, req.caller->user_id, "calendar.event.created", {{"event", e}});
            return ok(e, "日程已创建");
        },
        kMaxEventBytes);

    r.api.add(
        "PUT", "/api/v1/calendar/events/:id", Access::Authenticated,
        [&calendar, &realtime](Request& req) {
            json b = req.json_body();
            // Needed before the merge: items() on an array yields its indexes as keys, which would
            // be laid over the event as fields.
            if (!b.is_object()) throw ApiError{400, "请求体必须是对象", "INVALID_BODY"};
            auto kept = calendar.find(req.caller->user_id, req.params["id"]);
            if (!kept) throw ApiError{404, kNotFound, "NOT_FOUND"};
            // The merge is shallow: a sent attendees list replaces the old one whole, and fields
            // left out keep their values. Checking the merged record tests a lone endAt against
            // the kept start: for an event from 10:00 to 11:00, moving only endAt to 09:00 is
            // refused.
            json merged = *kept;
            for (const auto& [k, v] : b.items()) merged[k] = v;
            auto e = calendar.replace(req.caller->user_id, req.params["id"], checked_event(merged));
            // The store can still answer with nothing after the find above, and that gets the same
            // 404.
            if (!e) throw ApiError{404, kNotFound, "NOT_FOUND"};
            push(realtime, req.caller->user_id, "calendar.event.updated", {{"event", *e}});
            return ok(*e, "日程已更新");
        },
        kMaxEventBytes);

    r.api.add("DELETE", "/api/v1/calendar/events/:id", Access::Authenticated, [&calendar, &realtime](Request& req) {
        // Read before removal, because the push below needs the stored id once the event is gone.
        // A failed find skips the remove.
        auto kept = calendar.find(req.caller->user_id, req.params["id"]);
        if (!kept || !calendar.remove(req.caller->user_id, req.params["id"])) throw ApiError{404, kNotFound, "NOT_FOUND"};
        push(realtime, req.caller->user_id, "calendar.event.deleted", {{"eventId", (*kept)["id"]}});
        return ok(nullptr, "日程已删除");
    });

    // Routes added below this line exist only when hooks are on, so ordinary ones belong above it.
    if (!r.hooks) return;

    // Gives every reminder whose time has come, as the minute check does; answers how many.
    r.hooks->add("POST", "/__test/calendar/reminders/run", Access::Public, [&calendar, &inbox, &realtime](Request&) {
        return ok(json{{"sent", give_calendar_reminders(calendar, inbox, realtime)}});
    });
}

}  // namespace velnor::ds
