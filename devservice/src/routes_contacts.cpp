// Contacts: the caller's friends, friend requests (listed and answered by the user they were sent
// to), the people the caller blocked, and the test hooks that block and file friend requests.
#include <set>

#include "routes.hpp"
#include "store_contacts.hpp"
#include "store_enterprise.hpp"
#include "store_inbox.hpp"
#include "store_users.hpp"
#include "validation.hpp"

namespace velnor::ds {

namespace {
constexpr int64_t kMaxLimit = 100;

// What a list shows of another person: never their e-mail or phone.
json person(UserStore& users, const std::string& id) {
    auto u = users.find(id);
    if (!u) return json{{"userId", id}, {"id", id}, {"username", ""}, {"nickname", ""}, {"avatar", ""}};
    return json{{"userId", u->id}, {"id", u->id}, {"username", u->username}, {"nickname", u->nickname}, {"avatar", u->avatar}};
}

json request_json(UserStore& users, const FriendRequestRow& r, const std::string& me) {
    bool received = r.to_id == me;
    json out = person(users, received ? r.from_id : r.to_id);
    out["id"] = r.id;
    out["friendshipId"] = r.id;
    out["requestMessage"] = r.message;
    out["status"] = r.status;
    out["direction"] = received ? "received" : "sent";
    out["createdAt"] = iso_millis(r.created_at);
    out["updatedAt"] = iso_millis(r.updated_at);
    return out;
}
}  // namespace

void add_contact_routes(Routes r, UserStore& users, ContactStore& contacts, EnterpriseStore& enterprises) {
    // → {friends, colleagues}: the other side of accepted requests, and the other active members
    // of the enterprises the caller actively belongs to (once each, with the first enterprise).
    r.api.add("GET", "/api/v1/users/contacts", Access::Authenticated,
              [&users, &contacts, &enterprises](Request& req) {
                  const std::string& me = req.caller->user_id;
                  json friends = json::array();
                  for (const auto& id : contacts.friends_of(me)) {
                      json f = person(users, id);
                      f["relationship"] = "friend";
                      friends.push_back(f);
                  }
                  json colleagues = json::array();
                  std::set<std::string> seen{me};
                  for (const auto& [enterprise, mine] : enterprises.of_user(me)) {
                      for (const auto& m : enterprises.members(enterprise.id, "active")) {
                          if (!seen.insert(m.user_id).second) continue;
                          json c = person(users, m.user_id);
                          c["relationship"] = "colleague";
                          c["enterpriseId"] = enterprise.id;
                          colleagues.push_back(c);
                      }
                  }
                  return ok(json{{"friends", friends}, {"colleagues", colleagues}});
              });

    // ?type=all|received|sent&page&limit → {items, pagination {page, pages, total, limit}}
    r.api.add("GET", "/api/v1/users/contacts/friend-requests", Access::Authenticated,
              [&users, &contacts](Request& req) {
                  std::string type = req.query_value("type");
                  if (type.empty()) type = "all";
                  if (type != "all" && type != "received" && type != "sent")
                      throw ApiError{400, "类型参数无效", "INVALID_TYPE"};
                  int64_t page = req.query_int("page", 1, 1, 1'000'000);
                  int64_t limit = req.query_int("limit", 20, 1, kMaxLimit);
                  const std::string& me = req.caller->user_id;
                  auto [rows, total] = contacts.requests_of(me, type, page, limit);
                  json items = json::array();
                  for (const auto& row : rows) items.push_back(request_json(users, row, me));
                  int64_t pages = (total + limit - 1) / limit;
                  return ok(json{{"items", items},
                                 {"pagination", {{"page", page}, {"pages", pages}, {"total", total}, {"limit", limit}}}});
              });

    // {action: "accept" | "reject"}: only by the user the request was sent to, only while pending.
    r.api.add("PUT", "/api/v1/users/contacts/friends/:friendshipId", Access::Authenticated,
              [&users, &contacts](Request& req) {
                  json b = req.json_body();
                  std::string action = text_field(b, "action");
                  if (action != "accept" && action != "reject")
                      throw ApiError{400, "操作无效", "INVALID_ACTION"};
                  auto row = contacts.find_request(req.params["friendshipId"]);
                  if (!row || row->to_id != req.caller->user_id)
                      throw ApiError{404, "好友申请不存在", "NOT_FOUND"};
                  if (row->status != "pending") throw ApiError{400, "该申请已处理", "ALREADY_HANDLED"};
                  contacts.set_request_status(row->id, action == "accept" ? "accepted" : "rejected");
                  return ok(request_json(users, *contacts.find_request(row->id), req.caller->user_id));
              });

    // The people the caller blocked, latest first.
    r.api.add("GET", "/api/v1/users/block", Access::Authenticated, [&users, &contacts](Request& req) {
        json out = json::array();
        for (const auto& b : contacts.blocked_by(req.caller->user_id)) {
            json p = person(users, b.blocked_id);
            p["blockedAt"] = iso_millis(b.created_at * 1000);
            out.push_back(p);
        }
        return ok(out);
    });

    if (!r.hooks) return;

    // {username, blocked, on = true}: `username` blocks (or unblocks) `blocked`.
    r.hooks->add("POST", "/__test/blocks", Access::Public, [&users, &contacts](Request& req) {
        json b = req.json_body();
        auto user = users.find_by_login(b.value("username", ""));
        auto blocked = users.find_by_login(b.value("blocked", ""));
        if (!user || !blocked) throw ApiError{404, "no such user", "NOT_FOUND"};
        bool on = b.value("on", true);
        contacts.set_blocked(user->id, blocked->id, on);
        return ok(json{{"userId", user->id}, {"blockedId", blocked->id}, {"on", on}});
    });

    // {from, to, message?, status = "pending"}: a friend request from one user to another.
    r.hooks->add("POST", "/__test/friend-requests", Access::Public, [&users, &contacts](Request& req) {
        json b = req.json_body();
        auto from = users.find_by_login(text_field(b, "from"));
        auto to = users.find_by_login(text_field(b, "to"));
        if (!from || !to) throw ApiError{404, "no such user", "NOT_FOUND"};
        if (from->id == to->id) throw ApiError{400, "not to oneself", "INVALID_BODY"};
        std::string status = b.contains("status") ? text_field(b, "status") : "pending";
        if (status != "pending" && status != "accepted" && status != "rejected")
            throw ApiError{400, "bad status", "INVALID_BODY"};
        auto row = contacts.add_request(from->id, to->id, text_field(b, "message"), status);
        return ok(request_json(users, row, to->id));
    });
}

}  // namespace velnor::ds
