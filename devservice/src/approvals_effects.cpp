// What approvals feed elsewhere: the enterprise's dashboard figures over a period, and the punch
// an approved check-in make-up adds to attendance.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

#include "approvals.hpp"
#include "crypto.hpp"
#include "store_approvals.hpp"
#include "store_attendance.hpp"
#include "store_enterprise.hpp"
#include "store_inbox.hpp"
#include "store_users.hpp"
#include "validation.hpp"
#include "zone_time.hpp"

namespace velnor::ds {

namespace {

// Categories compare trimmed, lower-cased, with "-" read as "_".
std::string category_key(const std::string& c) {
    std::string out = to_lower(trim(c));
    // With this, "Checkin-Makeup " and "checkin_makeup" are the same category.
    std::replace(out.begin(), out.end(), '-', '_');
    return out;
}

double one_decimal(double v) { return std::round(v * 10) / 10; }

// An empty whole gives 0 instead of a division by zero; 1 of 3 gives 33.3. The factor 100.0 also
// keeps the division out of integer arithmetic.
double percent(int64_t part, int64_t whole) { return whole > 0 ? one_decimal(100.0 * part / whole) : 0; }

// One bar of the trend, covering instants from `from` up to but not including `to`, so an instant
// on a border belongs to the later bar.
struct Bucket {
    std::string label;
    int64_t from = 0;
    int64_t to = 0;
};

// A day that cannot be resolved becomes 0, the epoch, instead of an error.
int64_t day_start(const std::string& key, const std::string& zone) { return local_instant(key, 0, zone).value_or(0); }

// The period's bars, oldest first: today in six four-hour bars, a week in days, thirty days in
// bars of five, a year in months. All end with the current one.
std::vector<Bucket> buckets_of(const std::string& period, const std::string& today, const std::string& zone) {
    std::vector<Bucket> out;
    if (period == "today") {
        int64_t start = day_start(today, zone);
        for (int i = 0; i < 6; ++i) {
            char label[8];
            std::snprintf(label, sizeof label, "%02d:00", i * 4);
            out.push_back({label, start + i * 4 * 3'600'000LL, start + (i + 1) * 4 * 3'600'000LL});
        }
        // The bars above are fixed four-hour steps, but a day with a clock change has 23 or 25
        // hours. Ending the last bar at the next day's start keeps the whole day covered; on a
        // 25-hour day it lasts five hours.
        out.back().to = day_start(add_days(today, 1), zone);
    } else if (period == "week") {
        for (int i = -6; i <= 0; ++i) {
            std::string day = add_days(today, i);
            out.push_back({day.substr(5), day_start(day, zone), day_start(add_days(day, 1), zone)});
        }
    } else if (period == "month") {
        // Going back 29 days gives thirty with today included, so six bars of five days end
        // exactly where tomorrow begins.
        std::string first = add_days(today, -29);
        for (int k = 0; k < 6; ++k) {
            std::string from = add_days(first, 5 * k);
            out.push_back({from.substr(5), day_start(from, zone), day_start(add_days(from, 5), zone)});
        }
    } else {
        int y = std::stoi(today.substr(0, 4)), m = std::stoi(today.substr(5, 2));
        for (int back = 11; back >= 0; --back) {
            // Months below 1 roll into the year before: from March 2024, eleven months back gives
            // -8, which becomes month 4 of 2023.
            int mm = m - back, yy = y;
            while (mm < 1) mm += 12, --yy;
            char key[16], next[16];
            std::snprintf(key, sizeof key, "%04d-%02d-01", yy, mm);
            std::snprintf(next, sizeof next, "%04d-%02d-01", mm == 12 ? yy + 1 : yy, mm == 12 ? 1 : mm + 1);
            out.push_back({std::string(key).substr(0, 7), day_start(key, zone), day_start(next, zone)});
        }
    }
    return out;
}

}  // namespace

// Loads the requests submitted in the period, filters them, and gets all figures from one pass
// over what is left. The bars follow each other without gaps, so the first start and the last end
// bound the query.
json dashboard_stats(ApprovalDeps& d, const std::string& enterprise_id, const std::string& user_id, const Request& req) {
    std::string period = req.query_value("period", "week");
    if (period != "today" && period != "week" && period != "month" && period != "year")
        throw ApiError{400, "统计周期无效", "INVALID_PERIOD"};
    std::string status = req.query_value("status");
    if (status == "all") status.clear();
    std::string category = category_key(req.query_value("category"));
    if (category == "all") category.clear();

    std::string zone = approval_zone(d.users, user_id);
    int64_t now = d.enterprises.clock().millis();
    auto buckets = buckets_of(period, date_key_in_zone(now, zone), zone);
    int64_t from = buckets.front().from, to = buckets.back().to;
    auto matches = [&](const json& r) {
        return (status.empty() || approval_text(r, "status") == status) &&
               (category.empty() || category_key(approval_text(r, "category")) == category);
    };
    std::vector<json> records;
    for (auto& r : d.store.submitted_between(enterprise_id, from, to))
        if (matches(r)) records.push_back(std::move(r));
    int64_t previous = 0;
    // Counts the stretch of equal length just before the period under the same filters, so the
    // trend compares like with like; each match adds 1.
    for (const auto& r : d.store.submitted_between(enterprise_id, from - (to - from), from)) previous += matches(r);

    int64_t total = static_cast<int64_t>(records.size()), pending = 0, urgent = 0, approved = 0, rejected = 0;
    int64_t completed = 0, on_time = 0, process_ms = 0;
    std::set<std::string> approvers;
    std::map<std::string, int64_t> categories;
    json trend = json::array();
    std::vector<int64_t> bars(buckets.size(), 0);
    for (const auto& r : records) {
        std::string s = approval_text(r, "status");
        pending += s == "pending";
        urgent += s == "pending" && r.value("urgent", false);
        approved += s == "approved";
        rejected += s == "rejected";
        if (s == "approved" || s == "rejected") {
            ++completed;
            int64_t done = approval_time(r, "completedAt");
            // A completion time earlier than the submission counts as zero, so it cannot pull the
            // average down.
            process_ms += std::max<int64_t>(0, done - approval_time(r, "submittedAt"));
            // On time: finished before the end of the due day (no due day: always).
            std::string due = approval_text(r.value("formData", json::object()), "dueDate");
            // Minute 1440 of the due day is its end, and finishing exactly then is still on time.
            // A due day that gives no instant is treated like none at all.
            auto due_end = due.empty() ? std::nullopt : local_instant(due, 24 * 60, zone);
            on_time += !due_end || done <= *due_end;
        }
        // Collected in a set over all records, so someone who decided on several requests counts
        // once.
        for (const auto& step : r["steps"])
            for (const auto& x : step["decisions"]) approvers.insert(approval_text(x, "approverId"));
        std::string c = category_key(approval_text(r, "category"));
        ++categories[c.empty() ? "other" : c];
        int64_t at = approval_time(r, "submittedAt");
        for (size_t i = 0; i < buckets.size(); ++i)
            if (at >= buckets[i].from && at < buckets[i].to) ++bars[i];
    }
    for (size_t i = 0; i < buckets.size(); ++i) trend.push_back({{"label", buckets[i].label}, {"value", bars[i]}});
    // The map delivers the names in alphabetical order and the stable sort keeps that order among
    // equal counts, so the list does not vary between calls.
    std::vector<std::pair<std::string, int64_t>> by_count(categories.begin(), categories.end());
    std::stable_sort(by_count.begin(), by_count.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    json category_stats = json::array();
    for (const auto& [name, count] : by_count) category_stats.push_back({{"name", name}, {"count", count}});

    // From 8 requests to 10 is 25.0. With none before, a percentage has no base, so any request at
    // all counts as 100.
    double trend_pct = previous > 0 ? one_decimal(100.0 * (total - previous) / previous) : (total > 0 ? 100.0 : 0.0);
    // Approval and rejection rates are shares of all requests, pending ones included, while the
    // on-time rate is a share of the completed ones. The average process time is in hours: two
    // requests that took 9 hours together give 4.5.
    return json{{"period", period},
                {"total", total},
                {"totalTrend", trend_pct},
                {"pending", pending},
                {"urgentCount", urgent},
                {"approved", approved},
                {"rejected", rejected},
                {"approvalRate", percent(approved, total)},
                {"rejectionRate", percent(rejected, total)},
                {"avgProcessTime", completed > 0 ? one_decimal(process_ms / 3'600'000.0 / completed) : 0.0},
                {"onTimeRate", percent(on_time, completed)},
                {"activeApprovers", approvers.size()},
                {"trendData", trend},
                {"categoryStats", category_stats}};
}

// Returns false without adding a punch when the request is of another kind, its day is invalid or
// the day needs no repair.
bool apply_checkin_makeup(ApprovalDeps& d, json& record) {
    if (category_key(approval_text(record, "category")) != "checkin_makeup") return false;
    // A reference, so that the stamp set at the end lands in the caller's record. A missing form
    // becomes null here and is refused by the next check.
    json& form = record["formData"];
    if (!form.is_object()) return false;
    std::string punch_type = approval_text(form, "punchType");
    if (!punch_type.empty() && punch_type != "out") return false;
    // The punch goes into the request's own enterprise, never one named only in the form.
    std::string eid = approval_text(record, "enterpriseId");
    std::string named = approval_text(form, "enterpriseId");
    if (!named.empty() && named != eid) return false;
    std::string day = approval_text(form, "dateKey");
    if (day.empty()) day = approval_text(form, "date");
    std::string user = approval_text(record["applicant"], "id");
    std::string zone = approval_zone(d.users, user);
    // The working day runs from this minute to the same minute of the next day. With 240, for
    // example, it lasts from 04:00 to 04:00.
    int64_t turn = d.attendance.cross_day_minutes;
    auto start = local_instant(day, turn, zone);
    auto end = local_instant(add_days(day, 1), turn, zone);
    if (!start || !end) return false;

    std::vector<Punch> punches;
    // The query reaches a day further on both sides and the recorded day key then decides, so a
    // punch belongs to the day it was filed under, whatever its clock time.
    for (auto& p : d.attendance.between(eid, user, *start - 86'400'000, *end + 86'400'000))
        if (p.date_key == day) punches.push_back(std::move(p));
    auto days = summarise_days(punches, "");
    // Without punches there is no open "in" to close, and a normal day already has what it needs;
    // this also stops a second run once the day has become normal.
    if (days.empty() || days.front().status == "normal") return false;
    int64_t last_in = 0;
    for (const auto& p : punches)
        if (p.type == "in") last_in = std::max(last_in, p.checked_at);

    // The asked time of that working day (times before the day turn belong to its small hours),
    // kept after the open "in" and within the day.
    std::optional<int64_t> at;
    int h = 0, m = 0;
    std::string time = approval_text(form, "time");
    // Only the five-character form is read: "09:30" passes, while "9:30" or "24:00" leaves the
    // time unset and the rule below picks one.
    if (time.size() == 5 && std::sscanf(time.c_str(), "%2d:%2d", &h, &m) == 2 && h >= 0 && h < 24 && m >= 0 && m < 60) {
        int64_t minutes = h * 60 + m;
        // With a day turn of 240, "01:30" is minute 90 and becomes 1530, which is 01:30 on the
        // next calendar date but still in this working day.
        at = local_instant(day, minutes < turn ? minutes + 24 * 60 : minutes, zone);
    }
    // At least one minute after the last "in", also when no time was given or the given one is
    // earlier.
    int64_t when = std::max(at.value_or(0), last_in + 60'000);
    // A time past the day's end moves to its last millisecond, but not before the last "in".
    if (when >= *end) when = std::max(*end - 1, last_in);
    d.attendance.add(Punch{{}, eid, user, "out", when, day});
    // Set only after the punch was added, so an exception there leaves no stamp. This changes the
    // record in memory; storing it is left to the caller.
    form["makeupAppliedAt"] = iso_millis(d.enterprises.clock().millis());
    return true;
}

}  // namespace velnor::ds
