// Instants and calendar days: ISO 8601 texts with a zone designator, and the date of an instant
// in a user's IANA time zone (the `timezone` setting).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velnor::ds {

// Milliseconds of an ISO 8601 time with "Z" or "±HH:MM" (seconds and fraction optional), or of
// a number of milliseconds; nothing for anything else.
std::optional<int64_t> parse_instant(const std::string& text);
// The zone name when it is a well-formed name of the system's zone database, else empty.
std::string known_zone(const std::string& name);
// The user's zone from their settings: `timezone` when known, else "Asia/Shanghai".
std::string zone_of_settings(const std::string& settings_timezone);
// "YYYY-MM-DD" of the instant in the zone.
std::string date_key_in_zone(int64_t millis, const std::string& zone);
// The instant at `minutes` past midnight of the day in the zone (minutes may run past the day);
// nothing for a date key that is not a real date.
std::optional<int64_t> local_instant(const std::string& date_key, int64_t minutes, const std::string& zone);
// The same date key moved by whole days (pure calendar arithmetic).
std::string add_days(const std::string& date_key, int days);

}  // namespace velnor::ds
