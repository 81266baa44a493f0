// Contacts: the caller's friends (with remarks), friend requests (sent, listed, answered by the
// user they were sent to), the user search of the add-friend page, blocking, and the test hooks
// that block and file friend requests. A user who blocked the caller is told nothing of it except
// the "blocked" answer to a request; the caller's own block hides the person from their lists.
#include <set>

#include "bots.hpp"
#include "messaging.hpp"
#include "realtime.hpp"
#include "routes.hpp"
#include "store_contacts.hpp"
#include "store_enterprise.hpp"
#include "store_inbox.hpp"
#include "store_users.hpp"
#include "validation.hpp"

namespace velnor::ds {

namespace {
// Upper bound passed for the `limit` parameter of the friend-request list and the user search.
constexpr int64_t kMaxLimit = 100;

// What a list shows of another person: never their e-mail or phone.
json person(UserStore& users, const std::string& id) {
    auto u = users.find(id);
    // An id with no user row still gives an object with the same keys and empty texts, so callers
    // can add their own fields without checking. Code that needs to know whether the user exists
    // has to call users.find itself.
    if (!u)
        return json{{"userId", id}, {"id", id}, {"username", ""}, {"nickname", ""}, {"avatar", ""}};
    return json{{"userId", u->id},
                {"id", u->id},
                {"username", u->username},
                {"nickname", u->nickname},
                {"avatar", u->avatar}};
}

// The colleagues of `me`: active members of the enterprises `me` actively belongs to.
std::set<std::string> colleagues_of(EnterpriseStore& enterprises, const std::string& me) {
    // A set, because two people can share several enterprises and must still appear once.
    std::set<std::string> out;
    for (const auto& [enterprise, mine] : enterprises.of_user(me)) {
        // `mine` is the membership of `me`. An enterprise that `me` is not active in contributes
        // nobody, even if its other members are active.
        if (mine.status != "active") continue;
        for (const auto& m : enterprises.members(enterprise.id, "active"))
            if (m.user_id != me) out.insert(m.user_id);
    }
    return out;
}

// Counts characters, not bytes, so a remark of 20 Chinese characters is 20.
size_t char_count(const std::string& utf8) {
    size_t n = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx, so masking with 0xC0 gives 0x80 for them
    // and they are not counted. "é" is C3 A9: C3 masks to C0 and counts, A9 masks to 80 and does
    // not, giving 1. The loop variable is unsigned so that the bytes compare as plain values from
    // 0 to 255.
    for (unsigned char c : utf8)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// Shows a request from the side of `me`: the person fields describe the other party and the
// direction follows from who received it. A row whose to_id is not `me` is shown as "sent", so
// `me` has to be one of the two parties.
json request_json(UserStore& users, const FriendRequestRow& r, const std::string& me) {
    bool received = r.to_id == me;
    json out = person(users, received ? r.from_id : r.to_id);
    // Replaces the "id" that person() set to the user's id; that id stays available as "userId".
    // This has to come after the person() call, or the request id would be lost.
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

// Tells the friends, colleagues and fellow group members of a user (and the user's other
// devices) that their public profile changed: each of them shows the name somewhere.
ProfileListener profile_fanout(ContactStore& contacts, EnterpriseStore& enterprises,
                               MessageStore& messages, Realtime& realtime) {
    // The returned listener holds references to the four objects, so they must outlive it. It
    // builds the frame once and pushes the same frame to each recipient.
    return [&contacts, &enterprises, &messages, &realtime](const UserRow& u) {
        json data = {{"userId", u.id},
                     {"username", u.username},
                     {"nickname", u.nickname.empty() ? u.username : u.nickname},
                     {"avatar", u.avatar}};
        json frame = realtime.frame("user.profile.updated", data);
        // The three groups are merged in one set, so somebody who is a friend, a colleague and a
        // fellow group member gets a single push.
        std::set<std::string> to = colleagues_of(enterprises, u.id);
        for (const auto& id : contacts.friends_of(u.id)) to.insert(id);
        for (const auto& id : messages.group_peers(u.id)) to.insert(id);
        // colleagues_of leaves the user out, so the id is added here to reach the user's own
        // devices.
        to.insert(u.id);
        for (const auto& id : to) realtime.push(id, frame);
    };
}

void add_contact_routes(Routes r, ContactRouteDeps d) {
    // The handlers capture the stores through these references, so the stores must live as long as
    // the routes. The handlers share no other state: what one request changes, the next one reads
    // from the stores.
    UserStore& users = d.users;
    ContactStore& contacts = d.contacts;
    EnterpriseStore& enterprises = d.enterprises;
    Messaging& messaging = d.messaging;
    InboxStore& inbox = d.inbox;
    Realtime& realtime = d.realtime;

    // → {friends, colleagues}: the other side of accepted requests (with the caller's remark), and
    // the other active members of the caller's enterprises (once each, with the first enterprise).
    // People the caller blocked are left out.
    r.api.add("GET", "/api/v1/users/contacts", Access::Authenticated,
              [&users, &contacts, &enterprises](Request& req) {
                  const std::string& me = req.caller->user_id;
                  // The ids are loaded once and checked against both lists below. Only blocks made
                  // by the caller are looked up, so somebody who blocked the caller is not
                  // filtered out here.
                  std::set<std::string> blocked;
                  for (const auto& b : contacts.blocked_by(me)) blocked.insert(b.blocked_id);
                  json friends = json::array();
                  for (const auto& id : contacts.friends_of(me)) {
                      if (blocked.count(id)) continue;
                      json f = person(users, id);
                      f["relationship"] = "friend";
                      f["remark"] = contacts.remark(me, id);
                      // For a friend the key is present only when true, while the search below
                      // sends isBot in each row.
                      if (auto u = users.find(id); u && is_bot(*u)) f["isBot"] = true;
                      friends.push_back(f);
                  }
                  json colleagues = json::array();
                  // Starting with the caller's own id keeps the caller out of the colleagues
                  // without a separate test.
                  std::set<std::string> seen{me};
                  for (const auto& [enterprise, mine] : enterprises.of_user(me)) {
                      for (const auto& m : enterprises.members(enterprise.id, "active")) {
                          // insert().second is false for an id already seen, so the first
                          // enterprise wins: if a person is in enterprises A and B and A comes
                          // first, the entry carries the role, display name and department from A.
                          if (blocked.count(m.user_id) || !seen.insert(m.user_id).second) continue;
                          json c = person(users, m.user_id);
                          c["relationship"] = "colleague";
                          c["enterpriseId"] = enterprise.id;
                          c["role"] = m.role;
                          if (!m.display_name.empty()) c["enterpriseDisplayName"] = m.display_name;
                          // A member without a department id is not looked up, and an id that
                          // finds no department leaves the key out.
                          if (auto d = m.department_id.empty() ? std::nullopt : enterprises.department(enterprise.id, m.department_id))
                              c["department"] = d->name;
                          colleagues.push_back(c);
                      }
                  }
                  return ok(json{{"friends", friends}, {"colleagues", colleagues}});
              });

    // ?type=all|received|sent&page&limit → {items, pagination {page, pages, total, limit}}
    r.api.add("GET", "/api/v1/users/contacts/friend-requests", Access::Authenticated,
              [&users, &contacts](Request& req) {
                  std::string type = req.query_value("type");
                  // A missing type means "all"; the check that follows accepts only the three
                  // known words, so requests_of is never given another one.
                  if (type.empty()) type = "all";
                  if (type != "all" && type != "received" && type != "sent")
                      throw ApiError{400, "类型参数无效", "INVALID_TYPE"};
                  int64_t page = req.query_int("page", 1, 1, 1'000'000);
                  int64_t limit = req.query_int("limit", 20, 1, kMaxLimit);
                  const std::string& me = req.caller->user_id;
                  auto [rows, total] = contacts.requests_of(me, type, page, limit);
                  json items = json::array();
                  for (const auto& row : rows) items.push_back(request_json(users, row, me));
                  // Rounds up: a total of 41 with limit 20 gives (41 + 19) / 20 = 3 pages, a total
                  // of 40 gives 2 and a total of 0 gives 0. The division relies on limit being at
                  // least 1, which is the lower bound passed above.
                  int64_t pages = (total + limit - 1) / limit;
                  return ok(json{
                      {"items", items},
                      {"pagination",
                       {{"page", page}, {"pages", pages}, {"total", total}, {"limit", limit}}}});
              });

    // ?keyword&type=username|email|phone&page&limit(20) → list of users with `isFriend` and
    // `friendshipStatus`. User names match by part; e-mail and phone only as whole values.
    r.api.add("GET", "/api/v1/users/contacts/search", Access::Authenticated,
              [&users, &contacts](Request& req) {
                  // Trimmed before the checks, so a keyword of blanks is refused as empty and
                  // outer spaces do not spoil a whole-value match on e-mail or phone.
                  std::string keyword = trim(req.query_value("keyword"));
                  std::string type = req.query_value("type");
                  if (type.empty()) type = "username";
                  if (type != "username" && type != "email" && type != "phone")
                      throw ApiError{400, "类型参数无效", "INVALID_TYPE"};
                  if (keyword.empty()) throw ApiError{400, "请输入搜索关键词", "INVALID_KEYWORD"};
                  // This limit counts bytes, unlike the char_count limits below: 33 Chinese
                  // characters of three bytes each make 99 and pass, 34 make 102 and fail.
                  if (keyword.size() > 100)
                      throw ApiError{400, "搜索关键词过长", "INVALID_KEYWORD"};
                  int64_t page = req.query_int("page", 1, 1, 1'000'000);
                  int64_t limit = req.query_int("limit", 20, 1, kMaxLimit);
                  const std::string& me = req.caller->user_id;
                  auto [ids, total] = contacts.search_users(type, keyword, page, limit);
                  json out = json::array();
                  for (const auto& id : ids) {
                      auto u = users.find(id);
                      // An id whose user row is not found is skipped, so a page can hold fewer
                      // rows than `limit`.
                      if (!u) continue;
                      json row = person(users, id);
                      // The order of the tests decides the answer: friendship first, then a
                      // pending request to the caller, then the caller's own latest request. If
                      // the caller was once rejected but the other person has since asked, the
                      // result is "pending_received". The caller's own row stays "none".
                      std::string status = "none";
                      if (id != me) {
                          if (contacts.are_friends(me, id)) {
                              status = "accepted";
                          } else if (auto in = contacts.latest_request(id, me);
                                     in && in->status == "pending") {
                              status = "pending_received";
                          } else if (auto sent = contacts.latest_request(me, id); sent) {
                              // An own request marked accepted without a current friendship stays
                              // "none", so a friendship that has ended is not shown as one.
                              if (sent->status == "pending" || sent->status == "rejected")
                                  status = sent->status;
                          }
                      }
                      // Derived from the status, so the two fields cannot contradict each other.
                      row["isFriend"] = status == "accepted";
                      row["friendshipStatus"] = status;
                      row["isBot"] = is_bot(*u);
                      row["bio"] = u->bio;
                      // Only the value the caller typed in full is echoed back.
                      if (type == "email") row["email"] = u->email;
                      out.push_back(row);
                  }
                  (void)total;
                  return ok(out);
              });

    // {friendId, requestMessage?, source, groupId?} → {status: pending | accepted | blocked,
    // reason?}
    r.api.add(
        "POST", "/api/v1/users/contacts/friends", Access::Authenticated,
        [&users, &contacts, &messaging, &inbox, &realtime](Request& req) {
            json b = req.json_body();
            const std::string& me = req.caller->user_id;
            std::string friend_id = trim(text_field(b, "friendId"));
            std::string message = trim(text_field(b, "requestMessage"));
            // A missing source counts as "search", but one that is sent must be in the list, so an
            // empty text is refused.
            std::string source = b.contains("source") ? text_field(b, "source") : "search";
            static const std::set<std::string> kSources{"search",    "email", "phone", "group",
                                                        "colleague", "chat",  "card"};
            if (!kSources.count(source)) throw ApiError{400, "来源无效", "INVALID_SOURCE"};
            // Counted in characters after trimming: 50 Chinese characters pass although they take
            // 150 bytes.
            if (char_count(message) > 50)
                throw ApiError{400, "验证信息最多50个字", "INVALID_MESSAGE"};
            if (friend_id.empty()) throw ApiError{400, "请选择用户", "INVALID_FRIEND"};
            if (friend_id == me) throw ApiError{400, "不能添加自己为好友", "INVALID_FRIEND"};
            // A deleted account gets the same 404 as an id that never existed.
            auto target = users.find(friend_id);
            if (!target || target->status == "deleted")
                throw ApiError{404, "用户不存在", "USER_NOT_FOUND"};
            auto self = users.find(me);
            // Both block checks come before the friendship and bot checks, so a block in either
            // direction decides the answer. Being blocked by the target is a normal answer with a
            // status, while the caller's own block is an error, which the caller can clear by
            // unblocking first.
            if (contacts.has_blocked(friend_id, me))
                return ok(json{{"status", "blocked"}, {"reason", "blocked_by_target"}},
                          "您已被对方拉黑，无法发起好友申请");
            if (contacts.has_blocked(me, friend_id))
                throw ApiError{400, "对方在黑名单中，无法发送好友申请", "TARGET_BLOCKED"};
            if (contacts.are_friends(me, friend_id))
                return ok(json{{"status", "accepted"}}, "已是好友");
            // A bot has nobody to answer the request, so it is stored as accepted at once and the
            // private conversation is made here. This path returns before the inbox item and the
            // push.
            if (is_bot(*target)) {
                auto row = contacts.add_request(me, friend_id, message, "accepted");
                messaging.private_with(me, friend_id);
                return ok(json{{"status", "accepted"}, {"friendshipId", row.id}},
                          "已添加机器人好友");
            }
            // Only the latest request in this direction counts. While it is pending it is reused
            // with the new message, so its id stays the same and no second open request appears;
            // after a rejection or an ended friendship a new row is added.
            auto prev = contacts.latest_request(me, friend_id);
            FriendRequestRow row;
            if (prev && prev->status == "pending") {
                contacts.update_request_message(prev->id, message);
                // Read again because prev was loaded before the message was changed.
                row = *contacts.find_request(prev->id);
            } else {
                row = contacts.add_request(me, friend_id, message, "pending");
            }
            // Also runs when a pending request is repeated, so the recipient can have several open
            // items with the same friendshipId. The PUT handler below closes them by that id.
            NewInboxItem n;
            n.type = "friend.request";
            n.title = "新的好友申请";
            // The nickname, else the user name, else an empty text when the caller's own row is
            // not found.
            std::string name =
                self ? (self->nickname.empty() ? self->username : self->nickname) : "";
            n.body = name + " 申请添加您为好友";
            n.payload = {{"requesterId", me},
                         {"nickname", name},
                         {"username", self ? self->username : ""},
                         {"friendshipId", row.id}};
            // The item is stored before the push, so the frame carries the stored item in the form
            // inbox.to_json gives it.
            json item = inbox.to_json(inbox.create(friend_id, n));
            realtime.push(friend_id,
                          realtime.frame("inbox_notification_created", {{"notification", item}}));
            return ok(json{{"status", "pending"}, {"friendshipId", row.id}}, "好友申请已发送");
        });

    // {action: "accept" | "reject"}: only by the user the request was sent to, only while pending.
    // Accepting makes the private conversation; the requester hears either way; the notice closes.
    r.api.add("PUT", "/api/v1/users/contacts/friends/:friendshipId", Access::Authenticated,
              [&users, &contacts, &messaging, &inbox, &realtime](Request& req) {
                  json b = req.json_body();
                  std::string action = text_field(b, "action");
                  if (action != "accept" && action != "reject")
                      throw ApiError{400, "操作无效", "INVALID_ACTION"};
                  auto row = contacts.find_request(req.params["friendshipId"]);
                  const std::string& me = req.caller->user_id;
                  // A request addressed to someone else gets the same 404 as an unknown id, so a
                  // guess does not reveal that it exists. The sender gets it too and cannot accept
                  // their own request.
                  if (!row || row->to_id != me) throw ApiError{404, "好友申请不存在", "NOT_FOUND"};
                  // An answer is final: without this check a second call could turn a rejection
                  // into an acceptance and notify the requester again.
                  if (row->status != "pending")
                      throw ApiError{400, "该申请已处理", "ALREADY_HANDLED"};
                  bool accept = action == "accept";
                  contacts.set_request_status(row->id, accept ? "accepted" : "rejected");
                  // Stays null on a rejection; the two places that send it test `accept` first, so
                  // a rejection has no conversationId key at all.
                  json conversation;
                  if (accept) conversation = messaging.private_with(me, row->from_id).id;
                  // The query narrows the inbox to open friend-request items, at most 100 of them,
                  // and the loop then picks those that belong to this request. It does not stop at
                  // the first match, because a repeated request leaves more than one.
                  InboxQuery open_requests;
                  open_requests.type = "friend.request";
                  open_requests.status = "open";
                  open_requests.limit = 100;
                  for (const auto& item : inbox.list(me, open_requests).first) {
                      // The contains test must come first: at() throws when the key is missing,
                      // and that would break off the answer after the status was already changed.
                      if (!item.payload.contains("friendshipId") ||
                          item.payload.at("friendshipId") != row->id)
                          continue;
                      // A frame is pushed only when close returns an item, and it carries that
                      // returned item rather than the one from the list. It goes to the caller, so
                      // that the caller's other devices drop the notice as well.
                      if (auto closed = inbox.close(item.id))
                          realtime.push(me,
                                        realtime.frame("inbox_notification_updated",
                                                       {{"notification", inbox.to_json(*closed)}}));
                  }
                  // This frame goes to the requester, so it describes the caller, who is the
                  // person that answered.
                  json data = person(users, me);
                  data["friendshipId"] = row->id;
                  if (accept) data["conversationId"] = conversation;
                  realtime.push(row->from_id, realtime.frame(accept ? "friend_request_accepted"
                                                                    : "friend_request_rejected",
                                                             data));
                  // Loaded again because `row` still holds the old "pending" status and the old
                  // update time.
                  json out = request_json(users, *contacts.find_request(row->id), me);
                  if (accept) out["conversationId"] = conversation;
                  return ok(out);
              });

    // {remark}: what the caller calls a friend, at most 20 characters; empty removes it.
    r.api.add("PUT", "/api/v1/users/contacts/friends/:userId/remark", Access::Authenticated,
              [&contacts](Request& req) {
                  json b = req.json_body();
                  // Trimmed before counting, so outer spaces do not use up the 20 characters and a
                  // remark of blanks becomes the empty one that removes it.
                  std::string remark = trim(text_field(b, "remark"));
                  if (char_count(remark) > 20)
                      throw ApiError{400, "备注最多20个字", "INVALID_REMARK"};
                  const std::string& me = req.caller->user_id;
                  std::string friend_id = req.params["userId"];
                  // Remarks exist only between friends. The same test covers an unknown user id,
                  // so there is no separate user lookup.
                  if (!contacts.are_friends(me, friend_id))
                      throw ApiError{404, "对方不是你的好友", "NOT_FRIEND"};
                  contacts.set_remark(me, friend_id, remark);
                  return ok(json{{"userId", friend_id}, {"remark", remark}}, "备注已更新");
              });

    // Ends the friendship with one call for the pair. The private conversation is not touched
    // here, and no frame is pushed to the other user.
    r.api.add("DELETE", "/api/v1/users/contacts/friends/:userId", Access::Authenticated,
              [&contacts](Request& req) {
                  const std::string& me = req.caller->user_id;
                  std::string friend_id = req.params["userId"];
                  if (!contacts.are_friends(me, friend_id))
                      throw ApiError{404, "对方不是你的好友", "NOT_FRIEND"};
                  contacts.remove_friendship(me, friend_id);
                  return ok(json{{"userId", friend_id}}, "已删除好友");
              });

    // The people the caller blocked, latest first.
    r.api.add("GET", "/api/v1/users/block", Access::Authenticated,
              [&users, &contacts](Request& req) {
                  json out = json::array();
                  for (const auto& b : contacts.blocked_by(req.caller->user_id)) {
                      json p = person(users, b.blocked_id);
                      // The block time is scaled by 1000 because iso_millis takes milliseconds:
                      // 1700000000 becomes 1700000000000. The times of friend requests are passed
                      // to it unscaled.
                      p["blockedAt"] = iso_millis(b.created_at * 1000);
                      out.push_back(p);
                  }
                  return ok(out);
              });

    // {userId, reason?}: blocking ends a friendship and answers the blocked user's open request.
    r.api.add("POST", "/api/v1/users/block", Access::Authenticated,
              [&users, &contacts](Request& req) {
                  json b = req.json_body();
                  const std::string& me = req.caller->user_id;
                  std::string target = trim(text_field(b, "userId"));
                  // A missing user id and the caller's own id share this answer. It comes before
                  // the lookup, since the caller's own id would be found there.
                  if (target.empty() || target == me)
                      throw ApiError{400, "不能拉黑自己", "INVALID_TARGET"};
                  if (!users.find(target)) throw ApiError{404, "用户不存在", "USER_NOT_FOUND"};
                  contacts.set_blocked(me, target, true);
                  // Called without asking whether the two are friends, so blocking a stranger
                  // takes the same path.
                  contacts.remove_friendship(me, target);
                  // Only the latest request from the blocked person is looked at, and one that was
                  // already answered keeps its status. Unlike a rejection through the PUT route,
                  // this one pushes no frame, so the sender is not told.
                  if (auto in = contacts.latest_request(target, me); in && in->status == "pending")
                      contacts.set_request_status(in->id, "rejected");
                  return ok(json{{"userId", target}}, "已加入黑名单");
              });

    r.api.add("DELETE", "/api/v1/users/block/:userId", Access::Authenticated,
              [&contacts](Request& req) {
                  std::string target = req.params["userId"];
                  // Unblocking somebody who is not blocked is an error rather than a silent
                  // success.
                  if (!contacts.has_blocked(req.caller->user_id, target))
                      throw ApiError{404, "该用户不在黑名单中", "NOT_BLOCKED"};
                  // Lifts the block and nothing more: a friendship ended by the block stays ended
                  // and a request it rejected stays rejected, so the two have to add each other
                  // again.
                  contacts.set_blocked(req.caller->user_id, target, false);
                  return ok(json{{"userId", target}}, "已移出黑名单");
              });

    // Without the hook table the function ends here, so the routes below are not registered at
    // all.
    if (!r.hooks) return;

    // {username, blocked, on = true}: `username` blocks (or unblocks) `blocked`.
    r.hooks->add("POST", "/__test/blocks", Access::Public, [&users, &contacts](Request& req) {
        json b = req.json_body();
        auto user = users.find_by_login(b.value("username", ""));
        auto blocked = users.find_by_login(b.value("blocked", ""));
        if (!user || !blocked) throw ApiError{404, "no such user", "NOT_FOUND"};
        bool on = b.value("on", true);
        // Sets only the block itself. Unlike the user route it leaves the friendship and open
        // requests as they are, so a test can set up a block between friends.
        contacts.set_blocked(user->id, blocked->id, on);
        return ok(json{{"userId", user->id}, {"blockedId", blocked->id}, {"on", on}});
    });

    // {from, to, message?, status = "pending"}: a friend request from one user to another.
    r.hooks->add(
        "POST", "/__test/friend-requests", Access::Public, [&users, &contacts](Request& req) {
            json b = req.json_body();
            auto from = users.find_by_login(text_field(b, "from"));
            auto to = users.find_by_login(text_field(b, "to"));
            if (!from || !to) throw ApiError{404, "no such user", "NOT_FOUND"};
            if (from->id == to->id) throw ApiError{400, "not to oneself", "INVALID_BODY"};
            std::string status = b.contains("status") ? text_field(b, "status") : "pending";
            // A request can be filed as already answered, which saves a test the call that answers
            // it.
            if (status != "pending" && status != "accepted" && status != "rejected")
                throw ApiError{400, "bad status", "INVALID_BODY"};
            // Goes straight to the store: no look at blocks or earlier requests, no inbox item and
            // no push.
            auto row = contacts.add_request(from->id, to->id, text_field(b, "message"), status);
            // Shown from the recipient's side, so the direction is "received" and the person
            // fields describe the sender.
            return ok(request_json(users, row, to->id));
        });
}

}  // namespace velnor::ds
