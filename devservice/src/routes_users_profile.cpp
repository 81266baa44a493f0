// Other users as the signed-in user may see them: the full card (GET /users/{id}), the basic
// record, and the user search of the group and me pages. E-mail and phone only reach friends and
// colleagues; a closed account shows its status and nothing else of note.
#include <set>

#include "bots.hpp"
#include "routes.hpp"
#include "store_contacts.hpp"
#include "store_enterprise.hpp"
#include "store_users.hpp"
#include "validation.hpp"

namespace velnor::ds {

namespace {

// Shows users to each other, with the amount of detail set by how the caller relates to them. The
// relation is worked out afresh on each request from two sources, friendship in the contact store
// and shared enterprises in the enterprise store, so a change there takes effect at once. Search
// uses it to filter rows, and the full card uses it to decide on contact fields; the basic record
// is the same for all signed-in callers. Replies are built up from chosen fields rather than cut
// down from the stored row.
bool colleagues(EnterpriseStore& enterprises, const std::string& a, const std::string& b) {
    for (const auto& [enterprise, mine] : enterprises.of_user(a)) {
        // Both sides must be active: a pending or former membership of the caller is skipped here,
        // and one of the other user is left out by the filter on members.
        if (mine.status != "active") continue;
        for (const auto& m : enterprises.members(enterprise.id, "active"))
            if (m.user_id == b) return true;
    }
    return false;
}

// The shared base of the search rows and both cards. The id is given under two names, and an empty
// nickname falls back to the user name, so clients have something to show.
json basic_json(const UserRow& u) {
    return json{{"id", u.id},
                {"userId", u.id},
                {"username", u.username},
                {"nickname", u.nickname.empty() ? u.username : u.nickname},
                {"avatar", u.avatar},
                {"status", u.status},
                {"isBot", is_bot(u)}};
}

// The profile keys anyone may read; everything else in the stored profile stays private.
constexpr const char* kPublicProfileKeys[] = {
    "department", "position", "enterpriseDisplayName", "enterpriseName", "company",
    "gender",     "region",   "momentsCover"};

}  // namespace

void add_user_profile_routes(Routes r, UserStore& users, ContactStore& contacts,
                             EnterpriseStore& enterprises) {
    // ?q&scope=all|friends|contacts&includeBots → up to 20 users by user name or nickname.
    r.api.add("GET", "/api/v1/users/search", Access::Authenticated,
              [&users, &contacts, &enterprises](Request& req) {
                  std::string q = trim(req.query_value("q"));
                  // A query of spaces alone is empty after trimming and returns an empty list, not
                  // an error and not all users.
                  if (q.empty()) return ok(json::array());
                  std::string scope = req.query_value("scope");
                  bool include_bots = req.query_value("includeBots") == "true" ||
                                      req.query_value("includeBots") == "1";
                  int64_t limit = req.query_int("limit", 20, 1, 50);
                  const std::string& me = req.caller->user_id;
                  // Asks for more matches than the reply can hold, because the filters below drop
                  // some of them: with a limit of 20, the first 30 matches may be needed to fill
                  // it.
                  auto [ids, total] = contacts.search_users("username", q, 1, 200);
                  (void)total;
                  json out = json::array();
                  for (const auto& id : ids) {
                      // Counts the rows kept, not the ids looked at, so skipped users do not use
                      // up the limit.
                      if (static_cast<int64_t>(out.size()) >= limit) break;
                      if (id == me) continue;
                      auto u = users.find(id);
                      // The id comes from another store, so a user who cannot be found is skipped
                      // instead of failing the whole search.
                      if (!u || (is_bot(*u) && !include_bots)) continue;
                      bool fr = contacts.are_friends(me, id);
                      if (scope == "friends" && !fr) continue;
                      // Friendship is tested first because it is already known; the walk through
                      // enterprise members runs only for those who are not friends. A scope other
                      // than "friends" or "contacts" filters nothing.
                      if (scope == "contacts" && !fr && !colleagues(enterprises, me, id)) continue;
                      json row = basic_json(*u);
                      row["isFriend"] = fr;
                      out.push_back(row);
                  }
                  return ok(out);
              });

    r.api.add("GET", "/api/v1/users/:id/basic", Access::Authenticated, [&users](Request& req) {
        auto u = users.find(req.params["id"]);
        if (!u) throw ApiError{404, "用户不存在", "USER_NOT_FOUND"};
        return ok(basic_json(*u));
    });

    r.api.add("GET", "/api/v1/users/:id", Access::Authenticated,
              [&users, &contacts, &enterprises](Request& req) {
                  auto u = users.find(req.params["id"]);
                  if (!u) throw ApiError{404, "用户不存在", "USER_NOT_FOUND"};
                  const std::string& me = req.caller->user_id;
                  bool self = u->id == me;
                  // Both relations stay false on the caller's own card; self is kept apart and
                  // opens the contact fields by itself.
                  bool fr = !self && contacts.are_friends(me, u->id);
                  bool col = !self && colleagues(enterprises, me, u->id);
                  json out = basic_json(*u);
                  // Starts empty and takes only the listed keys, so a key newly added to stored
                  // profiles stays hidden until it is put on the list.
                  json profile = json::object();
                  for (const char* k : kPublicProfileKeys)
                      if (u->profile.contains(k)) profile[k] = u->profile[k];
                  // Taken from the basic record so that the fallback to the user name applies here
                  // too.
                  profile["nickname"] = out["nickname"];
                  profile["avatar"] = u->avatar;
                  profile["bio"] = u->bio;
                  if (self || fr || col) {
                      out["email"] = u->email;
                      out["phone"] = u->phone;
                      profile["phone"] = u->phone;
                  }
                  out["profile"] = profile;
                  out["bio"] = u->bio;
                  out["isFriend"] = fr;
                  out["isColleague"] = col;
                  // Friend comes before colleague when both hold; isFriend and isColleague still
                  // report each one.
                  out["relationship"] = fr ? "friend" : col ? "colleague" : "stranger";
                  out["isBlocked"] = contacts.has_blocked(me, u->id);
                  // The remark is the caller's own note on a friend, so the key is absent for
                  // others.
                  if (fr) out["remark"] = contacts.remark(me, u->id);
                  if (is_bot(*u)) out["bot"] = u->profile.value("bot", json::object());
                  // Each level is tested before it is read, since settings are free-form JSON. A
                  // missing section, or a value other than true, counts as false.
                  bool stranger_view = false;
                  if (u->settings.is_object() && u->settings.contains("moments") &&
                      u->settings["moments"].is_object())
                      stranger_view = u->settings["moments"].contains("strangerView") &&
                                      u->settings["moments"]["strangerView"] == true;
                  // Rebuilt with this one flag; the rest of the user's settings must not reach
                  // other users.
                  out["settings"] = {{"moments", {{"strangerView", stranger_view}}}};
                  return ok(out);
              });
}

}  // namespace velnor::ds
