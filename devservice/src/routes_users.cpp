// The signed-in user: record, settings, profile, approval state and current enterprise.
#include "crypto.hpp"
#include "routes.hpp"
#include "store_users.hpp"
#include "validation.hpp"

namespace velnor::ds {

namespace {

// Reads and changes the signed-in user's record, and gives tests a way to create and adjust
// accounts. Each update handler loads its own copy of the row, applies the checked fields to it
// and saves it once at the end, so an error thrown on the way leaves the stored user as it was.
// Size limits are applied to the merged result as well as to the input, because a small patch can
// push stored data over the limit. After a save, the profile listener is told of a changed name
// or, on the full profile route, avatar. A caller whose token names a user that is gone gets 401,
// not 404, so that the client signs in again.
UserRow caller_user(UserStore& users, const Request& req) {
    auto user = users.find(req.caller->user_id);
    if (!user) throw ApiError{401, "登录状态无效，请重新登录", "TOKEN_INVALID"};
    return *user;
}

// Looks only at the patch and changes nothing; u is needed for the verified flags. The limits on
// the merged settings are checked by the caller afterwards.
void check_settings_patch(const UserRow& u, const json& patch) {
    if (patch.size() > 64) throw ApiError{400, "设置项过多", "INVALID_SETTINGS"};
    for (const auto& [key, value] : patch.items()) {
        if (key.empty() || key.size() > 64) throw ApiError{400, "设置项无效", "INVALID_SETTINGS"};
        if (value.is_object() && value.size() > 128)
            throw ApiError{400, "设置项过多", "INVALID_SETTINGS"};
        // Measured on the serialized JSON in bytes, so quotes, escapes and nested keys count
        // towards the limit.
        if (value.dump().size() > kSettingValueMaxBytes)
            throw ApiError{413, "设置项 " + key + " 过大（每项最多 16 KiB）", "SETTING_TOO_LARGE",
                           json{{"field", key}}};
    }
    // Sign-in protection sends its code to a verified address; without one the user would be
    // locked out.
    if (patch.contains("security") && patch["security"].is_object()) {
        // Only a patch that turns protection on is tested; patches to other sections pass even if
        // the user has no verified address.
        const json& sec = patch["security"];
        if (sec.contains("loginProtection") && sec["loginProtection"] == true &&
            !u.email_verified && !u.phone_verified) {
            throw ApiError{400, "开启登录保护需先验证邮箱或手机（至少一项）",
                           "VERIFICATION_REQUIRED"};
        }
    }
}

std::string checked_nickname(const json& b) {
    // A missing nickname becomes empty text and is refused below as too short, so callers test for
    // the key first when the field is optional. Trimming comes before the width is measured, so
    // spaces cannot make up the minimum.
    std::string nick = trim(bounded_text(b, "nickname", 64).value_or(""));
    // Width is not length: by the rule in the messages a Chinese character counts as 2, so one is
    // enough for the minimum of 2 and ten fill the maximum of 20.
    size_t w = nickname_width(nick);
    if (w < 2) throw ApiError{400, "昵称至少2个字符（中文一字算2个字符）", "INVALID_NICKNAME"};
    if (w > 20) throw ApiError{400, "昵称最多20个字符（中文一字算2个字符）", "INVALID_NICKNAME"};
    return nick;
}

}  // namespace

void add_user_routes(Routes r, UserStore& users, ProfileListener on_profile) {
    r.api.add("GET", "/api/v1/users/me", Access::Authenticated, [&users](Request& req) {
        return ok(user_json(caller_user(users, req), true), "获取成功");
    });

    // Bodies past the stored limits are refused before they are read.
    constexpr size_t kBodyLimit = 128 * 1024;
    // The patch is checked, merged into the copy, and the result checked per key and in total
    // before the save. The reply is the full merged settings, not just the patch.
    r.api.add("PUT", "/api/v1/users/me/settings", Access::Authenticated, [&users](Request& req) {
        json patch = req.json_body();
        UserRow u = caller_user(users, req);
        check_settings_patch(u, patch);
        u.settings = merge_settings(u.settings, patch);
        for (const auto& [key, value] : u.settings.items()) {
            // A section merged field by field can outgrow the per-key limit too.
            if (value.dump().size() > kSettingValueMaxBytes)
                throw ApiError{413, "设置项 " + key + " 过大（每项最多 16 KiB）",
                               "SETTING_TOO_LARGE", json{{"field", key}}};
        }
        if (u.settings.dump().size() > kSettingsMaxBytes)
            throw ApiError{413, "设置总量过大（最多 64 KiB）", "SETTINGS_TOO_LARGE"};
        users.save(u);
        return ok(u.settings, "设置已保存");
    }, kBodyLimit);

    r.api.add(
        "PUT", "/api/v1/users/profile", Access::Authenticated,
        [&users, on_profile](Request& req) {
            json b = req.json_body();
            UserRow u = caller_user(users, req);
            // Kept from before the edits so that the listener is called only for a real change,
            // not for a form sent back with the same values.
            const UserRow before = u;
            if (b.contains("nickname")) u.nickname = checked_nickname(b);
            if (b.contains("avatar"))
                u.avatar = bounded_text(b, "avatar", kAvatarMaxChars).value_or("");
            // Both names write the same column. If a request has both, "bio" comes later and wins,
            // and a bio inside "profile" wins over either.
            for (const char* k : {"signature", "bio"})
                if (b.contains(k)) u.bio = bounded_text(b, k, kSignatureMaxChars).value_or("");
            if (b.contains("profile") && b["profile"].is_object()) {
                json p = b["profile"];
                // Names, avatar and contact fields have their own columns and routes; being a bot
                // is not the user's to claim.
                for (const char* k : {"nickname", "avatar", "phone", "email", "isBot", "bot"})
                    p.erase(k);
                if (p.contains("bio")) {
                    u.bio = bounded_text(p, "bio", kSignatureMaxChars).value_or("");
                    // The bio lives in its own column; left in the patch it would be stored a
                    // second time in the profile and could drift from it.
                    p.erase("bio");
                }
                // Wrapping both sides under one key makes the whole profile a single section for
                // merge_settings, which merges sections field by field, so keys the request does
                // not mention are kept.
                u.profile = merge_settings(json{{"p", u.profile}}, json{{"p", p}})["p"];
            }
            for (const char* k :
                 {"momentsCover", "momentsCoverRaw", "location", "gender", "birthday", "region"}) {
                // Top-level fields are applied after the nested profile and so override the same
                // key there. Their values are stored unchecked by type; the size test below covers
                // them.
                if (b.contains(k)) u.profile[k] = b[k];
            }
            // A client that sends only the cover gets it as the raw cover too, so that the raw one
            // does not stay behind from an earlier picture.
            if (b.contains("momentsCover") && !b.contains("momentsCoverRaw")) {
                u.profile["momentsCoverRaw"] = b["momentsCover"];
            }
            // Every view of the user carries the profile.
            if (u.profile.dump().size() > kProfileMaxBytes)
                throw ApiError{413, "资料内容过大", "PROFILE_TOO_LARGE"};
            users.save(u);
            // After the save, so a listener that reads the user again finds the new values.
            if (on_profile && (u.nickname != before.nickname || u.avatar != before.avatar))
                on_profile(u);
            return ok(user_json(u, false), "保存成功");
        },
        kBodyLimit);

    // The short profile page: display name and signature only, and only of the caller's own
    // record (the id in the path is checked, not trusted).
    r.api.add(
        "PUT", "/api/v1/users/:id", Access::Authenticated,
        [&users, on_profile](Request& req) {
            // Refused before the body is parsed or the user loaded.
            if (req.params["id"] != req.caller->user_id)
                throw ApiError{403, "无权修改其他用户的信息", "FORBIDDEN"};
            json b = req.json_body();
            if (!b.is_object()) throw ApiError{400, "请求体无效", "INVALID_BODY"};
            UserRow u = caller_user(users, req);
            const UserRow before = u;
            if (b.contains("nickname")) u.nickname = checked_nickname(b);
            // Stored in the same bio column that the full profile route writes.
            if (b.contains("signature"))
                u.bio = bounded_text(b, "signature", 200).value_or("");
            users.save(u);
            // The avatar cannot change on this route, so the name is the only thing to compare.
            if (on_profile && u.nickname != before.nickname) on_profile(u);
            return ok(user_json(u, false), "更新用户信息成功");
        },
        4 * 1024);

    r.api.add("GET", "/api/v1/users/approval-status", Access::Authenticated,
              [&users](Request& req) {
                  UserRow u = caller_user(users, req);
                  return ok(json{{"status", u.status}, {"requiresApproval", u.requires_approval}},
                            "获取成功");
              });

    // The account hooks below need no sign-in, and exist only when a hooks router is passed in.
    if (!r.hooks) return;

    // Creates an account directly. {username, password (plain text), email?, nickname?, phone?,
    // status?, requiresApproval?, needsInitialSetup?, emailVerified?, phoneVerified?, settings?}
    r.hooks->add("POST", "/__test/users", Access::Public, [&users](Request& req) {
        json b = req.json_body();
        NewUser u;
        u.username = b.value("username", "");
        std::string password = b.value("password", "");
        if (u.username.empty() || password.empty()) {
            throw ApiError{400, "username and password required", "INVALID_BODY"};
        }
        if (users.username_taken(u.username))
            throw ApiError{409, "用户名已存在", "USERNAME_EXISTS"};
        u.email = b.value("email", "");
        if (users.email_taken(u.email)) throw ApiError{409, "该邮箱已被注册", "EMAIL_EXISTS"};
        // Tests send plain text, so the hash is made here; wire_password takes the SHA-256 hex
        // form, not the password itself.
        u.wire_password = sha256_hex(password);
        u.nickname = b.value("nickname", "");
        u.phone = b.value("phone", "");
        u.status = b.value("status", "active");
        u.requires_approval = b.value("requiresApproval", false);
        u.needs_initial_setup = b.value("needsInitialSetup", false);
        u.email_verified = b.value("emailVerified", false);
        u.phone_verified = b.value("phoneVerified", false);
        if (b.contains("settings") && b["settings"].is_object()) u.settings = b["settings"];
        auto id = users.create(u);
        // Bots: {isBot: true, bot: {short_description, about, cover_url, links, contact}}.
        const bool bot = b.contains("isBot") && b["isBot"] == true;
        // NewUser is not given these fields, so they are written in a second step on the row just
        // created. The row is only read and saved again when there is something to add.
        if (bot || b.contains("avatar")) {
            UserRow row = *users.find(id);
            if (bot) {
                row.profile["isBot"] = true;
                // A bot without a usable description still gets an empty object, so readers of the
                // bot key find an object there.
                row.profile["bot"] =
                    b.contains("bot") && b["bot"].is_object() ? b["bot"] : json::object();
            }
            if (b.contains("avatar") && b["avatar"].is_string())
                row.avatar = b["avatar"].get<std::string>();
            users.save(row);
        }
        // Read again so the reply shows what was stored, including the second step.
        return ok(user_json(*users.find(id), true));
    });

    // {status?, requiresApproval?, needsInitialSetup?, emailVerified?, phoneVerified?}
    r.hooks->add("PATCH", "/__test/users/:username", Access::Public, [&users](Request& req) {
        auto user = users.find_by_login(req.params["username"]);
        if (!user) throw ApiError{404, "no such user", "NOT_FOUND"};
        json b = req.json_body();
        // Only keys that are present change the row. A value of the wrong type makes get throw
        // before the save, so none of the request's changes are stored.
        if (b.contains("status")) user->status = b["status"].get<std::string>();
        if (b.contains("requiresApproval"))
            user->requires_approval = b["requiresApproval"].get<bool>();
        if (b.contains("needsInitialSetup"))
            user->needs_initial_setup = b["needsInitialSetup"].get<bool>();
        if (b.contains("emailVerified")) user->email_verified = b["emailVerified"].get<bool>();
        if (b.contains("phoneVerified")) user->phone_verified = b["phoneVerified"].get<bool>();
        users.save(*user);
        return ok(user_json(*user, true));
    });
}

}  // namespace velnor::ds
