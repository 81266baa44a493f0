// The signed-in user: record, settings, profile, approval state and current enterprise.
#include "app.hpp"
#include "validation.hpp"

namespace velnor::ds {

namespace {

UserRow caller_user(App& app, const Request& req) {
    auto user = app.find_user(req.caller->user_id);
    if (!user) throw ApiError{401, "登录状态无效，请重新登录", "TOKEN_INVALID"};
    return *user;
}

void check_settings_patch(const UserRow& u, const json& patch) {
    if (patch.size() > 64) throw ApiError{400, "设置项过多", "INVALID_SETTINGS"};
    for (const auto& [key, value] : patch.items()) {
        if (key.empty() || key.size() > 64) throw ApiError{400, "设置项无效", "INVALID_SETTINGS"};
        if (value.is_object() && value.size() > 128)
            throw ApiError{400, "设置项过多", "INVALID_SETTINGS"};
    }
    // Sign-in protection sends its code to a verified address; without one the user would be
    // locked out.
    if (patch.contains("security") && patch["security"].is_object()) {
        const json& sec = patch["security"];
        if (sec.contains("loginProtection") && sec["loginProtection"] == true &&
            !u.email_verified && !u.phone_verified) {
            throw ApiError{400, "开启登录保护需先验证邮箱或手机（至少一项）",
                           "VERIFICATION_REQUIRED"};
        }
    }
}

}  // namespace

void add_user_routes(App& app) {
    app.router.add("GET", "/api/v1/users/me", Access::Authenticated, [&app](Request& req) {
        return ok(app.user_json(caller_user(app, req), true), "获取成功");
    });

    app.router.add("PUT", "/api/v1/users/me/settings", Access::Authenticated, [&app](Request& req) {
        json patch = req.json_body();
        UserRow u = caller_user(app, req);
        check_settings_patch(u, patch);
        u.settings = merge_settings(u.settings, patch);
        app.save_user(u);
        return ok(u.settings, "设置已保存");
    });

    app.router.add("PUT", "/api/v1/users/profile", Access::Authenticated, [&app](Request& req) {
        json b = req.json_body();
        UserRow u = caller_user(app, req);
        if (b.contains("nickname")) {
            std::string nick = trim(text_field(b, "nickname"));
            size_t w = nickname_width(nick);
            if (w < 2)
                throw ApiError{400, "昵称至少2个字符（中文一字算2个字符）", "INVALID_NICKNAME"};
            if (w > 20)
                throw ApiError{400, "昵称最多20个字符（中文一字算2个字符）", "INVALID_NICKNAME"};
            u.nickname = nick;
        }
        if (b.contains("avatar")) u.avatar = text_field(b, "avatar");
        if (b.contains("signature")) u.bio = text_field(b, "signature");
        if (b.contains("bio")) u.bio = text_field(b, "bio");
        if (b.contains("profile") && b["profile"].is_object()) {
            json p = b["profile"];
            // Names, avatar and contact fields have their own columns and routes.
            for (const char* k : {"nickname", "avatar", "phone", "email"}) p.erase(k);
            if (p.contains("bio")) {
                u.bio = text_field(p, "bio");
                p.erase("bio");
            }
            u.profile = merge_settings(json{{"p", u.profile}}, json{{"p", p}})["p"];
        }
        for (const char* k :
             {"momentsCover", "momentsCoverRaw", "location", "gender", "birthday", "region"}) {
            if (b.contains(k)) u.profile[k] = b[k];
        }
        if (b.contains("momentsCover") && !b.contains("momentsCoverRaw")) {
            u.profile["momentsCoverRaw"] = b["momentsCover"];
        }
        app.save_user(u);
        return ok(app.user_json(u, false), "保存成功");
    });

    app.router.add(
        "GET", "/api/v1/users/approval-status", Access::Authenticated, [&app](Request& req) {
            UserRow u = caller_user(app, req);
            return ok(json{{"status", u.status}, {"requiresApproval", u.requires_approval}},
                      "获取成功");
        });

    app.router.add("GET", "/api/v1/users/current-enterprise", Access::Authenticated,
                   [&app](Request& req) {
                       caller_user(app, req);
                       // Enterprises arrive with their own routes; until then nobody belongs to
                       // one.
                       return ok(nullptr, "OK");
                   });

    app.router.add(
        "PUT", "/api/v1/users/current-enterprise", Access::Authenticated, [&app](Request& req) {
            json b = req.json_body();
            UserRow u = caller_user(app, req);
            bool clearing =
                !b.contains("enterpriseId") || b["enterpriseId"].is_null() ||
                (b["enterpriseId"].is_string() && b["enterpriseId"].get<std::string>().empty());
            if (!clearing) throw ApiError{403, "无权限访问该企业", "NOT_ENTERPRISE_MEMBER"};
            u.current_enterprise_id.reset();
            app.save_user(u);
            return ok(json{{"enterpriseId", nullptr}}, "切换成功");
        });
}

}  // namespace velnor::ds
