// Badge summaries: the caller's own, those of the other accounts linked on the caller's install,
// and a batch for accounts the client holds tokens of. The batch carries other accounts' tokens:
// nothing here logs a body or a token.
#include "badges.hpp"
#include "routes.hpp"
#include "store_users.hpp"
#include "validation.hpp"

namespace velnor::ds {

namespace {
constexpr size_t kMaxBatchAccounts = 20;
}

void add_badge_routes(Routes r, Badges& badges, SessionStore& sessions) {
    r.api.add("GET", "/api/v1/badges/summary", Access::Authenticated,
              [&badges](Request& req) { return ok(badges.summary(req.caller->user_id)); });

    // ?installId= (or the X-Account-Install-Id header) → {summaries: {userId: summary}} of the
    // install's other accounts; 403 when the caller is not linked on that install.
    r.api.add("GET", "/api/v1/badges/summary/linked", Access::Authenticated, [&badges, &sessions](Request& req) {
        std::string install = trim(req.query_value("installId", req.header("x-account-install-id")));
        if (install.size() < 8 || install.size() > 128) throw ApiError{400, "缺少设备标识", "INVALID_INSTALL_ID"};
        const std::string& me = req.caller->user_id;
        if (!sessions.linked(install, me)) throw ApiError{403, "账号未关联到此设备", "ACCOUNT_NOT_LINKED"};
        json out = json::object();
        for (const auto& id : sessions.linked_accounts(install)) {
            if (id != me) out[id] = badges.summary(id);
        }
        return ok(json{{"summaries", out}});
    });

    // {accounts: [{userId, accessToken}]} → {summaries: {userId: summary}, failed: [{userId, code}]}
    r.api.add("POST", "/api/v1/badges/summary/batch", Access::Authenticated, [&badges, &sessions](Request& req) {
        json b = req.json_body();
        if (!b.contains("accounts") || !b["accounts"].is_array() || b["accounts"].size() > kMaxBatchAccounts)
            throw ApiError{400, "请求参数错误", "INVALID_BODY"};
        json summaries = json::object();
        json failed = json::array();
        for (const auto& a : b["accounts"]) {
            if (!a.is_object() || !a.contains("userId") || !a["userId"].is_string()) continue;
            const std::string user_id = a["userId"].get<std::string>();
            const std::string token = a.contains("accessToken") && a["accessToken"].is_string()
                                          ? a["accessToken"].get<std::string>()
                                          : std::string();
            try {
                Caller c = sessions.authenticate("Bearer " + token);
                if (c.user_id != user_id) {
                    failed.push_back({{"userId", user_id}, {"code", "INVALID_TOKEN"}});
                    continue;
                }
                summaries[user_id] = badges.summary(user_id);
            } catch (const ApiError& e) {
                failed.push_back({{"userId", user_id}, {"code", e.error_code.empty() ? "INVALID_TOKEN" : e.error_code}});
            }
        }
        return ok(json{{"summaries", summaries}, {"failed", failed}});
    });
}

}  // namespace velnor::ds
