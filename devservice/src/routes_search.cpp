// Search: people, the caller's groups (or, with `allowMemberSearch`, the public groups the
// caller is not in and not barred from), messages of the caller's conversations, files (none yet),
// suggestions and the caller's own history. Everything is scoped to the token's user: a `userId`
// in the request is never read, and people come with public fields only (no e-mail or phone).
#include <algorithm>

#include "crypto.hpp"
#include "ids.hpp"
#include "messaging.hpp"
#include "routes.hpp"
#include "store_contacts.hpp"
#include "store_groups.hpp"
#include "store_search.hpp"
#include "store_users.hpp"
#include "validation.hpp"

namespace velnor::ds {

namespace {

// Compared with size(), so it counts bytes: 33 characters of three bytes each fit, 34 do not.
constexpr size_t kMaxKeyword = 100;
constexpr int64_t kPreviewLimit = 5;
// Applies to one conversation, not to the whole search, so a match older than the newest 5,000
// messages there is neither found nor counted in the total.
constexpr size_t kMessageScan = 5000;

// For the routes where a keyword is mandatory. A missing or non-string keyword is treated like a
// blank one and refused, and the trimmed form is what gets searched and recorded.
std::string keyword_of(const json& b) {
    std::string k = b.contains("keyword") && b["keyword"].is_string() ? trim(b["keyword"].get<std::string>()) : "";
    if (k.empty()) throw ApiError{400, "请输入搜索关键词", "INVALID_KEYWORD"};
    if (k.size() > kMaxKeyword) throw ApiError{400, "搜索关键词过长", "INVALID_KEYWORD"};
    return k;
}

// A missing or null key gives the fallback. Integers and numeric strings are clamped, not refused:
// with bounds 1 and 100, "500" becomes 100 and 0 becomes 1. A fraction such as 2.5, or a string
// that stoll cannot parse or hold, is answered with 400.
int64_t body_int(const json& b, const char* key, int64_t fallback, int64_t lo, int64_t hi) {
    if (!b.contains(key) || b[key].is_null()) return fallback;
    int64_t v = fallback;
    if (b[key].is_number_integer()) {
        v = b[key].get<int64_t>();
    } else if (b[key].is_string()) {
        try {
            v = std::stoll(b[key].get<std::string>());
        } catch (...) {
            throw ApiError{400, "请求参数错误", "INVALID_BODY"};
        }
    } else {
        throw ApiError{400, "请求参数错误", "INVALID_BODY"};
    }
    return std::clamp(v, lo, hi);
}

// Case-insensitive for ASCII; other scripts compare as they are.
bool contains_text(const std::string& haystack, const std::string& needle) {
    return to_lower(haystack).find(to_lower(needle)) != std::string::npos;
}

// Cuts one page out of a complete result, so callers must pass everything they found. Pages count
// from 1: with 45 rows, page 3 and limit 20, the loop takes indexes 40 to 44, and totalPages is
// (45 + 19) / 20 = 3. A page past the end gives empty data with the true total.
json section(const json& all, int64_t page, int64_t limit) {
    int64_t total = static_cast<int64_t>(all.size());
    json data = json::array();
    for (int64_t i = (page - 1) * limit; i < std::min(total, page * limit); ++i) data.push_back(all[i]);
    int64_t pages = limit > 0 ? (total + limit - 1) / limit : 0;
    return json{{"data", data}, {"page", page}, {"limit", limit}, {"total", total}, {"totalPages", pages}};
}

// Collects complete result lists and leaves paging to the routes. `me` must come from the caller's
// token, since it decides what is visible. The class holds references, so the stores must outlive
// it.
class Search {
  public:
    Search(UserStore& users, Messaging& mx, ContactStore& contacts, SearchStore& store)
        : users_(users), mx_(mx), contacts_(contacts), store_(store) {}

    json people(const std::string& me, const std::string& keyword) {
        json out = json::array();
        for (const auto& id : store_.users_matching(keyword, me)) {
            auto u = users_.find(id);
            if (!u) continue;
            // People who asked not to be found by search are left out.
            const json& privacy = u->settings.contains("privacy") ? u->settings["privacy"] : json::object();
            // Only an explicit false hides a person; absent privacy settings or an absent key
            // count as true.
            if (privacy.is_object() && privacy.value("allowSearch", true) == false) continue;
            std::string nickname = u->nickname.empty() ? u->username : u->nickname;
            bool bot = u->profile.is_object() && u->profile.value("isBot", false) == true;
            // The nickname and the bot flag each go out under two keys. The suggestions route
            // reads `nickname` and `is_bot` from these rows, so removing either would break it.
            out.push_back({{"id", u->id},
                           {"username", u->username},
                           {"nickname", nickname},
                           {"name", nickname},
                           {"avatar", u->avatar},
                           {"isBot", bot},
                           {"is_bot", bot}});
        }
        return out;
    }

