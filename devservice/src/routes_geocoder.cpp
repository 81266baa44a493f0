// A stand-in for the public geocoding services the location picker asks, outside /api/v1:
//   GET /geocoder/nominatim/search?q=&limit=     → [{lat, lon, display_name}]   (strings, as Nominatim)
//   GET /geocoder/nominatim/reverse?lat=&lon=    → {lat, lon, display_name}
//   GET /geocoder/mapbox/geocoding/v5/mapbox.places/<text>.json?access_token=&limit=
//                                                → {features: [{center: [lon, lat], text, place_name}]}
// Places come from a small fixed table ("Berlin" has two entries 0.000004° apart, so the client's
// de-duplication has something to do). A test hook forces the replies' status and body.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "geocoder.hpp"

namespace velnor::ds {

namespace {

// Answers place lookups from a table held in memory, shaped as either service would shape them.
// Geocoder::handle is the entry point: it picks a route by path, reads the query through limit_of
// and coordinate, finds places by text with matching or by position with nearest, and turns them
// into JSON. The forced status and body are shared between handle and the hook registered by
// add_hooks, so both take mutex_ before touching them.
struct Place {
    std::string_view name;
    std::string_view address;
    double lat;
    double lon;
};

// Built once and kept until the program ends, so matching and nearest can hand out pointers and
// references into it. It must not be empty, since nearest calls front(), and its order decides
// what a limit cuts off.
const std::vector<Place>& places() {
    static const std::vector<Place> table = {
        {"Berlin", "Berlin, Deutschland", 52.520008, 13.404954},
        {"Berlin", "Berlin, Deutschland", 52.520012, 13.404954},
        {"Brandenburger Tor", "Brandenburger Tor, Pariser Platz, Mitte, Deutschland", 52.516275, 13.377704},
        {"Paris", "Paris, Île-de-France, France", 48.856613, 2.352222},
        {"上海", "上海, 中国", 31.230416, 121.473701},
    };
    return table;
}

std::string lower(std::string_view s) {
    std::string out(s);
    // tolower is undefined for negative values other than EOF, and the bytes of a name like 上海 can
    // be negative as plain char, hence the cast.
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string number(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6f", v);
    return buf;
}

// Substring search over name and address, in table order. "paris" finds Brandenburger Tor first,
// through "Pariser Platz", and then Paris, so a limit of 1 leaves Paris out.
std::vector<const Place*> matching(const std::string& q, size_t limit) {
    std::vector<const Place*> out;
    std::string needle = lower(q);
    // find("") succeeds on every string, so without this an empty query would return the table up
    // to the limit.
    if (needle.empty()) return out;
    for (const auto& p : places()) {
        if (out.size() >= limit) break;
        if (lower(p.name).find(needle) != std::string::npos || lower(p.address).find(needle) != std::string::npos) out.push_back(&p);
    }
    return out;
}

// Compares squared differences in degrees. For (48, 2) Paris scores about 0.86 and the first
// Berlin about 150, so Paris wins. On a tie the earlier row stays.
const Place& nearest(double lat, double lon) {
    const Place* best = &places().front();
    double best_d = 1e18;
    for (const auto& p : places()) {
        double d = (p.lat - lat) * (p.lat - lat) + (p.lon - lon) * (p.lon - lon);
        if (d < best_d) best_d = d, best = &p;
    }
    return *best;
}

Response json_reply(unsigned status, const json& body) {
    return text_reply(status, "application/json; charset=utf-8", body.dump());
}

// Clamps to 1..50, so 0 gives 1 and 500 gives 50. Text that stol cannot parse, or a number too big
// for long, gives 10.
size_t limit_of(const Request& req) {
    try {
        long v = std::stol(req.query_value("limit", "10"));
        return static_cast<size_t>(std::clamp(v, 1L, 50L));
    } catch (...) {
        return 10;
    }
}

std::optional<double> coordinate(const std::string& s) {
    try {
        size_t used = 0;
        double v = std::stod(s, &used);
        // stod stops at the first character it can't use, so "52.5abc" is caught by the length
        // check; "nan" and "inf" do parse and are caught by isfinite.
        if (used != s.size() || !std::isfinite(v)) return std::nullopt;
        return v;
    } catch (...) {
        return std::nullopt;
    }
}

json nominatim_item(const Place& p, double lat, double lon) {
    return {{"lat", number(lat)}, {"lon", number(lon)}, {"display_name", std::string(p.address)}, {"name", std::string(p.name)}};
}

json mapbox_feature(const Place& p, double lat, double lon) {
    return {{"center", json::array({lon, lat})}, {"text", std::string(p.name)}, {"place_name", std::string(p.address)}};
}

constexpr std::string_view kMapboxPrefix = "/geocoder/mapbox/geocoding/v5/mapbox.places/";

}  // namespace

std::optional<Response> Geocoder::handle(const Request& req) {
    // nullopt tells the caller that the path belongs to someone else; under /geocoder/ there is
    // always a reply.
    if (!req.path.starts_with("/geocoder/")) return std::nullopt;
    if (req.method != "GET") return json_reply(405, json{{"error", "method not allowed"}});
    {
        // Status and body are read under one lock, so a reply can't mix two hook calls. Status 0
        // means nothing is forced.
        std::lock_guard lock(mutex_);
        if (forced_status_) return text_reply(forced_status_, "text/plain; charset=utf-8", forced_body_);
    }
    if (req.path == "/geocoder/nominatim/search") {
        json list = json::array();
        for (const Place* p : matching(req.query_value("q"), limit_of(req))) list.push_back(nominatim_item(*p, p->lat, p->lon));
        return json_reply(200, list);
    }
    if (req.path == "/geocoder/nominatim/reverse") {
        auto lat = coordinate(req.query_value("lat"));
        auto lon = coordinate(req.query_value("lon"));
        if (!lat || !lon) return json_reply(400, json{{"error", "Parameter lat/lon missing or invalid"}});
        // The reply carries the coordinates asked for, not those of the place found.
        return json_reply(200, nominatim_item(nearest(*lat, *lon), *lat, *lon));
    }
    if (req.path.starts_with(kMapboxPrefix) && req.path.ends_with(".json")) {
        if (req.query_value("access_token").empty()) return json_reply(401, json{{"message", "Not Authorized - No Token"}});
        // The 5 is the length of ".json": ".../Berlin.json" leaves "Berlin". The prefix ends in a
        // slash, which ".json" lacks, so the two can't overlap and the length can't go below zero.
        std::string text = req.path.substr(kMapboxPrefix.size(), req.path.size() - kMapboxPrefix.size() - 5);
        json features = json::array();
        auto comma = text.find(',');
        // Longitude comes first here: "13.4,52.5" is lon 13.4, lat 52.5. If either half isn't a
        // whole number text, as in "Paris, France", the full text is searched instead.
        auto lon = comma == std::string::npos ? std::nullopt : coordinate(text.substr(0, comma));
        auto lat = comma == std::string::npos ? std::nullopt : coordinate(text.substr(comma + 1));
        if (lat && lon) {
            features.push_back(mapbox_feature(nearest(*lat, *lon), *lat, *lon));
        } else {
            for (const Place* p : matching(text, limit_of(req))) features.push_back(mapbox_feature(*p, p->lat, p->lon));
        }
        return json_reply(200, json{{"type", "FeatureCollection"}, {"features", features}});
    }
    return json_reply(404, json{{"error", "not found"}});
}

void Geocoder::add_hooks(Routes r) {
    // The handler keeps this pointer, so the Geocoder must outlive the registered routes.
    if (!r.hooks) return;
    // {status, body}: every geocoder reply answers so until a status 0 clears it.
    r.hooks->add("POST", "/__test/geocoder", Access::Public, [this](Request& req) {
        json b = req.json_body();
        std::lock_guard lock(mutex_);
        forced_status_ = b.value("status", 0u);
        forced_body_ = b.value("body", "");
        return ok(json{{"status", forced_status_}});
    });
}

}  // namespace velnor::ds
