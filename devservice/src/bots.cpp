#include "bots.hpp"

#include "messaging.hpp"
#include "store_users.hpp"

namespace velnor::ds {

namespace {

const json& bot_profile(const UserRow& u) {
    static const json none = json::object();
    if (!u.profile.is_object() || !u.profile.contains("bot") || !u.profile["bot"].is_object()) return none;
    return u.profile["bot"];
}

}  // namespace

bool is_bot(const UserRow& u) {
    return u.profile.is_object() && u.profile.contains("isBot") && u.profile["isBot"] == true;
}

bool answers_inline(const UserRow& u) {
    const json& b = bot_profile(u);
    return is_bot(u) && b.contains("supports_inline_queries") && b["supports_inline_queries"] == true;
}

json bot_record(const UserRow& u) {
    const json& b = bot_profile(u);
    json commands = json::array();
    if (b.contains("commands") && b["commands"].is_array()) {
        for (const auto& c : b["commands"]) {
            if (!c.is_object() || !c.contains("command") || !c["command"].is_string()) continue;
            commands.push_back({{"command", c["command"]},
                                {"description", c.contains("description") && c["description"].is_string()
                                                    ? c["description"]
                                                    : json("")}});
        }
    }
    return {{"username", u.username},
            {"name", u.nickname.empty() ? u.username : u.nickname},
            {"commands", commands},
            {"supports_inline_queries", answers_inline(u)}};
}

std::vector<UserRow> bots_in(UserStore& users, const Membership& m) {
    std::vector<UserRow> out;
    for (const auto& p : m.members) {
        if (!p.active || p.user_id == m.self.user_id) continue;
        if (auto u = users.find(p.user_id); u && is_bot(*u)) out.push_back(*u);
    }
    return out;
}

}  // namespace velnor::ds
