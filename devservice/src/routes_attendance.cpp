// Attendance: the service's clock and day turn, punches by active members of the enterprise, the
// caller's records with daily summaries, and statistics. A repeat of the same punch within 60 s
// answers the first one; an "out" without an "in" on that working day is refused.
#include <set>

#include "enterprise_access.hpp"
#include "routes.hpp"
#include "store_attendance.hpp"
#include "store_enterprise.hpp"
#include "store_users.hpp"
#include "validation.hpp"
#include "zone_time.hpp"

namespace velnor::ds {

namespace {

// Registers HTTP routes that record punches and report on them, all working on one shared
// AttendanceStore for clock, day turn and rows. A request first passes member_enterprise, then
// punch, the listing or stats does the work. A punch is filed under a working-day key, computed
// from its time, the user's zone and the day turn, and the same calculation supplies "today" for
// summaries and streaks. When hooks are present, test routes feed the same punch path and can
// shift the clock and day turn that later requests read.
constexpr int64_t kRepeatMs = 60'000;
constexpr int64_t kDayMs = 86'400'000;

// The route lambdas copy this struct, but its members are references, so each copy still reaches
// the same stores, and those must outlive the routes. A const Deps also still allows changes to
// the stores, which punch and the clock hook rely on.
struct Deps {
    AttendanceStore& store;
    EnterpriseStore& enterprises;
    UserStore& users;
};

// An unknown user, or settings without a text "timezone", passes an empty string on, leaving the
// choice of zone to zone_of_settings.
std::string zone_of(UserStore& users, const std::string& user_id) {
    auto u = users.find(user_id);
    std::string setting;
    if (u && u->settings.is_object() && u->settings.contains("timezone") && u->settings["timezone"].is_string()) {
        setting = u->settings["timezone"].get<std::string>();
    }
    return zone_of_settings(setting);
}

// Shifts the instant back by the day turn before taking the local date, so the small hours belong
// to the day before. With cross_day_minutes at 240, 03:30 on 2 May becomes 23:30 on 1 May and gets
// the key of 1 May.
std::string working_day(const Deps& d, int64_t at_ms, const std::string& zone) {
    return date_key_in_zone(at_ms - d.store.cross_day_minutes * 60'000, zone);
}

// Hands the id back once membership is confirmed, so callers can wrap the field read in this call
// and go on with a checked value.
std::string member_enterprise(const Deps& d, const std::string& enterprise_id, const std::string& user_id) {
    if (enterprise_id.empty()) throw ApiError{400, "缺少 enterpriseId", "MISSING_ENTERPRISE"};
    if (!active_enterprise_member(d.enterprises, enterprise_id, user_id)) {
        throw ApiError{403, "只有圈子成员可以签到", "NOT_ENTERPRISE_MEMBER"};
    }
    return enterprise_id;
}

// Records a punch at `at_ms`; gives the reply data.
json punch(const Deps& d, const std::string& enterprise_id, const std::string& user_id, const std::string& type, int64_t at_ms) {
    if (type != "in" && type != "out") throw ApiError{400, "签到类型无效", "INVALID_TYPE"};
    // The lookup is per type, so an "out" ten seconds after an "in" is not a repeat. A gap of
    // 59,999 ms repeats the earlier punch, 60,000 ms makes a new one. The test for a negative gap
    // matters when a hook punches at a past time or moves the clock back: a later punch must not
    // answer an earlier one.
    if (auto last = d.store.latest(enterprise_id, user_id, type); last && at_ms - last->checked_at >= 0 && at_ms - last->checked_at < kRepeatMs) {
        json out = punch_json(*last);
        out["isNew"] = false;
        return out;
    }
    std::string zone = zone_of(d.users, user_id);
    std::string day = working_day(d, at_ms, zone);
    // The "in" must carry the same day key as this "out". With a day turn of 240, in at 23:00 and
    // out at 01:00 share a key and pass; with a turn of 0 they fall on different days and the
    // "out" is refused.
    if (type == "out" && !d.store.has_in_on(enterprise_id, user_id, day)) throw ApiError{400, "请先开始签到", "CHECK_IN_FIRST"};
    // The key is stored with the punch, and the reply is built from what add returns, not from
    // this local value.
    Punch p{{}, enterprise_id, user_id, type, at_ms, day};
    json out = punch_json(d.store.add(p));
    out["isNew"] = true;
    return out;
}

json summary_json(const DaySummary& s) {
    return json{{"dateKey", s.date_key}, {"workMinutes", s.work_minutes}, {"status", s.status}};
}

json stats(const Deps& d, const std::string& enterprise_id, const std::string& user_id) {
    std::string zone = zone_of(d.users, user_id);
    int64_t now = d.store.now_ms();
    std::string today = working_day(d, now, zone);
    // Starts at 0 to take in the whole history, and ends a day past now to leave room for punches
    // stamped slightly ahead of the clock.
    auto days = summarise_days(d.store.between(enterprise_id, user_id, 0, now + kDayMs), today);
    // The set sorts the keys, and the streak scan below depends on that order being date order.
    std::set<std::string> keys;
    int64_t total_minutes = 0, forgot = 0;
    // Stands as the answer when today has no summary yet.
    json today_json = {{"workMinutes", 0}, {"status", "normal"}};
    for (const auto& s : days) {
        keys.insert(s.date_key);
        total_minutes += s.work_minutes;
        forgot += s.status == "forgot_checkout";
        if (s.date_key == today) today_json = {{"workMinutes", s.work_minutes}, {"status", s.status}};
    }
    // Streaks of consecutive working days; the current one may end today or yesterday.
    int64_t max_streak = 0, run = 0;
    std::string prev;
    for (const auto& k : keys) {
        // A key that is not the day after the previous one restarts the count at 1. Keys for 1, 2
        // and 4 May give runs 1, 2, 1 and a maximum of 2.
        run = !prev.empty() && add_days(prev, 1) == k ? run + 1 : 1;
        max_streak = std::max(max_streak, run);
        prev = k;
    }
    int64_t current = 0;
    // A day without a punch so far does not end the streak, so counting starts from yesterday
    // then. If yesterday is missing too, the loop never runs and the streak is 0.
    std::string day = keys.count(today) ? today : add_days(today, -1);
    while (keys.count(day)) {
        ++current;
        day = add_days(day, -1);
    }
    return json{{"totalDays", keys.size()}, {"currentStreak", current}, {"maxStreak", max_streak},
                {"totalWorkMinutes", total_minutes}, {"forgotCheckoutDays", forgot}, {"today", today_json}};
}

}  // namespace

void add_attendance_routes(Routes r, AttendanceStore& store, EnterpriseStore& enterprises, UserStore& users) {
    Deps d{store, enterprises, users};

    r.api.add("GET", "/api/v1/attendance/time", Access::Authenticated, [d](Request&) {
        return ok(json{{"serverNowMs", d.store.now_ms()}, {"settings", {{"crossDayMinutes", d.store.cross_day_minutes}}}}, "获取成功");
    });

    r.api.add("POST", "/api/v1/attendance/check-in", Access::Authenticated, [d](Request& req) {
        json b = req.json_body();
        std::string eid = member_enterprise(d, text_field(b, "enterpriseId"), req.caller->user_id);
        json out = punch(d, eid, req.caller->user_id, text_field(b, "type"), d.store.now_ms());
        return ok(out, out["isNew"].get<bool>() ? "签到成功" : "已签到");
    });

    r.api.add("GET", "/api/v1/attendance/check-in/my", Access::Authenticated, [d](Request& req) {
        std::string eid = member_enterprise(d, req.query_value("enterpriseId"), req.caller->user_id);
        int64_t now = d.store.now_ms();
        // Without a range: the last week, enough for today's page across the day turn.
        int64_t from = now - 7 * kDayMs, to = now + kDayMs;
        std::string start = req.query_value("start"), end = req.query_value("end");
        // One bound alone is enough to enter here, so a given bound is never paired with a default
        // one. A span of exactly 400 days still passes.
        if (!start.empty() || !end.empty()) {
            auto s = parse_instant(start);
            auto e = parse_instant(end);
            if (!s || !e || *e <= *s) throw ApiError{400, "时间范围无效", "INVALID_RANGE"};
            if (*e - *s > 400 * kDayMs) throw ApiError{400, "时间范围过大", "RANGE_TOO_LARGE"};
            from = *s;
            to = *e;
        }
        auto punches = d.store.between(eid, req.caller->user_id, from, to);
        std::string today = working_day(d, now, zone_of(d.users, req.caller->user_id));
        json records = json::array(), daily = json::array();
        for (const auto& p : punches) records.push_back(punch_json(p));
        // Summaries come from the very punches listed in the records, so both parts of the reply
        // cover the same range.
        for (const auto& s : summarise_days(punches, today)) daily.push_back(summary_json(s));
        return ok(json{{"records", records}, {"daily", daily}}, "获取成功");
    });

    r.api.add("GET", "/api/v1/attendance/check-in/my/stats", Access::Authenticated, [d](Request& req) {
        std::string eid = member_enterprise(d, req.query_value("enterpriseId"), req.caller->user_id);
        return ok(stats(d, eid, req.caller->user_id), "获取成功");
    });

    if (!r.hooks) return;

    // {username, enterpriseId, type, at (ISO or milliseconds)}: a punch at that time, with the
    // route's rules (members only, repeats, out after in).
    r.hooks->add("POST", "/__test/attendance/punch", Access::Public, [d](Request& req) {
        json b = req.json_body();
        auto user = d.users.find_by_login(text_field(b, "username"));
        if (!user) throw ApiError{404, "no such user", "NOT_FOUND"};
        // An integer is turned into decimal text so that parse_instant handles both accepted
        // forms.
        std::string at_text = b.contains("at") && b["at"].is_number_integer() ? std::to_string(b["at"].get<int64_t>()) : text_field(b, "at");
        auto at = parse_instant(at_text);
        if (!at) throw ApiError{400, "at required", "INVALID_BODY"};
        // Membership is checked for the named user, since a public route has no signed-in caller
        // to go by.
        std::string eid = member_enterprise(d, text_field(b, "enterpriseId"), user->id);
        return ok(punch(d, eid, user->id, text_field(b, "type"), *at));
    });

    // {offsetMs?, crossDayMinutes?}: moves the attendance clock and the day turn.
    r.hooks->add("POST", "/__test/attendance/clock", Access::Public, [d](Request& req) {
        json b = req.json_body();
        if (b.contains("offsetMs") && b["offsetMs"].is_number_integer()) d.store.clock_offset_ms = b["offsetMs"].get<int64_t>();
        if (b.contains("crossDayMinutes") && b["crossDayMinutes"].is_number_integer()) {
            // Keeps the shift below one full day: 1500 becomes 1439, and a negative value becomes
            // 0.
            d.store.cross_day_minutes = std::clamp<int64_t>(b["crossDayMinutes"].get<int64_t>(), 0, 1439);
        }
        return ok(json{{"offsetMs", d.store.clock_offset_ms}, {"crossDayMinutes", d.store.cross_day_minutes}});
    });
}

}  // namespace velnor::ds
