/*
 * Carries messages between the members of a conversation: it checks who may take part, stores what
 * is sent and pushes frames to the members' sockets. Callers get a Membership from member_of or
 * membership and hand it to send, read or the view builders, which use its members and self as
 * they stood when it was loaded. Views are built for one viewer, self, so an anonymous sender
 * appears under an alias to others. Visitor chats, group limits and aliases depend on hooks set
 * from elsewhere. listen connects the socket frames and has to run before they can be handled.
 */
#include "messaging.hpp"

#include <algorithm>
#include <map>

#include "bots.hpp"
#include "crypto.hpp"
#include "ids.hpp"
#include "store_config.hpp"
#include "store_users.hpp"

namespace velnor::ds {

namespace {

// Gives an empty string for a non-object, a missing key or another type, so malformed client JSON
// reads as absent instead of throwing. contains must come before the const operator[], which is
// undefined for a missing key.
std::string str(const json& o, const char* key) {
    return o.is_object() && o.contains(key) && o[key].is_string() ? o[key].get<std::string>()
                                                                  : std::string();
}

// A value that is not a boolean, such as the number 1 or the string "true", gives the fallback.
bool flag(const json& o, const char* key, bool fallback) {
    return o.is_object() && o.contains(key) && o[key].is_boolean() ? o[key].get<bool>() : fallback;
}

// Whether the sender hid behind an alias; a forward's anonymous keys name its source, not its sender.
bool sent_anonymously(const MessageRow& msg) {
    return msg.message_type != "forward" && flag(msg.metadata, "isAnonymous", false);
}

// How an anonymous message's sender shows to others: "anon:<message id>" and the alias.
json anonymous_sender(const std::string& message_id, const std::string& nickname) {
    // The prefix makes the id fail is_id, so it cannot be sent back as a user id, for example to
    // private_with.
    return json{{"id", "anon:" + message_id},
                {"username", nickname},
                {"nickname", nickname},
                {"name", nickname},
                {"avatar", ""},
                {"isAnonymous", true}};
}

}  // namespace

json pagination_json(int64_t page, int64_t limit, int64_t total) {
    // Rounds up: 41 items at 20 a page give (41 + 19) / 20 = 3 pages. A limit of 0 or less skips
    // the division and gives 0 pages.
    int64_t pages = limit > 0 ? (total + limit - 1) / limit : 0;
    return {{"page", page},
            {"limit", limit},
            {"total", total},
            {"totalPages", pages},
            {"hasMore", page < pages}};
}

// Content may be a bare string or an object with a "text" key. Other shapes give an empty text,
// which no filtered word matches and which list_preview replaces.
std::string message_text(const json& content) {
    if (content.is_string()) return content.get<std::string>();
    return str(content, "text");
}

namespace {
// The list's preview for a message: its text, else a location's place, else the type in brackets
// (the client shows its own label for typed messages).
std::string list_preview(const MessageRow& msg) {
    std::string text = message_text(msg.content);
    if (!text.empty()) return text;
    if (msg.message_type == "location") {
        // A named const object, so both arms of the conditional below are const lvalues and loc
        // refers to one of them without a copy or a dangling temporary.
        const json none = json::object();
        const json& loc = msg.content.is_object() && msg.content.contains("location") ? msg.content["location"] : none;
        // Names are tried before addresses, and for each of them the metadata before the content;
        // the first one that is not empty wins.
        for (const std::string& place : {str(msg.metadata, "locationName"), str(loc, "name"), str(msg.metadata, "locationAddress"),
                                         str(loc, "address"), str(msg.content, "address")}) {
            if (!place.empty()) return place;
        }
    }
    // A message of type "image" without text gives "[image]".
    return "[" + msg.message_type + "]";
}
}  // namespace

Messaging::Messaging(const Clock& clock, UserStore& users, MessageStore& store,
                     ContactStore& contacts, ConfigStore& config, Realtime& realtime)
    : clock_(clock),
      users_(users),
      store_(store),
      contacts_(contacts),
      config_(config),
      realtime_(realtime) {}

// The handlers hold a plain this, so the object must stay in place for as long as realtime_ can
// deliver these frames.
void Messaging::listen() {
    realtime_.on("ready_for_sync", [this](const InboundFrame& f) { on_ready_for_sync(f); });
    realtime_.on("message.delivered", [this](const InboundFrame& f) { on_delivered(f); });
    realtime_.on("message.typing", [this](const InboundFrame& f) { on_typing(f); });
}

// Looked up at each call rather than kept here, and a setting that is missing or not a string
// counts as "disabled".
std::string Messaging::anonymous_mode() {
    const std::string key = "system.settings.message.anonymousChatMode";
    json c = config_.public_config({key}, "");
    return c.contains(key) && c[key].is_string() ? c[key].get<std::string>() : "disabled";
}

// ---- access ----

Membership Messaging::membership(const ConversationRow& c, const std::string& user_id) {
    // self starts as an empty row and stays empty when the user has no participant row, so an
    // empty self.user_id marks a stranger. People who left a group can still have a row, with
    // active false.
    Membership m{c, {}, store_.participants(c.id)};
    for (const auto& p : m.members) {
        if (p.user_id == user_id) m.self = p;
    }
    return m;
}

// Asks for a participant row but not for an active one, so a removed group member passes here.
// Code that needs a present member must test self.active itself, as send does for groups.
Membership Messaging::member_of(const std::string& conversation_id, const std::string& user_id) {
    auto c = store_.conversation(id_or_empty(conversation_id));
    if (!c) throw ApiError{404, "会话不存在", "CONVERSATION_NOT_FOUND"};
    Membership m = membership(*c, user_id);
    if (m.self.user_id.empty()) throw ApiError{403, "您不是该会话的参与者", "NOT_PARTICIPANT"};
    return m;
}

ConversationRow Messaging::private_with(const std::string& user_id, const std::string& peer) {
    std::string peer_id = id_or_empty(peer);
    // Compared after lower-casing, so an upper-case copy of the caller's own id is caught too,
    // given that user_id is in its stored form.
    if (peer_id == user_id) throw ApiError{400, "不能与自己创建会话", "INVALID_TARGET"};
    if (peer_id.empty() || !users_.find(peer_id)) {
        throw ApiError{404, "用户不存在", "USER_NOT_FOUND"};
    }
    // An existing conversation is returned before the block is looked at, so it can still be
    // opened; send refuses the messages themselves.
    if (auto c = store_.private_between(user_id, peer_id)) return *c;
    // Someone who blocked the caller gets no new conversation with them.
    if (contacts_.has_blocked(peer_id, user_id))
        throw ApiError{403, "对方已将你拉黑，无法发起会话", "BLOCKED"};
    return store_.create_private(user_id, peer_id);
}

// ---- sending ----

void Messaging::set_filtered_words(const std::vector<std::string>& words) {
    // Kept as one JSON array in a text setting, the form check_content parses. The new list
    // replaces the old one.
    config_.set_service_setting("filteredWords", json(words).dump());
}

void Messaging::check_content(const json& content) {
    // Parsed without exceptions: text that is not JSON gives a discarded value, which is not an
    // array, and then no word is filtered.
    json words = json::parse(config_.service_setting("filteredWords"), nullptr, false);
    if (!words.is_array()) return;
    std::string text = to_lower(message_text(content));
    for (const auto& w : words) {
        // An empty word would be found in every text and so block every message.
        if (!w.is_string() || w.get<std::string>().empty()) continue;
        // Matches inside longer words and regardless of letter case: the word "Spam" stops
        // "antispam".
        if (text.find(to_lower(w.get<std::string>())) != std::string::npos) {
            throw ApiError{400, "消息包含违规内容，无法发送", "CONTENT_FILTERED"};
        }
    }
}

// The order matters: resend lookup, permission by conversation type, word filter, metadata
// clean-up, storing, then the pushes. The refusals in this method come before store_.add, so a
// refused message is neither stored nor shown to anyone. m must have been loaded for the sender,
// since its self is taken to be from.
MessageRow Messaging::send(const Caller& from, const Membership& m, Outgoing out) {
    const ConversationRow& c = m.conversation;
    // A resend of something already stored (its reply was lost) is answered, not stored twice.
    if (!out.client_msg_id.empty()) {
        // Comes before the permission checks, so a retry still gets its stored row when the sender
        // has been blocked or removed since. Nothing is pushed a second time.
        if (auto prev = store_.by_client_id(c.id, from.user_id, out.client_msg_id)) return *prev;
    }
    if (c.type == "cs_visitor") {
        // Nobody sends into a visitor chat unless the customer-service area says who may.
        if (!visitor_rules_.check_send) throw ApiError{403, "无权在该会话发送消息", "FORBIDDEN"};
        // The hook refuses by throwing; when it returns, the send goes on.
        visitor_rules_.check_send(from.user_id, m);
    } else if (c.type == "group") {
        if (c.status == "disabled")
            throw ApiError{403, "该群已被禁用，无法发送消息", "GROUP_DISABLED"};
        if (c.status == "dissolved")
            throw ApiError{403, "该群组已解散，无法发送消息", "GROUP_DISSOLVED"};
        if (!m.self.active)
            throw ApiError{403, "您已不在该群聊中，无法发送消息", "REMOVED_FROM_CONVERSATION"};
        // Optional, unlike the visitor hook: without it an active member of a working group may
        // send.
        if (group_send_check_) group_send_check_(m);
    } else {
        // For the remaining types, a block set by another member stops the message; blocks the
        // sender has set are not looked at.
        for (const auto& p : m.members) {
            if (p.user_id != from.user_id && contacts_.has_blocked(p.user_id, from.user_id)) {
                throw ApiError{403, "对方已将你拉黑，无法发送消息", "BLOCKED"};
            }
        }
    }
    check_content(out.content);
    // Only the service says who is anonymous and under which alias. A forward's anonymous keys
    // describe its source instead: kept as text, and the forwarder stays themself.
    bool forward = out.message_type == "forward" && flag(out.metadata, "isForwarded", false);
    // Has to be read before the client's own keys are erased below.
    bool anonymous = !forward && flag(out.metadata, "isAnonymous", false);
    json source_profile;
    // A true flag proves that metadata is an object, so value, which throws on other types, can be
    // called after it.
    if (forward && flag(out.metadata, "isAnonymous", false) && out.metadata.value("anonymousProfile", json()).is_object()) {
        source_profile = json::object();
        for (const char* key : {"nickname", "avatarColor", "avatarText"}) {
            // Just these three keys are taken over, and just as non-empty strings; anything else
            // the client put into the profile is dropped.
            std::string v = str(out.metadata["anonymousProfile"], key);
            if (!v.empty()) source_profile[key] = v;
        }
    }
    if (out.metadata.is_object()) {
        // These keys belong to the service, so what the client sent is removed first and put back
        // below where it applies. A redPacket stays when service_red_packet is set. Erasing a
        // missing key does nothing.
        if (!out.service_red_packet) out.metadata.erase("redPacket");
        out.metadata.erase("isAnonymous");
        out.metadata.erase("anonymousProfile");
        out.metadata.erase("realSender");
    }
    // Without a nickname the forward goes out with no anonymous keys. With one they describe the
    // source, and sent_anonymously leaves forwards out, so the forwarder is still shown.
    if (!source_profile.is_null() && !str(source_profile, "nickname").empty()) {
        out.metadata["isAnonymous"] = true;
        out.metadata["anonymousProfile"] = source_profile;
    }
    if (anonymous) {
        // Refuses instead of sending under the real name, which the sender did not ask for.
        if (c.type != "group" || !anonymous_profiler_) {
            throw ApiError{403, "当前会话不允许匿名发言", "ANONYMOUS_NOT_ALLOWED"};
        }
        out.metadata["anonymousProfile"] = anonymous_profiler_(c, from.user_id);
        out.metadata["isAnonymous"] = true;
    }

    NewMessage n;
    n.conversation_id = c.id;
    n.sender_id = from.user_id;
    n.message_type = out.message_type;
    n.content = out.content;
    n.metadata = out.metadata;
    n.image_url = out.image_url;
    n.client_msg_id = out.client_msg_id;
    if (!out.client_msg_id.empty()) n.metadata["clientMsgId"] = out.client_msg_id;
    std::string reply_to = id_or_empty(str(out.metadata, "replyToMessageId"));
    // A quote has to come from the same conversation. Otherwise reply_to_id stays empty and the
    // message is sent without a quote, so text from another conversation cannot be pulled in by
    // its id.
    if (auto quoted = reply_to.empty() ? std::nullopt : store_.message(reply_to);
        quoted && quoted->conversation_id == c.id) {
        n.reply_to_id = quoted->id;
    }
    // Leaves out the sender and people who have left, so mentioning oneself or a former member
    // marks nobody.
    auto is_member = [&](const std::string& id) {
        return std::any_of(m.members.begin(), m.members.end(), [&](const ParticipantRow& p) {
            return p.active && p.user_id == id && id != from.user_id;
        });
    };
    std::vector<std::string> audience;
    // The hook's list replaces the active members here, so it decides who counts as a recipient in
    // a visitor chat.
    if (c.type == "cs_visitor" && visitor_rules_.audience) {
        audience = visitor_rules_.audience(m);
    } else {
        for (const auto& p : m.members)
            if (p.active) audience.push_back(p.user_id);
    }
    for (const auto& id : audience) {
        if (id != from.user_id) n.recipients.push_back(id);
    }
    if (out.metadata.contains("mentions") && out.metadata["mentions"].is_array()) {
        for (const auto& mention : out.metadata["mentions"]) {
            std::string id = id_or_empty(str(mention, "userId"));
            if (is_member(id)) n.mentioned.push_back(id);
        }
    }
    // The star stands for the whole group in place of single ids; outside groups mentionAll is
    // ignored.
    if (c.type == "group" && flag(out.metadata, "mentionAll", false)) n.mentioned.push_back("*");

    // The returned row carries the id and sequence that the frames below are built from, so it
    // must be stored before anything is pushed.
    MessageRow row = store_.add(n);
    if (anonymous) {
        // Each member sees the message as it is shown to them: the alias, or for owners who may
        // see it, the real sender too.
        for (const auto& p : m.members) {
            if (!p.active) continue;
            // message_json takes self as the viewer, so each member needs a copy with self
            // swapped. A single frame built from m would reveal the sender, because there self is
            // the sender.
            Membership view = m;
            view.self = p;
            json frame = realtime_.frame("message", message_json(row, view));
            if (p.user_id != from.user_id) {
                realtime_.push(p.user_id, frame);
            } else if (!from.session_id.empty()) {
                // The sender's other sessions get the message, while the one that sent it is left
                // out. Without a session id the sender gets no frame.
                realtime_.push(p.user_id, frame, from.session_id);
            }
        }
        if (unread_listener_ && !n.recipients.empty()) unread_listener_(n.recipients);
        if (sent_listener_) sent_listener_(from, m, row);
        return row;
    }
    json frame = realtime_.frame("message", message_json(row, m));
    if (c.type == "cs_visitor") {
        // Goes by recipients instead of tell_members, because the audience hook may choose other
        // people than the active members.
        for (const auto& id : n.recipients) realtime_.push(id, frame);
        if (!from.session_id.empty()) realtime_.push(from.user_id, frame, from.session_id);
    } else {
        tell_members(m, frame, from.user_id, from.session_id);
    }
    // Called after storing, so counts the listener looks up can include the new message.
    if (unread_listener_ && !n.recipients.empty()) unread_listener_(n.recipients);
    if (sent_listener_) sent_listener_(from, m, row);
    return row;
}

int64_t Messaging::read(const Caller& reader, const Membership& m, int64_t sequence,
                        bool notify_others) {
    int64_t at = clock_.millis();
    // Nothing past the newest known message can be marked: with last_sequence 40, a request for 50
    // becomes 40, and messages 41 to 50 stay unread when they arrive.
    sequence = std::min(sequence, m.conversation.last_sequence);
    store_.mark_read(m.self, sequence, at);
    json data = {{"conversationId", m.conversation.id},
                 {"readerId", reader.user_id},
                 {"readAt", at},
                 {"lastReadSequence", sequence}};
    if (notify_others) {
        json frame = realtime_.frame("message.read", data);
        for (const auto& p : m.members) {
            if (p.active && p.user_id != reader.user_id) realtime_.push(p.user_id, frame);
        }
    }
    // Sent whatever notify_others says, because it concerns the reader's own other sessions; the
    // session that did the reading is skipped.
    realtime_.push(reader.user_id, realtime_.frame("conversation_read_sync", data),
                   reader.session_id);
    if (unread_listener_) unread_listener_({reader.user_id});
    return at;
}

// except_user is not simply left out: their sessions other than except_session still get the
// frame, and with an empty except_session they get none. One frame serves everybody, so it must
// not hold anything that depends on the viewer.
void Messaging::tell_members(const Membership& m, const json& frame, const std::string& except_user,
                             const std::string& except_session) {
    for (const auto& p : m.members) {
        if (!p.active) continue;
        if (p.user_id != except_user) {
            realtime_.push(p.user_id, frame);
        } else if (!except_session.empty()) {
            realtime_.push(p.user_id, frame, except_session);
        }
    }
}

// ---- views ----

namespace {
json brief_of(const UserRow& u) {
    std::string name = u.nickname.empty() ? u.username : u.nickname;
    json j{{"id", u.id}, {"username", u.username}, {"nickname", name}, {"name", name}, {"avatar", u.avatar}};
    // Set just for bots, so a missing key means an ordinary user.
    if (is_bot(u)) j["isBot"] = true;
    return j;
}
}  // namespace

json Messaging::user_brief(const std::string& user_id) {
    auto u = users_.find(user_id);
    // An unknown user gives an object with nothing but the id, so readers of the other keys must
    // use value with a default.
    return u ? brief_of(*u) : json{{"id", user_id}};
}

// Builds the message as m.self sees it. The real sender is written first and replaced afterwards
// when the viewer may not know it.
json Messaging::message_json(const MessageRow& msg, const Membership& m) {
    const ConversationRow& c = m.conversation;
    // A copy, so the keys added below go to the client and not into the stored row.
    json meta = msg.metadata;
    meta["sequence"] = msg.sequence;
    if (!msg.client_msg_id.empty()) meta["clientMsgId"] = msg.client_msg_id;
    if (msg.edited_at) meta["isEdited"] = true;
    json read_by = json::array();
    for (const auto& [user, at] : store_.readers(msg.id)) read_by.push_back(user);
    json j = {{"id", msg.id},
              {"conversationId", msg.conversation_id},
              {"conversationType", c.type},
              {"senderId", msg.sender_id},
              {"sender", user_brief(msg.sender_id)},
              {"content", msg.content},
              {"messageType", msg.message_type},
              {"status", store_.status_of(msg.id)},
              {"timestamp", msg.created_at},
              {"sequence", msg.sequence},
              {"metadata", meta},
              {"readBy", read_by}};
    if (msg.edited_at) j["isEdited"] = true;
    // Senders see their own message unchanged. Any new key that names the sender must be
    // overwritten in this block as well, or it gives the alias away.
    if (sent_anonymously(msg) && m.self.user_id != msg.sender_id) {
        std::string nick = str(meta.value("anonymousProfile", json::object()), "nickname");
        j["senderId"] = "anon:" + msg.id;
        j["sender"] = anonymous_sender(msg.id, nick);
        // The mode is read when the message is viewed, not when it was sent, so changing it also
        // affects what owners see of older messages.
        if (m.self.role == "owner" && anonymous_mode() == "enabled_owner_visible") {
            j["realSender"] = user_brief(msg.sender_id);
        }
    }
    if (!msg.image_url.empty()) j["imageUrl"] = msg.image_url;
    if (!msg.reply_to_id.empty()) {
        // Loaded afresh, so the quote shows the current content. When the quoted message is gone
        // or deleted, the reply goes out without replyTo.
        auto quoted = store_.message(msg.reply_to_id);
        if (quoted && !quoted->deleted) {
            j["replyTo"] = {{"messageId", quoted->id},
                            {"content", quoted->content},
                            {"senderId", quoted->sender_id},
                            {"sender", user_brief(quoted->sender_id)}};
            // The quoted sender needs the same masking, or a reply would reveal who stands behind
            // an alias. It depends on the viewer, not on who wrote the reply.
            if (sent_anonymously(*quoted) && m.self.user_id != quoted->sender_id) {
                std::string nick =
                    str(quoted->metadata.value("anonymousProfile", json::object()), "nickname");
                j["replyTo"]["senderId"] = "anon:" + quoted->id;
                j["replyTo"]["sender"] = anonymous_sender(quoted->id, nick);
            }
        }
    }
    if (c.type == "cs_visitor") {
        // Gets j by name after the common keys are filled in, so the hook can still change or
        // remove them.
        if (visitor_rules_.decorate_message) visitor_rules_.decorate_message(j, msg, m);
    } else if (c.type == "group") {
        j["groupId"] = c.group_id;
        j["groupName"] = c.name;
        j["groupAvatar"] = c.avatar;
        j["groupType"] = "normal";
    } else {
        for (const auto& p : m.members) {
            // In a conversation of two this leaves the one who did not send.
            if (p.user_id != msg.sender_id) j["receiverId"] = p.user_id;
        }
    }
    return j;
}

json Messaging::conversation_json(const Membership& m) {
    const ConversationRow& c = m.conversation;
    const ParticipantRow& self = m.self;
    // A removed group member keeps the entry in a frozen form: the unread counts are 0 and the
    // time shown is removed_at, so later activity does not change them.
    bool removed = c.type == "group" && !self.active;
    int64_t active_count = 0;
    json participants = json::array();
    std::string peer_id;
    json group_bots = json::array();
    for (const auto& p : m.members) {
        // Counts active members, while participants also lists those who left: five rows with one
        // inactive give a count of 4.
        if (p.active) ++active_count;
        // Keeps the first member other than the viewer as the peer; groups do not use it.
        if (p.user_id != self.user_id) peer_id = peer_id.empty() ? p.user_id : peer_id;
        auto user = users_.find(p.user_id);
        json brief = user ? brief_of(*user) : json{{"id", p.user_id}};
        // A group's bots with their commands, for the composer's command list and inline queries.
        if (c.type == "group" && user && p.active && p.user_id != self.user_id && is_bot(*user))
            group_bots.push_back(bot_record(*user));
        json entry = {{"userId", p.user_id},
                      {"name", brief.value("name", "")},
                      {"avatar", brief.value("avatar", "")},
                      {"role", p.role},
                      {"isActive", p.active}};
        if (!p.active) entry["removedAt"] = p.removed_at;
        participants.push_back(entry);
    }
    int64_t last_active = removed ? self.removed_at : c.last_active_at;
    auto [mention_count, mention_id] =
        removed ? std::pair<int64_t, std::string>{0, {}} : store_.unread_mentions(self);
    json j = {{"id", c.id},
              {"conversationId", c.id},
              {"type", c.type},
              {"participantCount", active_count},
              {"participants", participants},
              {"isPinned", self.pinned},
              {"isMuted", self.muted},
              {"unreadCount", removed ? 0 : store_.unread_count(self)},
              {"unreadMentionCount", mention_count},
              {"lastActiveAt", last_active},
              {"time", last_active},
              {"createdAt", c.created_at},
              {"remark", ""}};
    if (!mention_id.empty()) j["lastMentionMessageId"] = mention_id;
    if (c.type == "group") {
        j["name"] = c.name;
        j["avatar"] = c.avatar;
        j["description"] = c.description;
        j["nickname"] = "";
        j["targetId"] = c.group_id;
        j["groupId"] = c.group_id;
        j["groupType"] = "normal";
        j["enterpriseId"] = nullptr;
        // Replaces the defaults set just above; the pair holds the enterprise id first and the
        // group type second.
        if (auto tag = group_enterprise(c.id)) {
            j["groupType"] = tag->second;
            j["enterpriseId"] = tag->first;
        }
        j["ownerId"] = c.owner_id;
        j["userRole"] = self.role;
        j["status"] = c.status;
        j["canEnter"] = self.active;
        j["removedFromConversation"] = removed;
        if (removed) j["removedAt"] = self.removed_at;
        if (!group_bots.empty() && self.active) j["groupBotCommands"] = group_bots;
    } else {
        json peer = user_brief(peer_id);
        j["name"] = peer.value("name", "");
        j["nickname"] = peer.value("nickname", "");
        j["avatar"] = peer.value("avatar", "");
        j["targetId"] = peer_id;
        j["onlineStatus"] = realtime_.online(peer_id) ? "online" : "offline";
        if (auto u = users_.find(peer_id); u && is_bot(*u)) {
            j["isBot"] = true;
            j["bot"] = bot_record(*u);
        }
    }
    // Runs after the name, avatar and target are set, so the hook can replace them. The last
    // message and preview are written later and would overwrite its values.
    if (c.type == "cs_visitor" && visitor_rules_.decorate_conversation) visitor_rules_.decorate_conversation(j, m);
    // Asks for one message through the viewer's own scope instead of going by the conversation's
    // last sequence.
    auto last = store_.newest(MessageScope::of(self), 0, 1);
    if (!last.empty()) {
        const MessageRow& msg = last.front();
        json sender = user_brief(msg.sender_id);
        std::string sender_id = msg.sender_id;
        // The same masking rule as in message_json, repeated because this short form is built
        // separately; a change to one needs the other.
        if (sent_anonymously(msg) && self.user_id != msg.sender_id) {
            sender_id = "anon:" + msg.id;
            sender = anonymous_sender(msg.id, str(msg.metadata.value("anonymousProfile", json::object()), "nickname"));
        }
        j["lastMessage"] = {{"id", msg.id},
                            {"content", msg.content},
                            {"messageType", msg.message_type},
                            {"senderId", sender_id},
                            {"senderName", sender.value("name", "")},
                            {"timestamp", msg.created_at},
                            {"sequence", msg.sequence}};
        j["lastMessageType"] = msg.message_type;
        j["preview"] = list_preview(msg);
        if (c.type == "group") j["senderName"] = sender.value("name", "");
    } else {
        // Both keys are present without a message too, as null and an empty string.
        j["lastMessage"] = nullptr;
        j["preview"] = "";
    }
    return j;
}

// ---- socket frames ----

void Messaging::on_ready_for_sync(const InboundFrame& f) {
    // Asks for one message more than the cap, to tell a full batch from a cut one. With a cap of 3
    // and 4 rows back, 3 are sent and the truncation frame follows; with exactly 3 rows there is
    // no such frame.
    auto waiting = store_.undelivered(f.from.user_id, sync_cap_ + 1);
    std::map<std::string, Membership> seen;
    int64_t sent = 0;
    for (const auto& msg : waiting) {
        if (sent == sync_cap_) break;
        // Members are loaded once per conversation, however many of its messages are waiting.
        auto it = seen.find(msg.conversation_id);
        if (it == seen.end()) {
            auto c = store_.conversation(msg.conversation_id);
            // A message whose conversation is gone is skipped and does not count towards sent.
            if (!c) continue;
            it = seen.emplace(msg.conversation_id, membership(*c, f.from.user_id)).first;
        }
        // Goes to the one socket that asked, not to the user's other sessions. Nothing is marked
        // as delivered here; on_delivered does that when the client confirms a message.
        realtime_.push_to(f.socket, realtime_.frame("message", message_json(msg, it->second)));
        ++sent;
    }
    if (static_cast<int64_t>(waiting.size()) > sync_cap_) {
        realtime_.push_to(f.socket, realtime_.frame("offline_sync_truncated",
                                                    {{"sent", sent}, {"limit", sync_cap_}}));
    }
}

void Messaging::on_delivered(const InboundFrame& f) {
    std::string id = id_or_empty(str(f.payload, "messageId"));
    auto msg = id.empty() ? std::nullopt : store_.message(id);
    // Confirming one's own message means nothing, and a deleted or unknown one is ignored without
    // a reply.
    if (!msg || msg->deleted || msg->sender_id == f.from.user_id) return;
    int64_t at = clock_.millis();
    // The sender hears just of confirmations the store accepts.
    if (!store_.mark_delivered(msg->id, f.from.user_id, at)) return;
    realtime_.push(msg->sender_id,
                   realtime_.frame("message_status", {{"messageId", msg->id},
                                                      {"conversationId", msg->conversation_id},
                                                      {"status", "delivered"},
                                                      {"userId", f.from.user_id},
                                                      {"deliveredAt", at}}));
}

void Messaging::on_typing(const InboundFrame& f) {
    auto c = store_.conversation(id_or_empty(str(f.payload, "conversationId")));
    if (!c) return;
    Membership m = membership(*c, f.from.user_id);
    // Both tests are needed: a stranger has an empty self, a former member an inactive one. Either
    // way the frame is dropped silently.
    if (m.self.user_id.empty() || !m.self.active) return;
    bool anonymous = flag(f.payload, "isAnonymous", false);
    // A frame without isTyping counts as typing; the client has to send false to end it.
    json data = {{"conversationId", c->id},
                 {"isTyping", flag(f.payload, "isTyping", true)},
                 {"isAnonymous", anonymous}};
    // An anonymous typist stays unnamed.
    if (!anonymous) {
        data["userId"] = f.from.user_id;
        json brief = user_brief(f.from.user_id);
        data["nickname"] = brief.value("nickname", "");
        data["username"] = brief.value("username", "");
    }
    // Not to the typist's own devices.
    tell_members(m, realtime_.frame("user.typing", data), f.from.user_id, {});
}

}  // namespace velnor::ds
