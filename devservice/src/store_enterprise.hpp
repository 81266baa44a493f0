// Enterprises ("circles") as far as the conversation list needs them: who belongs to which, in
// which role and state (a join application is a member in state "applying"), and which group
// conversations belong to an enterprise. Made by test hooks until the console exists.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "clock.hpp"
#include "db.hpp"

namespace velnor::ds {

struct EnterpriseRow {
    std::string id;
    std::string name;
    std::string logo;
    std::string status = "active";
    std::string owner_id;
    int64_t created_at = 0;
};

struct EnterpriseMemberRow {
    std::string enterprise_id;
    std::string user_id;
    std::string role = "employee";     // owner, admin, employee
    std::string status = "active";     // active, applying
    int64_t joined_at = 0;
};

class EnterpriseStore {
  public:
    EnterpriseStore(Db& db, const Clock& clock);

    EnterpriseRow create(const std::string& name, const std::string& owner_id, const std::string& status,
                         const std::string& logo);
    std::optional<EnterpriseRow> find(const std::string& id);
    void put_member(const EnterpriseMemberRow& m);
    std::optional<EnterpriseMemberRow> member(const std::string& enterprise_id, const std::string& user_id);
    // Enterprises the user is an active member of, oldest membership first.
    std::vector<std::pair<EnterpriseRow, EnterpriseMemberRow>> of_user(const std::string& user_id);
    std::vector<EnterpriseMemberRow> members(const std::string& enterprise_id, const std::string& status);

    // A group conversation's enterprise and kind ("enterprise" or "department").
    void tag_group(const std::string& conversation_id, const std::string& enterprise_id, const std::string& kind);
    std::optional<std::pair<std::string, std::string>> group_tag(const std::string& conversation_id);

  private:
    Db& db_;
    const Clock& clock_;
};

}  // namespace velnor::ds
