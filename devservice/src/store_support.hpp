// Customer service: which users have the feature, their domain memberships with their receiving
// status and load limit, the service state of each visitor conversation (the conversation itself
// and its messages live in the message store), per-agent pins, joined admins, quick replies and
// the visitors' records.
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
    int64_t max_concurrent = 0;  // 0: no limit
};

// The service state of one visitor conversation. Times in ms, 0 = none.
struct CsSessionRow {
    std::string conversation_id;
    std::string domain_id;
    std::string visitor_id;
    std::string site_id;
    std::string status = "pending";  // pending, active, transferred, reopened, closed
    std::string current_agent_id;
    int64_t opened_at = 0;
    int64_t pending_started_at = 0;
    int64_t claimed_at = 0;
    int64_t closed_at = 0;
    int64_t transfer_count = 0;
    json conversation_tags = json::array();
    std::string satisfaction_status;
    json close_info = json::object();
};

struct CsTicketRow {
    std::string id;
    std::string code;
    std::string domain_id;
    std::string title;
    std::string description;
    std::string status = "open";  // open, in_progress, pending_customer, resolved, closed, reopened
    std::string priority = "normal";
    std::string category = "other";
    std::string assignee_id;
    std::string creator_id;
    std::string source_conversation_id;
    json related_conversation_ids = json::array();
    std::string summary;
    int64_t created_at = 0;
    int64_t updated_at = 0;
};

// One entry of a ticket's timeline: a comment or an event.
struct CsTicketEntryRow {
    std::string id;
    std::string ticket_id;
    std::string kind;  // comment, status_change, assignment
    std::string body;
    std::string visibility = "public";  // public or internal
    std::string author_id;
    std::string author_type = "agent";
    json meta = json::object();
    int64_t created_at = 0;
};

struct CsTicketFilter {
    std::vector<std::string> domains;   // the caller's domains (or the one asked for)
    std::string assignee;               // "mine": the caller's id
    bool unassigned = false;
    std::vector<std::string> statuses;  // empty: any
    std::string conversation_id;
    int64_t limit = 50;
};

struct CsQuickReplyRow {
    std::string id;
    std::string domain_id;
    std::string title;
    std::string category;
    std::string content;
    int64_t used_count = 0;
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

    std::vector<CsMembershipRow> domain_members(const std::string& domain_id);
    // Visitor chats the agent holds in active, transferred or reopened state.
    int64_t agent_load(const std::string& user_id, const std::string& domain_id);

    void insert_session(const CsSessionRow& s);
    void save_session(const CsSessionRow& s);
    std::optional<CsSessionRow> session(const std::string& conversation_id);
    // The domain's pending chats and those the agent holds or held, latest activity first.
    std::vector<CsSessionRow> sessions_for(const std::string& domain_id, const std::string& agent_id, int64_t limit);
    // Takes a pending chat for the agent; false when it is no longer pending (someone was first).
    bool claim(const std::string& conversation_id, const std::string& agent_id, int64_t at);
    std::vector<std::string> domain_conversations(const std::string& domain_id);

    void set_pin(const std::string& conversation_id, const std::string& user_id, bool on);
    bool pinned(const std::string& conversation_id, const std::string& user_id);
    void add_joined(const std::string& conversation_id, const std::string& user_id);
    std::vector<std::string> joined(const std::string& conversation_id);

    void put_quick_reply(const CsQuickReplyRow& q);
    std::vector<CsQuickReplyRow> quick_replies(const std::string& domain_id);
    std::optional<CsQuickReplyRow> quick_reply(const std::string& id);
    void use_quick_reply(const std::string& id);

    // A visitor's record as agents read it (fields of the hook, defaults filled on reading).
    void put_visitor(const std::string& visitor_id, const json& record);
    std::optional<json> visitor(const std::string& visitor_id);
    // The domains the visitor wrote to: those holding a conversation of theirs.
    std::vector<std::string> visitor_domains(const std::string& visitor_id);
    int64_t visitor_sessions(const std::string& visitor_id);

    // Tickets (store_tickets.cpp). A new ticket gets its id, code and times here.
    CsTicketRow insert_ticket(CsTicketRow t);
    void save_ticket(const CsTicketRow& t);
    std::optional<CsTicketRow> ticket(const std::string& id);
    std::vector<CsTicketRow> tickets(const CsTicketFilter& f);
    void add_entry(CsTicketEntryRow e);
    std::vector<CsTicketEntryRow> entries(const std::string& ticket_id);

  private:
    Db& db_;
    const Clock& clock_;
};

}  // namespace velnor::ds