    json groups(const std::string& me, const std::string& keyword) {
        json out = json::array();
        for (const auto& id : store_.groups_matching(keyword, me)) {
            auto c = mx_.store().conversation(id);
            if (!c) continue;
            int64_t members = 0;
            // Participant rows can be inactive, so the size of the list would overstate the
            // membership.
            for (const auto& p : mx_.store().participants(id)) members += p.active ? 1 : 0;
            out.push_back({{"id", c->group_id.empty() ? c->id : c->group_id},
                           {"conversationId", c->id},
                           {"name", c->name},
                           {"description", c->description},
                           {"avatar", c->avatar},
                           {"memberCount", members},
                           {"type", "normal"}});
        }
        return out;
    }

    // Visible messages of the caller's conversations (or of one of them), newest first. Messages
    // from people the caller blocked are left out.
    json messages(const std::string& me, const std::string& keyword, const std::string& only) {
        std::vector<std::string> ids;
        // A single conversation named by the request goes through member_of, which refuses
        // strangers, so knowing an id is not enough to search a chat.
        if (!only.empty()) {
            ids.push_back(mx_.member_of(only, me).conversation.id);
        } else {
            ids = mx_.store().list_of(me);
        }
        std::vector<std::pair<MessageRow, std::string>> found;
        for (const auto& id : ids) {
            Membership m = mx_.member_of(id, me);
            // The scope is built from the caller's own membership, so what can be found follows
            // what this member may see.
            for (const auto& msg : mx_.store().newest(MessageScope::of(m.self), 0, kMessageScan)) {
                if (msg.message_type == "system") continue;
                // The sender is compared first, so the caller's own messages skip the block
                // lookup.
                if (msg.sender_id != me && contacts_.has_blocked(me, msg.sender_id)) continue;
                if (!contains_text(message_text(msg.content), keyword)) continue;
                found.emplace_back(msg, m.conversation.type == "group" ? m.conversation.name : "");
            }
        }
        // The matches were gathered conversation by conversation, so they need one order across
        // all of them. The stable sort leaves messages with equal times in the order they were
        // gathered, which keeps paging steady.
        std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
            return a.first.created_at > b.first.created_at;
        });
        json out = json::array();
        for (const auto& [msg, conversation_name] : found) {
            // `senderId` holds the sender's brief object, not a bare id, and `conversationName` is
            // empty outside groups.
            out.push_back({{"id", msg.id},
                           {"conversationId", msg.conversation_id},
                           {"conversationName", conversation_name},
                           {"content", msg.content},
                           {"messageType", msg.message_type},
                           {"senderId", mx_.user_brief(msg.sender_id)},
                           {"metadata", msg.metadata},
                           {"createdAt", msg.created_at}});
        }
        return out;
    }

    SearchStore& store() { return store_; }

  private:
    UserStore& users_;
    Messaging& mx_;
    ContactStore& contacts_;
    SearchStore& store_;
};

}  // namespace

namespace {
// A local static is built on first use, so the finder can be set during static initialisation as
// well. Until one is set the function is empty and tests false.
std::function<json(const std::string&, const std::string&)>& file_finder() {
    static std::function<json(const std::string&, const std::string&)> f;
    return f;
}
}  // namespace

void set_file_search(std::function<json(const std::string&, const std::string&)> find) { file_finder() = std::move(find); }
const std::function<json(const std::string&, const std::string&)>& file_search() { return file_finder(); }

