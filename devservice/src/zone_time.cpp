/*
 * Converts between ISO 8601 text, milliseconds since 1970 and "YYYY-MM-DD" date keys. Parsing and
 * day shifting use plain integer calendar arithmetic and do not depend on any time zone setting.
 * Conversions that need a zone go through in_zone, which sets the process's TZ for the length of
 * one C library call and then puts the old value back. Zone names pass known_zone before they
 * reach TZ.
 */
#include "zone_time.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <mutex>

namespace velnor::ds {

namespace {

// Civil date to days since 1970-01-01 (proleptic Gregorian).
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
    // The year is counted from March, so January and February belong to the year before and the
    // leap day comes last.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Day of the March-based year. The -3 wraps in unsigned arithmetic and still gives the right
    // month: March becomes 0 and April 1, whose offset is (153 + 2) / 5 = 31 days.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1970-01-01 the era is 4 and doe is 135080, so 584388 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void civil_from_days(int64_t z, int& y, unsigned& m, unsigned& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes the leap days out before dividing by 365; without that, days late in the 400-year era
    // would land in the following year.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (m <= 2));
}

std::string key_of(int y, unsigned m, unsigned d) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", y, m, d);
    return buf;
}

}  // namespace

std::optional<int64_t> parse_instant(const std::string& text) {
    // Sixteen digits fit in int64_t, so strtoll can't overflow. A compact date such as "20240105"
    // is therefore read as milliseconds.
    if (!text.empty() && text.size() <= 16 &&
        std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); })) {
        return std::strtoll(text.c_str(), nullptr, 10);
    }
    int y = 0, mo = 0, da = 0, h = 0, mi = 0, s = 0, consumed = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d%n", &y, &mo, &da, &h, &mi, &consumed) != 5) return std::nullopt;
    // "YYYY-MM-DDTHH:MM" has 16 characters; a shorter form such as "2024-1-5T08:00" is refused
    // here.
    if (consumed != 16) return std::nullopt;
    if (mo < 1 || mo > 12 || da < 1 || da > 31 || h > 23 || mi > 59) return std::nullopt;
    std::string rest = text.substr(16);
    if (rest.size() >= 3 && rest[0] == ':' && std::isdigit(static_cast<unsigned char>(rest[1])) &&
        std::isdigit(static_cast<unsigned char>(rest[2]))) {
        s = (rest[1] - '0') * 10 + (rest[2] - '0');
        if (s > 59) return std::nullopt;
        rest = rest.substr(3);
    }
    int ms = 0;
    if (!rest.empty() && rest[0] == '.') {
        size_t i = 1;
        int digits = 0;
        while (i < rest.size() && std::isdigit(static_cast<unsigned char>(rest[i]))) {
            if (digits < 3) ms = ms * 10 + (rest[i] - '0');
            ++digits;
            ++i;
        }
        if (digits == 0) return std::nullopt;
        // Scales short fractions: ".5" becomes 500. Digits past the third were dropped above, so
        // ".1239" gives 123.
        for (int k = digits; k < 3; ++k) ms *= 10;
        rest = rest.substr(i);
    }
    int offset_minutes = 0;
    if (rest == "Z" || rest == "z") {
        offset_minutes = 0;
    } else if (rest.size() == 6 && (rest[0] == '+' || rest[0] == '-') && rest[3] == ':' &&
               std::isdigit(static_cast<unsigned char>(rest[1])) && std::isdigit(static_cast<unsigned char>(rest[2])) &&
               std::isdigit(static_cast<unsigned char>(rest[4])) && std::isdigit(static_cast<unsigned char>(rest[5]))) {
        int oh = (rest[1] - '0') * 10 + (rest[2] - '0');
        int om = (rest[4] - '0') * 10 + (rest[5] - '0');
        if (oh > 14 || om > 59) return std::nullopt;
        offset_minutes = (rest[0] == '-' ? -1 : 1) * (oh * 60 + om);
    } else {
        return std::nullopt;
    }
    int64_t days = days_from_civil(y, static_cast<unsigned>(mo), static_cast<unsigned>(da));
    // The offset is subtracted because local time runs ahead of UTC for a plus sign:
    // "1970-01-01T08:00+08:00" gives 28800 - 28800 = 0.
    int64_t secs = days * 86400 + h * 3600 + mi * 60 + s - static_cast<int64_t>(offset_minutes) * 60;
    return secs * 1000 + ms;
}

