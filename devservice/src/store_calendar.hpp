// Calendar events: each user's own, kept as the service answers them, with the reminder each
// carries (minutes before the start) and whether it was already given.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "clock.hpp"
#include "db.hpp"
#include "http_types.hpp"

namespace velnor::ds {

struct CalendarRange {
    int64_t start_ms = 0;
    int64_t end_ms = 0;
    int64_t page = 1;
    int64_t limit = 100;
};

struct DueReminder {
    std::string owner_id;
    json event;
};

class CalendarStore {
  public:
    CalendarStore(Db& db, const Clock& clock);

    // `event` is a checked record (see routes_calendar.cpp); the store adds id, ownerId and times.
    json create(const std::string& owner_id, json event);
    // The owner's event, or nothing (another's counts as none).
    std::optional<json> find(const std::string& owner_id, const std::string& id);
    // Replaces the owner's event with `event` (already merged); nothing when it is not theirs.
    std::optional<json> replace(const std::string& owner_id, const std::string& id, json event);
    bool remove(const std::string& owner_id, const std::string& id);
    // Events overlapping [start, end), by start; the page and the total.
    std::pair<std::vector<json>, int64_t> in_range(const std::string& owner_id, const CalendarRange& r);
    // Reminders whose time (start minus the offset) has come, each marked as given; events that
    // are already over are marked without a reminder.
    std::vector<DueReminder> take_due_reminders();

  private:
    void write(const std::string& owner_id, const json& event, bool insert);

    Db& db_;
    const Clock& clock_;
};

}  // namespace velnor::ds
