// Attendance punches: who punched in or out, in which enterprise, when, and on which working day
// (the date, in the user's zone, of the punch time less the day turn).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "clock.hpp"
#include "db.hpp"
#include "http_types.hpp"

namespace velnor::ds {

struct Punch {
    std::string id;
    std::string enterprise_id;
    std::string user_id;
    std::string type;  // "in" or "out"
    int64_t checked_at = 0;  // milliseconds
    std::string date_key;
};

struct DaySummary {
    std::string date_key;
    int64_t work_minutes = 0;
    std::string status;  // normal, pending_checkout, forgot_checkout
};

class AttendanceStore {
  public:
    AttendanceStore(Db& db, const Clock& clock);

    Punch add(Punch p);
    // The user's latest punch of that type in the enterprise.
    std::optional<Punch> latest(const std::string& enterprise_id, const std::string& user_id, const std::string& type);
    bool has_in_on(const std::string& enterprise_id, const std::string& user_id, const std::string& date_key);
    // Punches with checked_at in [from, to), oldest first.
    std::vector<Punch> between(const std::string& enterprise_id, const std::string& user_id, int64_t from, int64_t to);

    // The service's settings, changed by test hooks: the day turn and an offset of its clock.
    int64_t cross_day_minutes = 360;
    int64_t clock_offset_ms = 0;
    int64_t now_ms() const { return clock_.millis() + clock_offset_ms; }

  private:
    Db& db_;
    const Clock& clock_;
};

// Work minutes and status of each day of `punches` (any order), by date key ascending. An "in"
// opens a span when none is open, an "out" not before it closes it; a day whose last span stays
// open is "pending_checkout" while it is `today`, else "forgot_checkout".
std::vector<DaySummary> summarise_days(std::vector<Punch> punches, const std::string& today);

json punch_json(const Punch& p);

}  // namespace velnor::ds
