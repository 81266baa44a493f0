// The inbox of notices: the caller's own items only (another user's item answers 404), and the
// test hooks that file a notice for a user and close one, each pushed to the user's sockets.
#include "realtime.hpp"
#include "routes.hpp"
#include "store_inbox.hpp"
#include "store_users.hpp"
#include "validation.hpp"

namespace velnor::ds {

namespace {
constexpr int64_t kMaxLimit = 100;

// Exact match: "True" or "yes" counts as false and raises no error.
bool truthy(const std::string& v) { return v == "true" || v == "1"; }

// Checks a status and turns it into the store's filter, where an empty string stands for no
// filter. "all" is therefore mapped to empty, and any other unknown word answers 400.
std::string status_filter(const std::string& v) {
    if (v.empty() || v == "open" || v == "closed") return v;
    if (v == "all") return {};
    throw ApiError{400, "状态参数无效", "INVALID_STATUS"};
}
}  // namespace

void add_inbox_routes(Routes r, InboxStore& inbox, UserStore& users, Realtime& realtime) {
    // ?page&limit&bucket&type&status&unreadOnly → {items, pagination {total, page, limit, pages}}
    r.api.add("GET", "/api/v1/notifications/inbox", Access::Authenticated, [&inbox](Request& req) {
        InboxQuery q;
        q.page = req.query_int("page", 1, 1, 1'000'000);
        // The lower bound of 1 also matters below, where the page count is divided by the limit.
        q.limit = req.query_int("limit", 20, 1, kMaxLimit);
        q.bucket = req.query_value("bucket");
        q.type = req.query_value("type");
        q.status = status_filter(req.query_value("status"));
        q.unread_only = truthy(req.query_value("unreadOnly"));
        auto [items, total] = inbox.list(req.caller->user_id, q);
        json out = json::array();
        for (const auto& i : items) out.push_back(inbox.to_json(i));
        // Division rounded up: 41 items at 20 a page give (41 + 19) / 20 = 3 pages, and no items
        // give 0.
        int64_t pages = (static_cast<int64_t>(total) + q.limit - 1) / q.limit;
        return ok(json{{"items", out},
                       {"pagination", {{"total", total}, {"page", q.page}, {"limit", q.limit}, {"pages", pages}}}});
    });

    r.api.add("POST", "/api/v1/notifications/inbox/mark-all-read", Access::Authenticated, [&inbox](Request& req) {
        json b = req.json_body();
        // A request without a status marks open items alone. To reach closed ones as well the
        // client must send "all" or an empty status, which status_filter turns into no filter.
        std::string status = status_filter(b.contains("status") ? text_field(b, "status") : "open");
        int64_t n = inbox.mark_all_read(req.caller->user_id, text_field(b, "bucket"), text_field(b, "type"), status);
        return ok(json{{"updated", n}});
    });

    r.api.add("POST", "/api/v1/notifications/inbox/:id/read", Access::Authenticated, [&inbox](Request& req) {
        // The lookup takes the caller's id with the item id; an empty result answers 404.
        auto item = inbox.mark_read(req.caller->user_id, req.params["id"]);
        if (!item) throw ApiError{404, "通知不存在", "NOT_FOUND"};
        return ok(inbox.to_json(*item));
    });

    // Without a hook registry the two test routes below are not added.
    if (!r.hooks) return;

    // {username, type, bucket?, title?, body?, subtitle?, payload?, status?} → the stored item,
    // pushed as `inbox_notification_created`.
    r.hooks->add("POST", "/__test/inbox", Access::Public, [&inbox, &users, &realtime](Request& req) {
        json b = req.json_body();
        auto user = users.find_by_login(text_field(b, "username"));
        if (!user) throw ApiError{404, "no such user", "NOT_FOUND"};
        NewInboxItem n;
        n.type = text_field(b, "type");
        if (n.type.empty()) throw ApiError{400, "type required", "INVALID_BODY"};
        n.bucket = text_field(b, "bucket");
        n.title = text_field(b, "title");
        n.body = text_field(b, "body");
        n.subtitle = text_field(b, "subtitle");
        // A payload that is not an object is ignored, and a status is set just when sent;
        // otherwise NewInboxItem keeps its own defaults.
        if (b.contains("payload") && b["payload"].is_object()) n.payload = b["payload"];
        if (b.contains("status")) n.status = text_field(b, "status");
        // The item is stored before it is pushed, and the same JSON goes to the sockets and into
        // the answer, so a test can compare the two.
        json item = inbox.to_json(inbox.create(user->id, n));
        realtime.push(user->id, realtime.frame("inbox_notification_created", {{"notification", item}}));
        return ok(item);
    });

    // Closes an item, pushed to its owner as `inbox_notification_updated`.
    r.hooks->add("POST", "/__test/inbox/:id/close", Access::Public, [&inbox, &realtime](Request& req) {
        // Takes the item id alone, as a hook has no caller. The user to notify is read from the
        // closed item.
        auto item = inbox.close(req.params["id"]);
        if (!item) throw ApiError{404, "no such notice", "NOT_FOUND"};
        json out = inbox.to_json(*item);
        realtime.push(item->user_id, realtime.frame("inbox_notification_updated", {{"notification", out}}));
        return ok(out);
    });
}

}  // namespace velnor::ds