std::string known_zone(const std::string& name) {
    // The name becomes part of a path: a leading slash would replace the zoneinfo directory and
    // ".." would climb out of it.
    if (name.empty() || name.size() > 64 || name.front() == '/' || name.find("..") != std::string::npos) return {};
    for (unsigned char c : name) {
        if (!std::isalnum(c) && c != '/' && c != '_' && c != '-' && c != '+') return {};
    }
    std::error_code ec;
    if (!std::filesystem::is_regular_file(std::filesystem::path("/usr/share/zoneinfo") / name, ec)) return {};
    return name;
}

std::string zone_of_settings(const std::string& settings_timezone) {
    std::string zone = known_zone(settings_timezone);
    return zone.empty() ? "Asia/Shanghai" : zone;
}

namespace {
// The C library converts through the process's TZ; the service runs requests on one thread,
// and the lock keeps a test thread's conversion from interleaving.
template <typename Fn>
auto in_zone(const std::string& zone, Fn fn) {
    static std::mutex lock;
    std::lock_guard guard(lock);
    std::string saved;
    const char* old = std::getenv("TZ");
    bool had = old != nullptr;
    // Copied because setenv below may invalidate the pointer that getenv returned.
    if (had) saved = old;
    std::string z = known_zone(zone);
    setenv("TZ", z.empty() ? "UTC" : z.c_str(), 1);
    // localtime_r is not required to reread TZ itself, so tzset has to follow each change.
    tzset();
    auto out = fn();
    if (had) setenv("TZ", saved.c_str(), 1);
    else unsetenv("TZ");
    tzset();
    return out;
}
}  // namespace

std::string date_key_in_zone(int64_t millis, const std::string& zone) {
    // Rounds down before 1970: -1 ms gives second -1, where plain division would give 0.
    std::time_t t = static_cast<std::time_t>(millis >= 0 ? millis / 1000 : (millis - 999) / 1000);
    std::tm tm = in_zone(zone, [&] {
        std::tm local{};
        localtime_r(&t, &local);
        return local;
    });
    return key_of(tm.tm_year + 1900, static_cast<unsigned>(tm.tm_mon + 1), static_cast<unsigned>(tm.tm_mday));
}

std::optional<int64_t> local_instant(const std::string& date_key, int64_t minutes, const std::string& zone) {
    int y = 0, m = 0, d = 0;
    if (date_key.size() != 10 || std::sscanf(date_key.c_str(), "%4d-%2d-%2d", &y, &m, &d) != 3) return std::nullopt;
    // Moving by 0 days writes the date anew, so "2023-02-30" comes back as "2023-03-02" and is
    // refused.
    if (m < 1 || m > 12 || d < 1 || d > 31 || add_days(date_key, 0) != date_key) return std::nullopt;
    std::time_t t = in_zone(zone, [&] {
        std::tm tm{};
        tm.tm_year = y - 1900;
        tm.tm_mon = m - 1;
        tm.tm_mday = d;
        // With minutes = 1500 the result is 01:00 on the next day. The isdst value of -1 below
        // lets mktime work out whether summer time applies.
        tm.tm_min = static_cast<int>(minutes);  // mktime carries minutes past the day over
        tm.tm_isdst = -1;
        return std::mktime(&tm);
    });
    if (t == static_cast<std::time_t>(-1)) return std::nullopt;
    return static_cast<int64_t>(t) * 1000;
}

std::string add_days(const std::string& date_key, int days) {
    int y = 0, m = 0, d = 0;
    // A key that can't be read is returned unchanged. Otherwise the day count carries over months
    // and leap days: "2024-02-28" plus 2 is "2024-03-01".
    if (std::sscanf(date_key.c_str(), "%4d-%2d-%2d", &y, &m, &d) != 3) return date_key;
    int64_t n = days_from_civil(y, static_cast<unsigned>(m), static_cast<unsigned>(d)) + days;
    int yy = 0;
    unsigned mm = 0, dd = 0;
    civil_from_days(n, yy, mm, dd);
    return key_of(yy, mm, dd);
}

}  // namespace velnor::ds
