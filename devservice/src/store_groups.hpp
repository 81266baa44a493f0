// What a group keeps beside its conversation: its settings (anonymous speaking), its
// announcement, and each member's anonymous alias with the time it last changed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "clock.hpp"
#include "db.hpp"

namespace velnor::ds {

struct GroupSettingsRow {
    std::string group_id;
    bool allow_anonymous_chat = false;
    bool allow_identity_change = true;
    std::string announcement;
    bool announcement_active = false;
    std::string announcement_published_at;  // ISO text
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

  private:
    std::string new_alias();

    Db& db_;
    const Clock& clock_;
};

}  // namespace velnor::ds
