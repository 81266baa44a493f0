// Customer service as far as the conversation list and the contact card need it: which users have
// the feature, their domain memberships with their receiving status, the visitor conversations of
// a domain and the visitors' records.
// Seeded by test hooks until the desk exists.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "clock.hpp"
#include "db.hpp"
#include "http_types.hpp"

namespace velnor::ds {

struct CsMembershipRow {
    std::string domain_id;
    std::string user_id;
    std::string domain_name;
    std::string domain_code;
    std::string assign_strategy = "manual";
    std::string role = "agent";
    std::string receiving_status = "idle";  // receiving, paused, idle
    bool is_default = false;
};

class SupportStore {
  public:
    SupportStore(Db& db, const Clock& clock);

    bool feature_enabled(const std::string& user_id);
    void set_feature(const std::string& user_id, bool on);

    void put_membership(const CsMembershipRow& m);
    std::vector<CsMembershipRow> memberships(const std::string& user_id);
    std::optional<CsMembershipRow> membership(const std::string& user_id, const std::string& domain_id);
    // Sets one domain's status; "receiving" pauses any other domain that was receiving.
    void set_receiving(const std::string& user_id, const std::string& domain_id, const std::string& status);

    // A visitor conversation of a domain, as the service keeps it (the item JSON), with the agent
    // it is assigned to (empty while pending).
    void put_conversation(const std::string& domain_id, const std::string& agent_id, const json& item);
    std::vector<json> conversations(const std::string& domain_id, const std::string& agent_id, int64_t limit);

    // A visitor's record as agents read it (fields of the hook, defaults filled on reading).
    void put_visitor(const std::string& visitor_id, const json& record);
    std::optional<json> visitor(const std::string& visitor_id);
    // The domains the visitor wrote to: those holding a conversation of theirs.
    std::vector<std::string> visitor_domains(const std::string& visitor_id);
    int64_t visitor_sessions(const std::string& visitor_id);

  private:
    Db& db_;
    const Clock& clock_;
};

}  // namespace velnor::ds
