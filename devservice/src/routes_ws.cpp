// The realtime socket's ticket, and the hooks that reach users' sockets.
#include "realtime.hpp"
#include "routes.hpp"
#include "store_users.hpp"

namespace velnor::ds {

namespace {
// The user a hook names by `userId` or `username`.
std::string hook_user(UserStore& users, const json& b) {
    std::string id = b.value("userId", "");
    if (!id.empty() && users.find(id)) return id;
    auto user = users.find_by_login(b.value("username", ""));
    if (!user) throw ApiError{404, "no such user", "NOT_FOUND"};
    return user->id;
}
}  // namespace

void add_ws_routes(Routes r, Realtime& realtime, UserStore& users) {
    r.api.add("POST", "/api/v1/ws/ticket", Access::Authenticated, [&realtime](Request& req) {
        return ok(json{{"ticket", realtime.issue_ticket(*req.caller)},
                       {"expiresIn", Realtime::kTicketSeconds}});
    });

    if (!r.hooks) return;

    // {username | userId, frame}: the frame (any JSON object) as text to each of the user's
    // sockets → {sockets}.
    r.hooks->add("POST", "/__test/ws/push", Access::Public, [&](Request& req) {
        json b = req.json_body();
        std::string user = hook_user(users, b);
        if (!b.contains("frame") || !b["frame"].is_object()) {
            throw ApiError{400, "frame required", "INVALID_BODY"};
        }
        return ok(json{{"sockets", realtime.push(user, b["frame"])}});
    });

    // {username | userId, code = 1000, reason?}: closes each of the user's sockets → {sockets}.
    r.hooks->add("POST", "/__test/ws/close", Access::Public, [&](Request& req) {
        json b = req.json_body();
        std::string user = hook_user(users, b);
        int code = b.value("code", 1000);
        // Codes a close frame may carry.
        bool sendable = (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1013) ||
                        (code >= 3000 && code <= 4999);
        if (!sendable) throw ApiError{400, "bad close code", "INVALID_BODY"};
        return ok(json{{"sockets", realtime.close_user(user, static_cast<uint16_t>(code),
                                                       b.value("reason", ""))}});
    });

    // {answer, username?}: stop or resume answering `ping` (everyone without a username).
    r.hooks->add("POST", "/__test/ws/pings", Access::Public, [&](Request& req) {
        json b = req.json_body();
        if (!b.contains("answer") || !b["answer"].is_boolean()) {
            throw ApiError{400, "answer required", "INVALID_BODY"};
        }
        std::string user =
            b.contains("username") || b.contains("userId") ? hook_user(users, b) : std::string();
        realtime.answer_pings(b["answer"].get<bool>(), user);
        return ok(json{{"answer", b["answer"]}, {"userId", user}});
    });

    // ?username=… → {sockets}: how many sockets the user has open.
    r.hooks->add("GET", "/__test/ws/sockets", Access::Public, [&](Request& req) {
        std::string user = hook_user(users, {{"username", req.query_value("username")},
                                             {"userId", req.query_value("userId")}});
        return ok(json{{"userId", user}, {"sockets", realtime.socket_count(user)}});
    });
}

}  // namespace velnor::ds
