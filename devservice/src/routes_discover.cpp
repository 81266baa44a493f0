// Discover's banners and entries: tables that a test hook sets (the service has no editor for
// them here); every signed-in user reads them as they stand.
#include "social.hpp"
#include "store_config.hpp"

namespace velnor::ds {

namespace {
json table(ConfigStore& config, const char* key) {
    json list = json::parse(config.service_setting(key), nullptr, false);
    return list.is_array() ? list : json::array();
}
}  // namespace

void add_discover_routes(Routes r, SocialDeps d) {
    ConfigStore& config = d.config;
    r.api.add("GET", "/api/v1/discover/banners", Access::Authenticated,
              [&config](Request&) { return ok(table(config, "discoverBanners")); });
    r.api.add("GET", "/api/v1/discover/entries", Access::Authenticated,
              [&config](Request&) { return ok(table(config, "discoverEntries")); });

    if (!r.hooks) return;
    // {banners?: [...], entries?: [...]}: replaces the tables given.
    r.hooks->add("POST", "/__test/discover", Access::Public, [&config](Request& req) {
        json b = req.json_body();
        for (const auto& [field, key] : {std::pair{"banners", "discoverBanners"}, std::pair{"entries", "discoverEntries"}}) {
            if (!b.contains(field)) continue;
            if (!b[field].is_array()) throw ApiError{400, std::string(field) + " must be an array"};
            config.set_service_setting(key, b[field].dump());
        }
        return ok();
    });
}

}  // namespace velnor::ds
