// Visitor conversations of the customer-service desk: message-store conversations of type
// "cs_visitor" whose visitor is no user. Every member of the domain is a participant (so all may
// read), but only the current agent of an active, transferred or reopened chat may send. Pending
// chats reach every receiving agent of the domain; lifecycle changes post a system message that
// goes to the whole domain.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "messaging.hpp"
#include "routes.hpp"
#include "store_support.hpp"

namespace velnor::ds {

class CsDesk {
  public:
    CsDesk(SupportStore& support, Messaging& messaging);

    // Installs the send, audience and view rules of visitor chats into the messaging area.
    void install();

    // A new chat of the visitor in the domain; roundRobin domains assign it at once.
    CsSessionRow open(const std::string& domain_id, const std::string& visitor_id, const std::string& name,
                      const std::string& site_id);
    // The visitor writes; a closed chat becomes pending again.
    MessageRow visitor_says(const std::string& conversation_id, const std::string& text);
    // A member added to a domain joins its existing chats.
    void member_added(const std::string& domain_id, const std::string& user_id);

    // The chat and the caller's membership of its domain; 404 when unknown, 403 for outsiders.
    std::pair<CsSessionRow, CsMembershipRow> access(const std::string& conversation_id, const std::string& user_id);

    CsSessionRow claim(const std::string& conversation_id, const std::string& user_id);
    CsSessionRow transfer(const std::string& conversation_id, const std::string& user_id, const std::string& to);
    CsSessionRow close(const std::string& conversation_id, const std::string& user_id, const json& info);
    CsSessionRow reopen(const std::string& conversation_id, const std::string& user_id);
    // Tells the domain's admins and owners; answers how many were told.
    int64_t escalate(const std::string& conversation_id, const std::string& user_id, const std::string& reason);
    CsSessionRow join(const std::string& conversation_id, const std::string& user_id);
    CsSessionRow request_satisfaction(const std::string& conversation_id, const std::string& user_id);

    json block_json(const CsSessionRow& s);
    // The chat as the desk lists it for `viewer`.
    json item_json(const CsSessionRow& s, const std::string& viewer);
    json agent_json(const CsMembershipRow& m, const std::string& viewer);
    bool full(const CsMembershipRow& m);

    // A system message of the chat, to the whole domain.
    void post_system(const CsSessionRow& s, const std::string& action, json data);
    // A message by an agent (a public ticket comment), to the chat's audience.
    void post_as_agent(const std::string& conversation_id, const std::string& agent_id, const std::string& text);

  private:
    std::vector<std::string> audience(const CsSessionRow& s);
    json cs_frame_block(const CsSessionRow& s);
    void assign_round_robin(CsSessionRow& s);
    void push_message(const CsSessionRow& s, const MessageRow& msg, const std::vector<std::string>& to, json cs);
    CsSessionRow held_by(const std::string& conversation_id, const std::string& user_id);

    SupportStore& support_;
    Messaging& messaging_;
};

// Tickets: created from a chat, listed, worked through their states, commented (routes_cs_tickets.cpp).
void add_ticket_routes(Routes r, SupportStore& support, std::shared_ptr<CsDesk> desk);

}  // namespace velnor::ds
