// What a group keeps beside its conversation: its settings and announcement, each member's
// status (muted until a time, banned) and group nickname, anonymous aliases, invite links, join
// requests, the group blacklist and the audit log. Roles and membership themselves are the
// conversation's participants; the few writes the group areas make to them live here too.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "clock.hpp"
#include "db.hpp"
#include "http_types.hpp"

namespace velnor::ds {

struct GroupSettingsRow {
    std::string group_id;
    bool allow_anonymous_chat = false;
    bool allow_identity_change = true;
    std::string announcement;
    bool announcement_active = false;
    std::string announcement_published_at;  // ISO text
    // muteAll, allowMemberSearch, allowMemberInvite, showHistoryToNewMembers, memberPermissions:
    // as the group last saved them; readers apply the defaults.
    json extra = json::object();
    int64_t max_members = 500;
};

// The settings with every default filled in.
json full_settings(const GroupSettingsRow& s);

struct MemberStateRow {
    std::string status = "active";  // "active", "muted" or "banned"
    int64_t mute_until = 0;         // ms; 0 = until lifted
    std::string nickname;           // the member's name in this group
};

struct InviteRow {
    std::string code;
    std::string group_id;
    std::string creator_id;
    int64_t max_uses = 0;    // 0 = unlimited
    int64_t used_count = 0;
    int64_t expires_at = 0;  // ms; 0 = never
    int64_t created_at = 0;
    bool revoked = false;
};

struct JoinRequestRow {
    std::string group_id;
    std::string user_id;
    std::string message;
    std::string status;  // "pending", "approved", "rejected"
    int64_t created_at = 0;
};

struct BlacklistRow {
    std::string user_id;
    std::string reason;
    int64_t created_at = 0;
};

struct ActionRow {
    int64_t id = 0;
    std::string action;
    std::string operator_id;
    std::string target_id;
    int64_t created_at = 0;
};

struct AnonymousIdentityRow {
    std::string group_id;
    std::string user_id;
    std::string nickname;
    int64_t changed_at = 0;  // ms; 0 for an alias never changed by its owner
};

class GroupStore {
  public:
    GroupStore(Db& db, const Clock& clock);

    GroupSettingsRow settings(const std::string& group_id);
    void save(const GroupSettingsRow& s);

    // The member's alias in the group, made on first use.
    AnonymousIdentityRow identity(const std::string& group_id, const std::string& user_id);
    // A new alias, stamped now.
    AnonymousIdentityRow change_identity(const std::string& group_id, const std::string& user_id);

    MemberStateRow member_state(const std::string& group_id, const std::string& user_id);
    void save_member_state(const std::string& group_id, const std::string& user_id,
                           const MemberStateRow& m);

    // Membership writes on the group's conversation: a new or returning participant (with the
    // history floor when earlier messages are hidden), and the conversation's own fields.
    void add_participant(const std::string& conversation_id, const std::string& user_id,
                         int64_t history_floor);
    void update_conversation(const std::string& conversation_id, const std::string& name,
                             const std::string& avatar, const std::string& description,
                             const std::string& owner_id);

    InviteRow create_invite(const std::string& group_id, const std::string& creator_id,
                            int64_t max_uses, int64_t expires_at);
    std::optional<InviteRow> invite(const std::string& code);
    std::vector<InviteRow> invites(const std::string& group_id);
    void save_invite(const InviteRow& i);

    std::optional<JoinRequestRow> join_request(const std::string& group_id, const std::string& user_id);
    void save_join_request(const JoinRequestRow& r);
    // Pending ones, oldest first, and their count.
    std::pair<std::vector<JoinRequestRow>, int64_t> pending_requests(const std::string& group_id,
                                                                   int64_t page, int64_t limit);

    bool blacklisted(const std::string& group_id, const std::string& user_id);
    std::vector<BlacklistRow> blacklist(const std::string& group_id);
    void add_blacklist(const std::string& group_id, const std::string& user_id, const std::string& reason);
    void remove_blacklist(const std::string& group_id, const std::string& user_id);

    void record(const std::string& group_id, const std::string& action,
                const std::string& operator_id, const std::string& target_id = {});
    std::pair<std::vector<ActionRow>, int64_t> actions(const std::string& group_id, int64_t page,
                                                       int64_t limit);

    // Groups whose settings make them public (allowMemberSearch).
    std::vector<std::string> public_groups();

  private:
    std::string new_alias();

    Db& db_;
    const Clock& clock_;
};

}  // namespace velnor::ds
