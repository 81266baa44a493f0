// Loopback-only hooks on the request path itself: forced replies and request counts.
#include "routes.hpp"
#include "test_controls.hpp"

namespace velnor::ds {

namespace {
std::string api_path(std::string path) {
    if (path.empty() || path[0] != '/') path = "/" + path;
    if (path.rfind("/api/", 0) != 0) path = "/api/v1" + path;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}
}  // namespace

void add_control_hooks(Router& hooks, TestControls& controls) {
    // {path, status, method?, message?, errorCode?, body?, times?, drop?, afterRoute?}; status 0
    // clears. With afterRoute the route does its work before the forced reply replaces its own.
    hooks.add("POST", "/__test/force-status", Access::Public, [&controls](Request& req) {
        json b = req.json_body();
        std::string path = api_path(b.value("path", ""));
        unsigned status = b.value("status", 0u);
        if (status == 0 && !b.value("drop", false)) {
            controls.clear(path);
            return ok(json{{"path", path}, {"cleared", true}});
        }
        ForcedReply f;
        f.method = b.value("method", "");
        f.status = status == 0 ? 500 : status;
        f.message = b.value("message", "");
        f.error_code = b.value("errorCode", "");
        if (b.contains("body")) f.body = b["body"];
        f.remaining = b.value("times", -1);
        f.drop = b.value("drop", false);
        f.after_route = b.value("afterRoute", false);
        controls.force(path, f);
        return ok(json{{"path", path}});
    });
    hooks.add("DELETE", "/__test/force-status", Access::Public, [&controls](Request&) {
        controls.clear_all();
        return ok();
    });

    // ?path=/auth/refresh[&method=POST] → {count}; without path, every counter.
    hooks.add("GET", "/__test/requests", Access::Public, [&controls](Request& req) {
        std::string path = req.query_value("path");
        if (path.empty()) return ok(json(controls.counts()));
        path = api_path(path);
        return ok(json{{"path", path}, {"count", controls.count(path, req.query_value("method"))}});
    });
    hooks.add("DELETE", "/__test/requests", Access::Public, [&controls](Request&) {
        controls.reset_counts();
        return ok();
    });
}

}  // namespace velnor::ds