void add_search_routes(Routes r, UserStore& users, Messaging& mx, ContactStore& contacts,
                       SearchStore& store, GroupStore& groups) {
    auto search = std::make_shared<Search>(users, mx, contacts, store);
    const std::string base = "/api/v1/search";

    r.api.add("POST", base + "/global", Access::Authenticated, [search](Request& req) {
        json b = req.json_body();
        std::string k = keyword_of(b);
        const std::string& me = req.caller->user_id;
        // Recorded only once keyword_of has accepted the keyword, so refused input never enters
        // the history. The paged routes below do not record.
        search->store().record(me, k);
        // At most five rows of a section go out, but its `total` still counts all the matches that
        // were collected.
        return ok(json{{"users", section(search->people(me, k), 1, kPreviewLimit)},
                       {"groups", section(search->groups(me, k), 1, kPreviewLimit)},
                       {"messages", section(search->messages(me, k, ""), 1, kPreviewLimit)},
                       {"files", section(json::array(), 1, kPreviewLimit)},
                       {"articles", section(json::array(), 1, kPreviewLimit)}},
                  "搜索成功");
    });

    // Registers a search route that differs from its siblings only in `find`. `r` is captured by
    // reference because it is used only while this function runs; the handler that stays
    // registered copies `search` and `find`, so it keeps nothing that ends with this call.
    auto paged = [search, base, &r](const char* path, std::function<json(const std::string&, const std::string&, const json&)> find) {
        r.api.add("POST", base + path, Access::Authenticated, [search, find](Request& req) {
            json b = req.json_body();
            std::string k = keyword_of(b);
            int64_t page = body_int(b, "page", 1, 1, 1'000'000);
            int64_t limit = body_int(b, "limit", 20, 1, 100);
            return ok(section(find(req.caller->user_id, k, b), page, limit), "搜索成功");
        });
    };
    paged("/users", [search](const std::string& me, const std::string& k, const json&) { return search->people(me, k); });
    r.api.add("POST", base + "/groups", Access::Authenticated, [search, &mx, &groups](Request& req) {
        json b = req.json_body();
        int64_t page = body_int(b, "page", 1, 1, 1'000'000);
        int64_t limit = body_int(b, "limit", 20, 1, 100);
        const std::string& me = req.caller->user_id;
        // Only the JSON boolean true opens the public list. The string "true" or a missing key
        // searches the caller's own groups, where a keyword is required.
        if (!(b.contains("allowMemberSearch") && b["allowMemberSearch"] == true)) {
            return ok(section(search->groups(me, keyword_of(b)), page, limit), "搜索成功");
        }
        // Public groups: an empty keyword lists them all.
        std::string k = b.contains("keyword") && b["keyword"].is_string() ? trim(b["keyword"].get<std::string>()) : "";
        if (k.size() > kMaxKeyword) throw ApiError{400, "搜索关键词过长", "INVALID_KEYWORD"};
        json out = json::array();
        for (const auto& gid : groups.public_groups()) {
            auto c = mx.store().conversation_by_group(gid);
            if (!c || c->status != "active" || groups.blacklisted(gid, me)) continue;
            if (mx.group_enterprise(c->id)) continue;  // only normal groups are public
            if (!k.empty() && !contains_text(c->name, k) && !contains_text(c->description, k)) continue;
            bool member = false;
            int64_t count = 0;
            // One pass yields both the count and the caller's membership. Inactive rows count for
            // neither, so a former member can find the group again.
            for (const auto& p : mx.store().participants(c->id)) {
                count += p.active ? 1 : 0;
                member = member || (p.active && p.user_id == me);
            }
            if (member) continue;
            out.push_back({{"id", gid}, {"groupId", gid}, {"conversationId", c->id}, {"name", c->name},
                           {"description", c->description}, {"avatar", c->avatar}, {"memberCount", count},
                           {"type", "normal"}, {"allowMemberSearch", true}});
        }
        return ok(section(out, page, limit), "搜索成功");
    });
    paged("/messages", [search](const std::string& me, const std::string& k, const json& b) {
        std::string only = b.contains("conversationId") && b["conversationId"].is_string()
                               ? id_or_empty(b["conversationId"].get<std::string>())
                               : "";
        // id_or_empty gives an empty string for an unusable id, and messages() takes an empty
        // string to mean all conversations. Without this check a bad id would silently widen the
        // search. An explicit null counts as absent.
        if (b.contains("conversationId") && !b["conversationId"].is_null() && only.empty()) {
            throw ApiError{400, "会话ID无效", "INVALID_CONVERSATION"};
        }
        return search->messages(me, k, only);
    });
    paged("/files", [](const std::string& me, const std::string& k, const json&) {
        // The finder is looked up for each request, so one installed after the routes were
        // registered is still used.
        return file_search() ? file_search()(me, k) : json::array();
    });
    paged("/articles", [](const std::string&, const std::string&, const json&) { return json::array(); });

    r.api.add("POST", base + "/suggestions", Access::Authenticated, [search](Request& req) {
        json b = req.json_body();
        std::string k = keyword_of(b);
        int64_t limit = body_int(b, "limit", 10, 1, 20);
        std::string type = b.contains("type") && b["type"].is_string() ? b["type"].get<std::string>() : "";
        const std::string& me = req.caller->user_id;
        json out = json::array();
        if (type.empty() || type == "user") {
            for (const auto& u : search->people(me, k)) {
                out.push_back({{"type", "user"}, {"id", u["id"]}, {"name", u["nickname"]}, {"username", u["username"]}, {"is_bot", u["is_bot"]}});
            }
        }
        if (type.empty() || type == "group") {
            for (const auto& g : search->groups(me, k)) {
                out.push_back({{"type", "group"}, {"id", g["id"]}, {"name", g["name"]}, {"username", ""}, {"is_bot", false}});
            }
        }
        // Users are added before groups and the cut is made at the end: with limit 10, 8 users and
        // 5 groups leave 8 users and 2 groups. A type other than "user" or "group" matches neither
        // branch and gives an empty list.
        if (static_cast<int64_t>(out.size()) > limit) out.erase(out.begin() + limit, out.end());
        return ok(out);
    });

    r.api.add("GET", base + "/hot", Access::Authenticated, [](Request& req) {
        req.query_int("limit", 10, 1, 50);
        return ok(json::array());
    });

    r.api.add("GET", base + "/history", Access::Authenticated, [search](Request& req) {
        // The upper bound follows the store's kKept, so a change there also changes what may be
        // requested here.
        int64_t limit = req.query_int("limit", 10, 1, static_cast<int64_t>(SearchStore::kKept));
        return ok(search->store().list(req.caller->user_id, limit));
    });

    r.api.add("DELETE", base + "/history", Access::Authenticated, [search](Request& req) {
        search->store().clear(req.caller->user_id);
        return ok(nullptr, "清除搜索历史成功");
    });
}

}  // namespace velnor::ds
