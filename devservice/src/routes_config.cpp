// Public configuration and the text key for enciphered catalogue values.
#include "routes.hpp"
#include "store_config.hpp"

namespace velnor::ds {

// Registers the two public GET routes, then the two test hooks when r.hooks is set. The handlers
// keep a reference to config rather than a copy, so the store must live as long as the routes, and
// the hooks write to the same store the GET routes read.
void add_config_routes(Routes r, ConfigStore& config) {
    r.api.add("GET", "/api/v1/config", Access::Public, [&config](Request& req) {
        std::vector<std::string> keys;
        std::string list = req.query_value("keys");
        size_t start = 0;
        // The `<=` runs one last pass on an empty piece when the list is empty or ends in a comma:
        // "a, b," has size 5, start goes 0, 2, 5, and the pass at 5 yields "", which is dropped
        // below. Since start becomes comma + 1, the loop then ends at 6. Keys after the 200th are
        // ignored without an error.
        while (start <= list.size() && keys.size() < 200) {
            size_t comma = list.find(',', start);
            if (comma == std::string::npos) comma = list.size();
            std::string key = list.substr(start, comma - start);
            auto b = key.find_first_not_of(' ');
            auto e = key.find_last_not_of(' ');
            // A piece of spaces only has no first non-space, so it adds no key; spaces inside a
            // key are kept.
            if (b != std::string::npos) keys.push_back(key.substr(b, e - b + 1));
            start = comma + 1;
        }
        return ok(config.public_config(keys, req.query_value("lang")));
    });

    r.api.add("GET", "/api/v1/encrypted-text/key", Access::Public, [&config](Request&) {
        return ok(json{{"key", config.text_key()}});
    });

    if (!r.hooks) return;

    // {key, value}: value null removes the key (the default applies again).
    r.hooks->add("POST", "/__test/config", Access::Public, [&config](Request& req) {
        json b = req.json_body();
        std::string key = b.value("key", "");
        if (key.empty()) throw ApiError{400, "key required", "INVALID_BODY"};
        // A body without "value" acts like an explicit null.
        config.set_public_config(key, b.contains("value") ? b["value"] : json(nullptr));
        return ok();
    });

    // {key}: the text key served at /encrypted-text/key.
    r.hooks->add("POST", "/__test/text-key", Access::Public, [&config](Request& req) {
        json b = req.json_body();
        std::string key = b.value("key", "");
        if (key.empty()) throw ApiError{400, "key required", "INVALID_BODY"};
        config.set_text_key(key);
        return ok();
    });
}

}  // namespace velnor::ds
