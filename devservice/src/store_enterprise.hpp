// Enterprises ("circles"): the records, who belongs to which (a membership has its own id, one of
// six roles and a status: active, applying, pending = invited, rejected, resigned), departments,
// ranks, positions, join links, ownership transfers and cancellation applications, and which
// group conversations belong to an enterprise. Rights are decided in enterprise_access.hpp.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "clock.hpp"
#include "db.hpp"
#include "http_types.hpp"

namespace velnor::ds {

struct EnterpriseRow {
    std::string id;
    std::string name;
    std::string logo;
    std::string status = "active";  // pending active approved rejected disabled inactive suspended
    std::string owner_id;
    int64_t created_at = 0;  // seconds
    std::string code;        // short code shown beside the name
    json profile = json::object();   // description industry scale email phone contactPerson address website
    json settings = json::object();  // allowPublicJoin requireApproval maxMembers
    std::string status_reason;       // why it was rejected or disabled
};

struct EnterpriseMemberRow {
    std::string enterprise_id;
    std::string user_id;
    std::string role = "employee";  // owner admin dept_manager dept_admin manager employee
    std::string status = "active";  // active applying pending rejected resigned
    int64_t joined_at = 0;          // milliseconds
    std::string id;                 // the membership id of the member paths
    std::string display_name;
    std::string employee_number;
    std::string department_id;
    std::string rank_id;
    std::optional<std::string> permissions_json;  // a hook's override of the role's list
    std::string invited_by;
    int64_t invited_at = 0;  // milliseconds
    std::string reason;      // rejection or resignation reason
    int64_t updated_at = 0;
};

struct DepartmentRow {
    std::string id;
    std::string enterprise_id;
    std::string name;
    std::string parent_id;
    std::string description;
    int64_t sort_order = 0;
    int64_t created_at = 0;
};

struct RankRow {
    std::string id;
    std::string enterprise_id;
    std::string code;
    std::string name;
    int64_t level = 1;
    std::string category;
    std::string description;
    int64_t created_at = 0;
};

struct PositionRow {
    std::string id;
    std::string enterprise_id;
    std::string name;
    std::string description;
    int64_t created_at = 0;
};

struct TransferRow {
    std::string id;
    std::string enterprise_id;
    std::string from_user_id;
    std::string to_user_id;
    std::string status = "pending";  // pending accepted rejected cancelled expired
    json choice = json::object();    // fromUserChoice
    std::string reason;
    int64_t created_at = 0;  // milliseconds
    int64_t expires_at = 0;
};

struct CancellationRow {
    std::string id;
    std::string enterprise_id;
    std::string user_id;
    std::string reason;
    std::string status = "pending";  // pending approved completed rejected cancelled
    int64_t created_at = 0;          // milliseconds
    int64_t reviewed_at = 0;
    std::string review_note;
};

class EnterpriseStore {
  public:
    EnterpriseStore(Db& db, const Clock& clock);

    EnterpriseRow create(const std::string& name, const std::string& owner_id, const std::string& status,
                         const std::string& logo);
    std::optional<EnterpriseRow> find(const std::string& id);
    void save(const EnterpriseRow& e);
    void remove(const std::string& id);

    // Adds or replaces the membership of (enterprise, user); a new one gets its id.
    void put_member(EnterpriseMemberRow m);
    std::optional<EnterpriseMemberRow> member(const std::string& enterprise_id, const std::string& user_id);
    std::optional<EnterpriseMemberRow> member_by_id(const std::string& enterprise_id, const std::string& id);
    // Whether the user is an active member of the enterprise.
    bool is_active_member(const std::string& enterprise_id, const std::string& user_id);
    // Enterprises the user is an active member of, oldest membership first.
    std::vector<std::pair<EnterpriseRow, EnterpriseMemberRow>> of_user(const std::string& user_id);
    // Memberships of the user in one status with their enterprise (invitations: "pending").
    std::vector<std::pair<EnterpriseRow, EnterpriseMemberRow>> of_user_in(const std::string& user_id,
                                                                         const std::string& status);
    // An empty status lists every membership.
    std::vector<EnterpriseMemberRow> members(const std::string& enterprise_id, const std::string& status);
    int64_t active_count(const std::string& enterprise_id);
    void delete_member(const std::string& enterprise_id, const std::string& user_id);

    std::vector<DepartmentRow> departments(const std::string& enterprise_id);
    std::optional<DepartmentRow> department(const std::string& enterprise_id, const std::string& id);
    void save_department(const DepartmentRow& d);  // inserts when new
    DepartmentRow add_department(DepartmentRow d);
    // Removes the department and its subtree; members in them lose their department.
    void delete_department(const std::string& enterprise_id, const std::string& id);

    std::vector<RankRow> ranks(const std::string& enterprise_id);
    std::optional<RankRow> rank(const std::string& enterprise_id, const std::string& id);
    RankRow add_rank(RankRow r);
    void save_rank(const RankRow& r);
    void delete_rank(const std::string& enterprise_id, const std::string& id);

    std::vector<PositionRow> positions(const std::string& enterprise_id);
    std::optional<PositionRow> position(const std::string& enterprise_id, const std::string& id);
    PositionRow add_position(PositionRow p);
    void save_position(const PositionRow& p);
    void delete_position(const std::string& enterprise_id, const std::string& id);

    // Join links are stored by the hash of their token; the token itself is returned once.
    std::string add_join_link(const std::string& enterprise_id, const std::string& by);
    std::optional<std::string> join_link_enterprise(const std::string& token);

    TransferRow add_transfer(TransferRow t);
    void save_transfer(const TransferRow& t);
    // The enterprise's pending transfer (an expired one is marked so and not returned).
    std::optional<TransferRow> pending_transfer(const std::string& enterprise_id);
    std::vector<TransferRow> pending_transfers_to(const std::string& user_id);

    CancellationRow add_cancellation(CancellationRow c);
    void save_cancellation(const CancellationRow& c);
    std::optional<CancellationRow> latest_cancellation(const std::string& enterprise_id);

    // A group conversation's enterprise and kind ("enterprise" or "department").
    void tag_group(const std::string& conversation_id, const std::string& enterprise_id, const std::string& kind);
    std::optional<std::pair<std::string, std::string>> group_tag(const std::string& conversation_id);

    const Clock& clock() const { return clock_; }

  private:
    Db& db_;
    const Clock& clock_;
};

}  // namespace velnor::ds
