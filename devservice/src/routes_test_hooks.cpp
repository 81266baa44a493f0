// Loopback-only hooks for end-to-end tests (registered only with --test-hooks).
#include "app.hpp"
#include "crypto.hpp"

namespace velnor::ds {

namespace {
std::string api_path(std::string path) {
    if (path.empty() || path[0] != '/') path = "/" + path;
    if (path.rfind("/api/", 0) != 0) path = "/api/v1" + path;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}
}  // namespace

void add_test_hook_routes(App& app) {
    // {path, status, method?, message?, errorCode?, body?, times?, drop?}; status 0 clears.
    app.hooks.add("POST", "/__test/force-status", Access::Public, [&app](Request& req) {
        json b = req.json_body();
        std::string path = api_path(b.value("path", ""));
        unsigned status = b.value("status", 0u);
        if (status == 0 && !b.value("drop", false)) {
            app.forced.erase(path);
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
        app.forced[path] = f;
        return ok(json{{"path", path}});
    });
    app.hooks.add("DELETE", "/__test/force-status", Access::Public, [&app](Request&) {
        app.forced.clear();
        return ok();
    });

    // ?path=/auth/refresh[&method=POST] → {count}; without path, every counter.
    app.hooks.add("GET", "/__test/requests", Access::Public, [&app](Request& req) {
        std::string path = req.query_value("path");
        if (path.empty()) return ok(json(app.request_counts));
        path = api_path(path);
        std::string method = req.query_value("method");
        int64_t count = 0;
        for (const auto& [key, n] : app.request_counts) {
            auto space = key.find(' ');
            if (key.substr(space + 1) == path &&
                (method.empty() || key.substr(0, space) == method)) {
                count += n;
            }
        }
        return ok(json{{"path", path}, {"count", count}});
    });
    app.hooks.add("DELETE", "/__test/requests", Access::Public, [&app](Request&) {
        app.request_counts.clear();
        return ok();
    });

    // ?username=...[&purpose=login] → the newest code sent to that account (or to anyone).
    app.hooks.add("GET", "/__test/last-code", Access::Public, [&app](Request& req) {
        std::string username = to_lower(req.query_value("username"));
        std::string purpose = req.query_value("purpose");
        for (auto it = app.sent_codes.rbegin(); it != app.sent_codes.rend(); ++it) {
            if (!username.empty() && to_lower(it->username) != username) continue;
            if (!purpose.empty() && it->purpose != purpose) continue;
            return ok(json{{"code", it->code},
                           {"username", it->username},
                           {"purpose", it->purpose},
                           {"channel", it->channel},
                           {"pendingId", it->pending_id}});
        }
        return fail(404, "no code sent", "NOT_FOUND");
    });

    // {key, value}: value null removes the key (the default applies again).
    app.hooks.add("POST", "/__test/config", Access::Public, [&app](Request& req) {
        json b = req.json_body();
        std::string key = b.value("key", "");
        if (key.empty()) throw ApiError{400, "key required", "INVALID_BODY"};
        app.set_public_config(key, b.contains("value") ? b["value"] : json(nullptr));
        return ok();
    });

    // {key}: the text key served at /encrypted-text/key.
    app.hooks.add("POST", "/__test/text-key", Access::Public, [&app](Request& req) {
        json b = req.json_body();
        std::string key = b.value("key", "");
        if (key.empty()) throw ApiError{400, "key required", "INVALID_BODY"};
        app.set_text_key(key);
        return ok();
    });

    // {requiresApproval}: new sign-ups start as "pending" and wait for approval.
    app.hooks.add("POST", "/__test/registration", Access::Public, [&app](Request& req) {
        json b = req.json_body();
        app.set_service_setting("registrationRequiresApproval",
                                b.value("requiresApproval", false) ? "true" : "false");
        return ok();
    });

    // {accessSeconds?, refreshSeconds?}: lifetimes of tokens issued from now on.
    app.hooks.add("POST", "/__test/token-ttl", Access::Public, [&app](Request& req) {
        json b = req.json_body();
        if (b.contains("accessSeconds")) app.access_ttl = b["accessSeconds"].get<int64_t>();
        if (b.contains("refreshSeconds")) app.refresh_ttl = b["refreshSeconds"].get<int64_t>();
        return ok(json{{"accessSeconds", app.access_ttl}, {"refreshSeconds", app.refresh_ttl}});
    });

    // Creates an account directly. {username, password (plain text), email?, nickname?, phone?,
    // status?, requiresApproval?, needsInitialSetup?, emailVerified?, phoneVerified?, settings?}
    app.hooks.add("POST", "/__test/users", Access::Public, [&app](Request& req) {
        json b = req.json_body();
        NewUser u;
        u.username = b.value("username", "");
        std::string password = b.value("password", "");
        if (u.username.empty() || password.empty()) {
            throw ApiError{400, "username and password required", "INVALID_BODY"};
        }
        if (app.username_taken(u.username)) throw ApiError{409, "用户名已存在", "USERNAME_EXISTS"};
        u.email = b.value("email", "");
        if (app.email_taken(u.email)) throw ApiError{409, "该邮箱已被注册", "EMAIL_EXISTS"};
        u.wire_password = sha256_hex(password);
        u.nickname = b.value("nickname", "");
        u.phone = b.value("phone", "");
        u.status = b.value("status", "active");
        u.requires_approval = b.value("requiresApproval", false);
        u.needs_initial_setup = b.value("needsInitialSetup", false);
        u.email_verified = b.value("emailVerified", false);
        u.phone_verified = b.value("phoneVerified", false);
        if (b.contains("settings") && b["settings"].is_object()) u.settings = b["settings"];
        int64_t id = app.create_user(u);
        return ok(app.user_json(*app.find_user(id), true));
    });

    // {status?, requiresApproval?, needsInitialSetup?, emailVerified?, phoneVerified?}
    app.hooks.add("PATCH", "/__test/users/:username", Access::Public, [&app](Request& req) {
        auto user = app.find_user_by_login(req.params["username"]);
        if (!user) throw ApiError{404, "no such user", "NOT_FOUND"};
        json b = req.json_body();
        if (b.contains("status")) user->status = b["status"].get<std::string>();
        if (b.contains("requiresApproval"))
            user->requires_approval = b["requiresApproval"].get<bool>();
        if (b.contains("needsInitialSetup"))
            user->needs_initial_setup = b["needsInitialSetup"].get<bool>();
        if (b.contains("emailVerified")) user->email_verified = b["emailVerified"].get<bool>();
        if (b.contains("phoneVerified")) user->phone_verified = b["phoneVerified"].get<bool>();
        app.save_user(*user);
        return ok(app.user_json(*user, true));
    });
}

}  // namespace velnor::ds
