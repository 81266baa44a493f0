// The approval area's pieces shared by its route files: the stores it works on and the caller's
// enterprise in which lists, statistics and new requests live.
#pragma once

#include <string>

#include "http_types.hpp"
#include "routes.hpp"

namespace velnor::ds {

class ApprovalStore;
class EnterpriseStore;
class UserStore;
class InboxStore;
class Realtime;
class AttendanceStore;
class Badges;

struct ApprovalDeps {
    ApprovalStore& store;
    EnterpriseStore& enterprises;
    UserStore& users;
    InboxStore& inbox;
    Realtime& realtime;
    AttendanceStore& attendance;
    Badges& badges;
};

// The caller's current enterprise (else the first they belong to) when they are an active member
// of it and it is in service; 403 otherwise.
std::string approval_enterprise(ApprovalDeps& d, const std::string& user_id);
// The user's zone setting (else the service's default zone).
std::string approval_zone(UserStore& users, const std::string& user_id);

// GET /messages/approvals/dashboard/stats
json dashboard_stats(ApprovalDeps& d, const std::string& enterprise_id, const std::string& user_id, const Request& req);

// An approved check-in make-up adds the missing "out" punch of its day and records when in
// `formData.makeupAppliedAt`; true when it did.
bool apply_checkin_makeup(ApprovalDeps& d, json& record);

}  // namespace velnor::ds
