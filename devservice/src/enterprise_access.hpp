// Who may do what in an enterprise. A membership's permissions come from its role (a test hook may
// override one member's list); every enterprise route names the code it needs, and a disabled
// enterprise refuses every change but its owner's cancellation. Also the pieces the enterprise
// route files share: the records as the client reads them and the notices they send.
#pragma once

#include <functional>
#include <string>

#include "http_types.hpp"
#include "routes.hpp"
#include "store_enterprise.hpp"

namespace velnor::ds {

class UserStore;
class InboxStore;
class Realtime;
class Messaging;
class OperationTokens;
struct UserRow;

struct EnterpriseDeps {
    EnterpriseStore& enterprises;
    UserStore& users;
    Messaging& messaging;
    InboxStore& inbox;
    Realtime& realtime;
    OperationTokens& operations;
};

inline constexpr const char* kNoEnterpriseAccess = "无权限访问该企业";

bool is_enterprise_role(const std::string& role);  // the six roles
json role_permissions(const std::string& role);
json permissions_of(const EnterpriseMemberRow& m);
bool member_has(const EnterpriseMemberRow& m, const std::string& code);

// The enterprise and the caller's active membership; 403 for a caller who is not an active member
// and, so that ids reveal nothing, for an enterprise that does not exist.
struct EnterpriseCtx {
    EnterpriseRow e;
    EnterpriseMemberRow me;
    bool owner() const { return me.role == "owner" && e.owner_id == me.user_id; }
};
EnterpriseCtx enterprise_ctx(EnterpriseStore& enterprises, const std::string& enterprise_id,
                             const std::string& user_id);
// Refuses a change to a disabled enterprise, then a caller without `code` (any of the codes when
// several are given, separated by "|").
void require_right(const EnterpriseCtx& c, const std::string& code);
// Reading needs the code but is allowed while disabled.
void require_read(const EnterpriseCtx& c, const std::string& code);
void require_owner(const EnterpriseCtx& c);
void refuse_if_disabled(const EnterpriseRow& e);

// Statuses in which invitations and join links work ("active" and "approved").
bool enterprise_open(const EnterpriseRow& e);
// An active member of an enterprise that is in service (open as above): who may punch and approve.
bool active_enterprise_member(EnterpriseStore& enterprises, const std::string& enterprise_id, const std::string& user_id);
// Refuses a join past `settings.maxMembers`.
void check_room(EnterpriseStore& enterprises, const EnterpriseRow& e);

// Open approvals in the enterprise (of one user when `user_id` is given); the approvals area
// answers once it exists, until then there are none.
using OpenApprovals = std::function<int64_t(const std::string& enterprise_id, const std::string& user_id)>;
void set_open_approvals(OpenApprovals count);
int64_t open_approvals(const std::string& enterprise_id, const std::string& user_id);

std::string display_name_of(const UserRow& u);
json user_brief(UserStore& users, const std::string& user_id);
json enterprise_json(const EnterpriseRow& e, const EnterpriseMemberRow* m);
json employee_json(EnterpriseStore& enterprises, UserStore& users, const EnterpriseRow& e,
                   const EnterpriseMemberRow& m);

// An inbox notice for the user, announced on their sockets.
void notify(EnterpriseDeps& d, const std::string& user_id, const std::string& type, const std::string& title,
            const std::string& body, json payload);

void add_enterprise_member_routes(Routes r, EnterpriseDeps d);
void add_enterprise_org_routes(Routes r, EnterpriseDeps d);
void add_enterprise_transfer_routes(Routes r, EnterpriseDeps d);

}  // namespace velnor::ds
