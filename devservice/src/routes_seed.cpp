// A crowd in one request: tests that need a hundred accounts with a chat each would otherwise
// pay a slow password hash and several round trips per account, which a loaded machine cannot
// finish in a set-up's time.
#include <set>

#include "crypto.hpp"
#include "messaging.hpp"
#include "routes.hpp"
#include "store_users.hpp"

namespace velnor::ds {

namespace {

constexpr size_t kMaxSeedUsers = 2000;
constexpr size_t kMaxSeedMessages = 20000;

std::string string_field(const json& o, const char* key) {
    if (!o.is_object() || !o.contains(key)) return "";
    if (!o[key].is_string()) throw ApiError{400, std::string(key) + " must be a string", "INVALID_BODY"};
    return o[key].get<std::string>();
}

const json& array_field(const json& b, const char* key) {
    static const json empty = json::array();
    if (!b.contains(key)) return empty;
    if (!b[key].is_array()) throw ApiError{400, std::string(key) + " must be an array", "INVALID_BODY"};
    return b[key];
}

}  // namespace

void add_seed_hooks(Routes r, UserStore& users, SessionStore& sessions, Messaging& mx) {
    if (!r.hooks) return;

    // {password, users: [{username, nickname?}], chats: [{from, to, texts: [..]}]}
    //   → {users: [{id, username, token}], chats: [{id, from, to, messageIds}]}
    // Every account gets the one plain `password` (hashed once) and a signed-in session; a chat
    // is the private conversation of two usernames (made when missing) with `texts` sent by
    // `from` in order, through the same road as a send.
    r.hooks->add("POST", "/__test/seed", Access::Public, [&users, &sessions, &mx](Request& req) {
        json b = req.json_body();
        if (!b.is_object()) throw ApiError{400, "body must be an object", "INVALID_BODY"};
        const json& people = array_field(b, "users");
        const json& chats = array_field(b, "chats");
        if (people.size() > kMaxSeedUsers) throw ApiError{413, "too many users", "TOO_MANY"};
        size_t texts = 0;
        for (const auto& c : chats) {
            if (c.is_object() && c.contains("texts") && c["texts"].is_array()) texts += c["texts"].size();
        }
        if (texts > kMaxSeedMessages) throw ApiError{413, "too many messages", "TOO_MANY"};

        json made = json::array();
        if (!people.empty()) {
            std::string password = string_field(b, "password");
            if (password.empty()) throw ApiError{400, "password required", "INVALID_BODY"};
            // Checked whole before anything is written, so a refusal leaves no half crowd.
            std::set<std::string> names;
            for (const auto& p : people) {
                std::string name = string_field(p, "username");
                if (name.empty()) throw ApiError{400, "username required", "INVALID_BODY"};
                if (!names.insert(name).second || users.username_taken(name))
                    throw ApiError{409, "用户名已存在: " + name, "USERNAME_EXISTS"};
                string_field(p, "nickname");
            }
            const std::string hash = password_hash(sha256_hex(password));
            for (const auto& p : people) {
                NewUser u;
                u.username = string_field(p, "username");
                u.nickname = string_field(p, "nickname");
                u.wire_password = sha256_hex(password);
                u.stored_hash = hash;
                UserRow row = *users.find(users.create(u));
                TokenPair pair = sessions.open(row, "seed-" + row.id);
                made.push_back({{"id", row.id}, {"username", row.username}, {"token", pair.access_token}});
            }
        }

        json opened = json::array();
        for (const auto& c : chats) {
            auto from = users.find_by_login(string_field(c, "from"));
            auto to = users.find_by_login(string_field(c, "to"));
            if (!from || !to) throw ApiError{404, "chat between unknown users", "NOT_FOUND"};
            ConversationRow conv = mx.private_with(from->id, to->id);
            json ids = json::array();
            const json& list = array_field(c, "texts");
            for (const auto& text : list) {
                if (!text.is_string()) throw ApiError{400, "texts must be strings", "INVALID_BODY"};
                Outgoing out;
                out.content = text;
                ids.push_back(mx.send(Caller{from->id, {}}, mx.member_of(conv.id, from->id), out).id);
            }
            opened.push_back({{"id", conv.id}, {"from", from->username}, {"to", to->username}, {"messageIds", ids}});
        }
        return ok(json{{"users", made}, {"chats", opened}});
    });
}

}  // namespace velnor::ds
