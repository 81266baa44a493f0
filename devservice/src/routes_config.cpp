// Public configuration and the text key for enciphered catalogue values.
#include "app.hpp"

namespace velnor::ds {

void add_config_routes(App& app) {
    app.router.add("GET", "/api/v1/config", Access::Public, [&app](Request& req) {
        std::vector<std::string> keys;
        std::string list = req.query_value("keys");
        size_t start = 0;
        while (start <= list.size() && keys.size() < 200) {
            size_t comma = list.find(',', start);
            if (comma == std::string::npos) comma = list.size();
            std::string key = list.substr(start, comma - start);
            auto b = key.find_first_not_of(' ');
            auto e = key.find_last_not_of(' ');
            if (b != std::string::npos) keys.push_back(key.substr(b, e - b + 1));
            start = comma + 1;
        }
        return ok(app.public_config(keys, req.query_value("lang")));
    });

    app.router.add("GET", "/api/v1/encrypted-text/key", Access::Public, [&app](Request&) {
        return ok(json{{"key", app.text_key()}});
    });
}

}  // namespace velnor::ds
