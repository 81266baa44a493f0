// The group areas' shared ground: a group loaded with the caller's place in it, the role table
// the service enforces (the client only hides what this refuses), and the group's JSON forms.
//
// Refusal texts: a stranger or a removed member gets the not-a-member texts ("无权限查看此群组",
// "您已不在该群组中"); a member refused by role gets texts that never match those, so a client
// does not drop a group the user is still in.
#pragma once

#include <optional>
#include <string>

#include "messaging.hpp"
#include "routes.hpp"
#include "store_groups.hpp"

namespace velnor::ds {

class InboxStore;

struct GroupCtx {
    ConversationRow c;
    Membership m;
    GroupSettingsRow s;
    std::string type = "normal";  // "normal", "enterprise" or "department"
    std::string enterprise_id;
    std::string role;  // the caller's: "owner", "admin", "member", or empty for a non-member

    const std::string& id() const { return c.group_id; }
    bool manager() const { return role == "owner" || role == "admin"; }
    bool member() const { return !role.empty(); }
    bool flag(const char* key) const;            // a top-level setting with its default
    bool member_may(const char* key) const;      // memberPermissions.<key> with its default
    const ParticipantRow* participant(const std::string& user_id) const;  // active ones only
    int64_t active_count() const;
};

// What the group areas work with.
struct GroupDeps {
    Messaging& mx;
    GroupStore& groups;
    InboxStore& inbox;
};

GroupCtx load_group(GroupDeps& d, const std::string& id_or_conversation, const std::string& caller);

// Refusals (ApiError 403) unless the caller qualifies.
void require_member(const GroupCtx& g);
// Members, and non-members of a public normal group who are not on its blacklist.
void require_viewer(GroupDeps& d, const GroupCtx& g, const std::string& caller);
void require_manager(const GroupCtx& g);
void require_owner(const GroupCtx& g);
void require_normal(const GroupCtx& g, const char* what);
// Mute and removal rights over `target`: managers; never self or the owner; an admin only by
// the owner.
void require_rights_over(const GroupCtx& g, const std::string& caller, const ParticipantRow& target);

// A member's mute is in force now.
bool muted_now(const MemberStateRow& m, int64_t now_ms);

json group_json(GroupDeps& d, const GroupCtx& g, const std::string& caller);
json member_json(GroupDeps& d, const GroupCtx& g, const ParticipantRow& p);
std::string user_name(GroupDeps& d, const std::string& user_id);

// Adds users as members (history floor by the group's setting), records "join" and tells them.
void admit(GroupDeps& d, const GroupCtx& g, const std::vector<std::string>& user_ids);
// Tells the members and `removed` that `removed` left the group.
void tell_removed(GroupDeps& d, const GroupCtx& g, const std::string& removed, const std::string& by);
// Pushes an inbox notice to its owner.
void file_notice(GroupDeps& d, const std::string& user_id, const std::string& type,
                 const std::string& title, const std::string& body, const json& payload);

// ms since the epoch of an ISO-8601 UTC time ("2026-01-02T03:04:05.678Z"); nullopt if unreadable.
std::optional<int64_t> parse_iso_millis(const std::string& text);
size_t utf8_length(const std::string& s);

void add_group_member_routes(Routes r, GroupDeps& d);
void add_group_invite_routes(Routes r, GroupDeps& d);

}  // namespace velnor::ds
