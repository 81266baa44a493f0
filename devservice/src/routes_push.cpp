// Push tokens of the mobile apps: registered after sign-in, removed at sign-out. A token is this
// device's secret: it is stored, never logged, and the test hook shows only its digest.
#include "crypto.hpp"
#include "routes.hpp"
#include "store_push.hpp"
#include "store_users.hpp"
#include "validation.hpp"

namespace velnor::ds {

namespace {

bool printable(const std::string& s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7f) return false;
    return true;
}

}  // namespace

void add_push_routes(Routes r, PushTokenStore& tokens, UserStore& users) {
    // {fcmToken, deviceId, platform: "android" | "ios"} → {success: true}
    r.api.add("POST", "/api/v1/notifications/push-token", Access::Authenticated, [&tokens](Request& req) {
        json b = req.json_body();
        PushTokenRow row;
        row.user_id = req.caller->user_id;
        row.session_id = req.caller->session_id;
        row.token = trim(text_field(b, "fcmToken"));
        row.platform = text_field(b, "platform");
        row.device_id = trim(text_field(b, "deviceId"));
        if (row.device_id.empty()) row.device_id = trim(req.header("x-device-id"));
        if (row.token.empty() || row.token.size() > 4096 || !printable(row.token))
            throw ApiError{400, "推送令牌无效", "INVALID_PUSH_TOKEN"};
        if (row.platform != "android" && row.platform != "ios")
            throw ApiError{400, "不支持的推送平台", "INVALID_PLATFORM"};
        if (row.device_id.empty() || row.device_id.size() > 128 || !printable(row.device_id))
            throw ApiError{400, "设备标识无效", "INVALID_DEVICE_ID"};
        tokens.save(row);
        return ok(json{{"success", true}});
    });

    // {} → {success: true, removed}: the tokens of the caller's session or device.
    r.api.add("POST", "/api/v1/notifications/push-token/remove", Access::Authenticated, [&tokens](Request& req) {
        int removed = tokens.remove(req.caller->user_id, req.caller->session_id, trim(req.header("x-device-id")));
        return ok(json{{"success", true}, {"removed", removed}});
    });

    if (!r.hooks) return;
    // ?username= → [{deviceId, platform, tokenSha256}]
    r.hooks->add("GET", "/__test/push-tokens", Access::Public, [&tokens, &users](Request& req) {
        auto u = users.find_by_login(req.query_value("username"));
        if (!u) throw ApiError{404, "no such user", "NOT_FOUND"};
        json out = json::array();
        for (const auto& t : tokens.of_user(u->id)) {
            out.push_back({{"deviceId", t.device_id}, {"platform", t.platform}, {"tokenSha256", sha256_hex(t.token)}});
        }
        return ok(out);
    });
}

}  // namespace velnor::ds
