/*
 * Carries a visitor chat from waiting to served to closed and back, on top of the message store.
 * State changes load the session row, check the caller's membership and the chat's status, write
 * the row, and then post a system message to the domain. install() gives Messaging callbacks that
 * read the session from the store on every call, so a change has to be saved before anything is
 * pushed. Those callbacks also capture this desk, which must therefore outlive their use. Who
 * hears a chat live is decided in audience(), and who may act as its agent in held_by().
 */
#include "cs_desk.hpp"

#include <algorithm>

#include "store_inbox.hpp"
#include "store_users.hpp"

namespace velnor::ds {

namespace {

// Marks a stored sender id as a visitor's: visitor 42 writes as "visitor:42". visitor_says() adds
// the prefix and the message decoration tests for it, so both must use this constant.
const std::string kVisitorPrefix = "visitor:";

// The states in which a chat has an agent who may write. Pending and closed fall outside, as would
// any status not named here.
bool serving(const std::string& status) {
    return status == "active" || status == "transferred" || status == "reopened";
}

// Zero stands for "not set", so a closed_at that was reset to 0 reaches the client as null and not
// as a date in 1970.
json time_or_null(int64_t ms) { return ms > 0 ? json(iso_millis(ms)) : json(nullptr); }

bool manager(const CsMembershipRow& m) { return m.role == "admin" || m.role == "owner"; }

}  // namespace

CsDesk::CsDesk(SupportStore& support, Messaging& messaging) : support_(support), messaging_(messaging) {}

void CsDesk::install() {
    VisitorChatRules rules;
    // Closed and pending are tested before the general check so that the client gets their own
    // error codes; any other refusal, including an unknown status, ends in CS_NOT_CURRENT_AGENT.
    rules.check_send = [this](const std::string& sender, const Membership& m) {
        auto s = support_.session(m.conversation.id);
        if (!s) throw ApiError{403, "无权在该会话发送消息", "FORBIDDEN"};
        if (s->status == "closed") throw ApiError{403, "会话已关闭", "CS_SESSION_CLOSED"};
        if (s->status == "pending") throw ApiError{403, "请先接入会话后再发送消息", "CS_CLAIM_FIRST"};
        if (!serving(s->status) || s->current_agent_id != sender)
            throw ApiError{403, "仅当前负责人可发送消息", "CS_NOT_CURRENT_AGENT"};
    };
    rules.audience = [this](const Membership& m) {
        auto s = support_.session(m.conversation.id);
        return s ? audience(*s) : std::vector<std::string>{};
    };
    rules.decorate_message = [this](json& j, const MessageRow& msg, const Membership& m) {
        auto s = support_.session(m.conversation.id);
        if (!s) return;
        j["cs"] = cs_frame_block(*s);
        // rfind with position 0 is a starts-with test: "visitor:42" matches, "x-visitor:42" does
        // not.
        if (msg.sender_id.rfind(kVisitorPrefix, 0) == 0) {
            // A visitor has no user record to draw on, so name and avatar come from the support
            // store; a missing visitor gives empty strings and the message still goes out.
            json v = support_.visitor(s->visitor_id).value_or(json::object());
            std::string name = v.value("nickname", "");
            j["senderType"] = "visitor";
            j["sender"] = {{"id", msg.sender_id}, {"name", name}, {"nickname", name}, {"username", name},
                           {"avatar", v.value("avatar", "")}};
        } else if (msg.sender_id == "system") {
            j["senderType"] = "system";
        } else {
            j["senderType"] = "agent";
        }
    };
    rules.decorate_conversation = [this](json& j, const Membership& m) {
        auto s = support_.session(m.conversation.id);
        if (!s) return;
        // Built for the reading member, because the pin is personal to that member.
        json item = item_json(*s, m.self.user_id);
        // Only these five fields are taken over. The unread count and last message that
        // item_json() also works out are dropped, and j keeps its own.
        for (const char* key : {"name", "avatar", "customerService", "visitorTags", "isPinned"}) j[key] = item[key];
        // The visitor is the other side, not a colleague who shares the chat.
        j["nickname"] = item["name"];
        j.erase("onlineStatus");
        j["targetId"] = s->visitor_id;
        j["conversationType"] = "cs_visitor";
    };
    messaging_.set_visitor_chat_rules(std::move(rules));
}

// Pending: every receiving agent of the domain; afterwards the current agent and admins who joined.
std::vector<std::string> CsDesk::audience(const CsSessionRow& s) {
    // Viewers and agents who are not receiving hear nothing live while the chat waits. close()
    // leaves current_agent_id in place, so the last agent still belongs to the audience of a
    // closed chat.
    std::vector<std::string> out;
    if (s.status == "pending") {
        for (const auto& m : support_.domain_members(s.domain_id))
            if (m.receiving_status == "receiving" && m.role != "viewer") out.push_back(m.user_id);
        return out;
    }
    if (!s.current_agent_id.empty()) out.push_back(s.current_agent_id);
    // Someone who joined may later become the current agent through a transfer; without this test
    // they would be listed twice and get each push twice.
    for (const auto& id : support_.joined(s.conversation_id))
        if (std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
    return out;
}

json CsDesk::block_json(const CsSessionRow& s) {
    json visitor = support_.visitor(s.visitor_id).value_or(json::object());
    // Clients can rely on an array here: a missing visitor, missing tags or tags of another type
    // all become an empty list.
    json tags = visitor.contains("tags") && visitor["tags"].is_array() ? visitor["tags"] : json::array();
    return {{"domainId", s.domain_id},
            {"siteId", s.site_id.empty() ? json(nullptr) : json(s.site_id)},
            {"visitorId", s.visitor_id},
            {"currentAgentId", s.current_agent_id.empty() ? json(nullptr) : json(s.current_agent_id)},
            {"status", s.status},
            {"openedAt", time_or_null(s.opened_at)},
            {"pendingStartedAt", time_or_null(s.pending_started_at)},
            {"claimedAt", time_or_null(s.claimed_at)},
            {"closedAt", time_or_null(s.closed_at)},
            {"transferCount", s.transfer_count},
            {"visitorTags", tags},
            {"conversationTags", s.conversation_tags},
            {"satisfactionStatus", s.satisfaction_status.empty() ? json(nullptr) : json(s.satisfaction_status)}};
}

// The short form of block_json() for single messages. It leaves out times, tags and counters, and
// so needs no visitor lookup per message.
json CsDesk::cs_frame_block(const CsSessionRow& s) {
    json b = {{"domainId", s.domain_id},
              {"siteId", s.site_id.empty() ? json(nullptr) : json(s.site_id)},
              {"visitorId", s.visitor_id},
              {"status", s.status},
              {"currentAgentId", s.current_agent_id.empty() ? json(nullptr) : json(s.current_agent_id)},
              {"conversationType", "cs_visitor"}};
    return b;
}

// The viewer decides the pin, the unread count and the preview. A viewer without a participant row
// gets the defaults set below: 0 unread and no last message.
json CsDesk::item_json(const CsSessionRow& s, const std::string& viewer) {
    auto c = messaging_.store().conversation(s.conversation_id);
    json v = support_.visitor(s.visitor_id).value_or(json::object());
    json block = block_json(s);
    json item = {{"id", s.conversation_id},
                 {"conversationId", s.conversation_id},
                 {"type", "cs_visitor"},
                 {"name", c ? c->name : ""},
                 {"avatar", v.value("avatar", "")},
                 {"isPinned", support_.pinned(s.conversation_id, viewer)},
                 {"visitorTags", block["visitorTags"]},
                 {"customerService", block},
                 {"unreadCount", 0},
                 {"lastMessage", nullptr}};
    // Falls back to the conversation's last activity, so a chat without messages reports the same
    // time for lastMessageAt and lastActiveAt.
    int64_t last_at = c ? c->last_active_at : 0;
    if (c) {
        auto p = messaging_.store().participant(c->id, viewer);
        if (p) {
            item["unreadCount"] = messaging_.store().unread_count(*p);
            auto last = messaging_.store().newest(MessageScope::of(*p), 0, 1);
            if (!last.empty()) {
                std::string text = message_text(last.front().content);
                item["lastMessage"] = {{"preview", text}, {"content", {{"text", text}}}};
                last_at = last.front().created_at;
            }
        }
    }
    item["stats"] = {{"lastActiveAt", time_or_null(c ? c->last_active_at : 0)}, {"lastMessageAt", time_or_null(last_at)}};
    return item;
}

// A limit of 0 or less means no limit. With a limit of 3, a load of 2 leaves room and a load of 3
// is full.
bool CsDesk::full(const CsMembershipRow& m) {
    return m.max_concurrent > 0 && support_.agent_load(m.user_id, m.domain_id) >= m.max_concurrent;
}

// Looks up the profile, presence and load of the agent on each call, so a list of agents costs
// these lookups once per entry.
json CsDesk::agent_json(const CsMembershipRow& m, const std::string& viewer) {
    json brief = messaging_.user_brief(m.user_id);
    return {{"userId", m.user_id},
            {"nickname", brief.value("nickname", "")},
            {"username", brief.value("username", "")},
            {"avatar", brief.value("avatar", "")},
            {"isMe", m.user_id == viewer},
            {"onlineStatus", messaging_.user_online(m.user_id) ? "online" : "offline"},
            {"domainRole", m.role},
            {"receivingStatus", m.receiving_status},
            {"maxConcurrent", m.max_concurrent},
            {"currentLoad", support_.agent_load(m.user_id, m.domain_id)}};
}

// Expects a message that is already stored; if the conversation is gone, nothing is sent but the
// message stays.
void CsDesk::push_message(const CsSessionRow& s, const MessageRow& msg, const std::vector<std::string>& to, json cs) {
    auto c = messaging_.store().conversation(s.conversation_id);
    if (!c) return;
    for (const auto& user : to) {
        // The frame is built anew for each recipient, as the message is rendered through that
        // user's own membership.
        Membership view = messaging_.membership(*c, user);
        json data = messaging_.message_json(msg, view);
        // Merged key by key, so the extra fields join an existing cs block and win over equal
        // keys. An empty object changes nothing.
        for (auto& [k, v] : cs.items()) data["cs"][k] = v;
        messaging_.push_to_user(user, messaging_.frame("message", data));
    }
    messaging_.unread_changed(to);
}

// Takes the session as already saved. Recipients are all domain members, including viewers and
// agents who are not receiving, unlike the narrower audience().
void CsDesk::post_system(const CsSessionRow& s, const std::string& action, json data) {
    NewMessage n;
    n.conversation_id = s.conversation_id;
    n.sender_id = "system";
    n.message_type = "system";
    n.content = {{"system", {{"action", action}, {"data", data}}}};
    std::vector<std::string> domain;
    for (const auto& m : support_.domain_members(s.domain_id)) domain.push_back(m.user_id);
    n.recipients = domain;
    MessageRow msg = messaging_.store().add(n);
    push_message(s, msg, domain, {{"broadcast", "lifecycle"}, {"action", action}});
}

// Does not go through the check_send rule, so the caller decides whether this agent may post. An
// unknown conversation is ignored without an error.
void CsDesk::post_as_agent(const std::string& conversation_id, const std::string& agent_id, const std::string& text) {
    auto s = support_.session(conversation_id);
    if (!s) return;
    NewMessage n;
    n.conversation_id = conversation_id;
    n.sender_id = agent_id;
    n.message_type = "text";
    n.content = text;
    for (const auto& id : audience(*s))
        if (id != agent_id) n.recipients.push_back(id);
    MessageRow msg = messaging_.store().add(n);
    std::vector<std::string> to = n.recipients;
    to.push_back(agent_id);
    push_message(*s, msg, to, json::object());
}

// Goes by lowest load and not by turn; on a tie the first in domain order wins. Loads of 2, 1 and
// 1 pick the second member. When nobody qualifies the chat simply stays pending.
void CsDesk::assign_round_robin(CsSessionRow& s) {
    const CsMembershipRow* best = nullptr;
    int64_t best_load = 0;
    auto members = support_.domain_members(s.domain_id);
    for (const auto& m : members) {
        if (m.receiving_status != "receiving" || m.role == "viewer" || full(m)) continue;
        int64_t load = support_.agent_load(m.user_id, m.domain_id);
        // best points into members, so that vector must stay unchanged until the last use of best.
        if (!best || load < best_load) best = &m, best_load = load;
    }
    if (!best) return;
    int64_t now = messaging_.clock().millis();
    // A refused claim leaves s as it was and posts nothing.
    if (!support_.claim(s.conversation_id, best->user_id, now)) return;
    // Read back so that the caller's row and the system message carry what the claim wrote.
    s = *support_.session(s.conversation_id);
    json brief = messaging_.user_brief(best->user_id);
    post_system(s, "cs_assigned", {{"agentId", best->user_id}, {"agentName", brief.value("name", "")}});
}

CsSessionRow CsDesk::open(const std::string& domain_id, const std::string& visitor_id, const std::string& name,
                          const std::string& site_id) {
    ConversationRow c;
    c.type = "cs_visitor";
    c.name = name;
    // The conversation comes first because its new id is the key of the session and of the
    // participants.
    c = messaging_.store().create_plain(c);
    int64_t now = messaging_.clock().millis();
    CsSessionRow s;
    s.conversation_id = c.id;
    s.domain_id = domain_id;
    s.visitor_id = visitor_id;
    s.site_id = site_id;
    s.opened_at = s.pending_started_at = now;
    support_.insert_session(s);
    // Covers those who are members now; anyone added to the domain afterwards gets in through
    // member_added().
    for (const auto& m : support_.domain_members(domain_id)) messaging_.store().add_participant(c.id, m.user_id);
    return s;
}

// Touches every conversation of the domain, whatever its status, so that the newcomer can read old
// chats too.
void CsDesk::member_added(const std::string& domain_id, const std::string& user_id) {
    for (const auto& id : support_.domain_conversations(domain_id)) messaging_.store().add_participant(id, user_id);
}

MessageRow CsDesk::visitor_says(const std::string& conversation_id, const std::string& text) {
    auto s = support_.session(conversation_id);
    if (!s) throw ApiError{404, "会话不存在", "CONVERSATION_NOT_FOUND"};
    // Dropping the agent sends the chat back to all receiving agents. The row is saved before the
    // message is pushed, as the view callbacks read the stored state.
    if (s->status == "closed") {
        s->status = "pending";
        s->current_agent_id.clear();
        s->closed_at = 0;
        s->pending_started_at = messaging_.clock().millis();
        support_.save_session(*s);
    }
    NewMessage n;
    n.conversation_id = conversation_id;
    n.sender_id = kVisitorPrefix + s->visitor_id;
    n.message_type = "text";
    n.content = text;
    // Taken after the reset above, so a chat that was closed a moment ago counts as pending here.
    bool pending = s->status == "pending";
    auto domain = support_.domain_members(s->domain_id);
    // The message is stored for the whole domain, while the live push below goes to audience()
    // alone.
    for (const auto& m : domain) n.recipients.push_back(m.user_id);
    MessageRow msg = messaging_.store().add(n);
    auto to = audience(*s);
    push_message(*s, msg, to, pending ? json{{"broadcast", "pending"}} : json::object());
    // A roundRobin domain hands a waiting chat to an agent as soon as there is one.
    if (pending) {
        // The strategy sits on the membership rows, and one row with roundRobin is enough. This
        // runs again on each message while the chat waits, so a chat that found no free agent gets
        // another try when the visitor next writes.
        auto dom = std::find_if(domain.begin(), domain.end(), [](const CsMembershipRow& m) { return m.assign_strategy == "roundRobin"; });
        if (dom != domain.end()) assign_round_robin(*s);
    }
    return msg;
}

std::pair<CsSessionRow, CsMembershipRow> CsDesk::access(const std::string& conversation_id, const std::string& user_id) {
    // An empty id counts as unknown without asking the store.
    auto s = conversation_id.empty() ? std::nullopt : support_.session(conversation_id);
    if (!s) throw ApiError{404, "会话不存在", "CONVERSATION_NOT_FOUND"};
    auto m = support_.membership(user_id, s->domain_id);
    if (!m) throw ApiError{403, "不是该客服域成员", "NOT_DOMAIN_MEMBER"};
    return {*s, *m};
}

// The gate for transfer, close, escalate and satisfaction requests. Rank does not help: an admin
// or owner who is not the current agent is refused too.
CsSessionRow CsDesk::held_by(const std::string& conversation_id, const std::string& user_id) {
    auto [s, m] = access(conversation_id, user_id);
    if (!serving(s.status) || s.current_agent_id != user_id)
        throw ApiError{403, "仅当前负责人可操作该会话", "CS_NOT_CURRENT_AGENT"};
    return s;
}

CsSessionRow CsDesk::claim(const std::string& conversation_id, const std::string& user_id) {
    auto [s, m] = access(conversation_id, user_id);
    if (m.role == "viewer") throw ApiError{403, "观察者不能接入会话", "CS_VIEWER"};
    // The status test spares a pointless claim; when two agents both read "pending", the result of
    // the store's claim decides, and a refused caller gets the same 409. The concurrency limit is
    // not consulted here, unlike in transfer().
    if (s.status != "pending" || !support_.claim(conversation_id, user_id, messaging_.clock().millis()))
        throw ApiError{409, "会话已被接入", "CS_ALREADY_CLAIMED"};
    CsSessionRow now = *support_.session(conversation_id);
    json brief = messaging_.user_brief(user_id);
    post_system(now, "cs_assigned", {{"agentId", user_id}, {"agentName", brief.value("name", "")}});
    return now;
}

CsSessionRow CsDesk::transfer(const std::string& conversation_id, const std::string& user_id, const std::string& to) {
    CsSessionRow s = held_by(conversation_id, user_id);
    // An empty target and a transfer to oneself both become "no target" and share the 400 below
    // with viewers, full agents and those not receiving.
    auto target = to.empty() || to == user_id ? std::nullopt : support_.membership(to, s.domain_id);
    if (!target || target->role == "viewer" || target->receiving_status != "receiving" || full(*target))
        throw ApiError{400, "目标客服不可接收转接", "CS_TARGET_UNAVAILABLE"};
    s.status = "transferred";
    s.current_agent_id = to;
    s.transfer_count += 1;
    // Restarts with the new agent, so claimedAt tells when the present one took over, not the
    // first.
    s.claimed_at = messaging_.clock().millis();
    support_.save_session(s);
    post_system(s, "cs_transferred",
                {{"fromAgentId", user_id}, {"toAgentId", to},
                 {"fromAgentName", messaging_.user_brief(user_id).value("name", "")},
                 {"toAgentName", messaging_.user_brief(to).value("name", "")}});
    return s;
}

CsSessionRow CsDesk::close(const std::string& conversation_id, const std::string& user_id, const json& info) {
    CsSessionRow s = held_by(conversation_id, user_id);
    s.status = "closed";
    s.closed_at = messaging_.clock().millis();
    // Stored as given; current_agent_id stays, which keeps the closing agent on record.
    s.close_info = info;
    support_.save_session(s);
    post_system(s, "cs_closed", {{"closedBy", user_id}});
    return s;
}

// Any member but a viewer may do this, not just the former agent. The caller becomes the current
// agent at once, so the chat skips the pending state.
CsSessionRow CsDesk::reopen(const std::string& conversation_id, const std::string& user_id) {
    auto [s, m] = access(conversation_id, user_id);
    if (m.role == "viewer") throw ApiError{403, "观察者不能重开会话", "CS_VIEWER"};
    if (s.status != "closed") throw ApiError{409, "会话未关闭", "CS_NOT_CLOSED"};
    s.status = "reopened";
    s.current_agent_id = user_id;
    s.closed_at = 0;
    s.opened_at = messaging_.clock().millis();
    support_.save_session(s);
    post_system(s, "cs_reopened", {{"reopenedBy", user_id}});
    return s;
}

// Changes no state and stores no message. The caller is skipped even when they are a manager, and
// the count is of notices pushed, whether or not anyone was online.
int64_t CsDesk::escalate(const std::string& conversation_id, const std::string& user_id, const std::string& reason) {
    CsSessionRow s = held_by(conversation_id, user_id);
    int64_t told = 0;
    json notice = messaging_.frame("cs.escalation", {{"conversationId", s.conversation_id},
                                                     {"domainId", s.domain_id},
                                                     {"fromUserId", user_id},
                                                     {"reason", reason}});
    for (const auto& m : support_.domain_members(s.domain_id)) {
        if (!manager(m) || m.user_id == user_id) continue;
        messaging_.push_to_user(m.user_id, notice);
        ++told;
    }
    return told;
}

// Joining adds the manager to audience() but not to the senders: check_send still accepts the
// current agent alone.
CsSessionRow CsDesk::join(const std::string& conversation_id, const std::string& user_id) {
    auto [s, m] = access(conversation_id, user_id);
    if (!manager(m)) throw ApiError{403, "需域管理员权限", "CS_ADMIN_ONLY"};
    if (s.status == "closed" || s.status == "pending") throw ApiError{409, "会话当前不可加入", "CS_NOT_JOINABLE"};
    support_.add_joined(conversation_id, user_id);
    return s;
}

CsSessionRow CsDesk::request_satisfaction(const std::string& conversation_id, const std::string& user_id) {
    CsSessionRow s = held_by(conversation_id, user_id);
    // An open or answered invitation blocks another one. reopen() does not touch this field, so
    // the block outlasts a close and reopen.
    if (s.satisfaction_status == "submitted" || s.satisfaction_status == "pending")
        throw ApiError{409, "已邀请过评价", "CS_SATISFACTION_REQUESTED"};
    s.satisfaction_status = "pending";
    support_.save_session(s);
    post_system(s, "cs_satisfaction_invite", json::object());
    return s;
}

}  // namespace velnor::ds
