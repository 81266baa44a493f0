// Messages: sending, history (page, context and cursor forms), read marks, forwarding, edits,
// deletion, favourites and readers; and the area's test hooks.
#include <algorithm>
#include <limits>
#include <map>
#include <set>

#include "ids.hpp"
#include "messaging.hpp"
#include "routes.hpp"
#include "store_users.hpp"
#include "validation.hpp"

namespace velnor::ds {

namespace {

// Serves the message endpoints: each handler resolves the caller's Membership first, then reads or
// changes rows through the Messaging object and its store, and answers with the view built by
// message_json. Sends pass through outgoing_from and send_target before mx.send, in that order.
// Handlers that start from a message id mostly go through visible_message, which hides deleted
// messages and those outside the caller's sequence range behind one 404. History has three forms
// that share one MessageScope and return messages newest first. Edits and recalls write the
// changed row back before the members are told.
constexpr size_t kMaxContentBytes = 64 * 1024;
// A chat record carries up to a hundred messages, long ones included.
constexpr size_t kMaxChatRecordBytes = 1024 * 1024;
// Counted in bytes. The limit covers an id from the body as well as one found in the metadata,
// because outgoing_from checks it after choosing between them.
constexpr size_t kMaxClientIdLength = 128;
// A message may be recalled this long after it was sent, by the service's clock.
constexpr int64_t kRecallWindowMs = 120'000;

// The set is a function-local static, built on the first call and shared by later ones. A type
// missing here is refused by outgoing_from before its content is looked at.
const std::set<std::string>& known_types() {
    static const std::set<std::string> types = {
        "text",  "link-preview", "image",       "sticker",   "file",     "video", "audio",
        "voice", "music",        "video_note",  "animation", "location", "share", "call",
        "card",  "forward",      "chat-record", "system",    "rich-text"};
    return types;
}

// These types must carry non-blank text. The edit handler does not use this test: it accepts text
// and rich-text but refuses link-preview.
bool is_text_type(const std::string& type) {
    return type == "text" || type == "rich-text" || type == "link-preview";
}

// An address the page may load: http(s) or a path on the service host.
bool safe_image_url(const std::string& url) {
    if (url.rfind("https://", 0) == 0 || url.rfind("http://", 0) == 0) return true;
    // "/a.png" passes. "//host/a.png" does not, since a browser reads it as an address on another
    // host, and a lone "/" fails the length test.
    return url.size() > 1 && url[0] == '/' && url[1] != '/';
}

// The limit applies to content and metadata separately, so a message may carry up to this size of
// each.
size_t content_limit(const std::string& type) {
    return type == "chat-record" ? kMaxChatRecordBytes : kMaxContentBytes;
}

// Shared by sends and edits, so both keep the same rules on shape, blank text and size. Throws a
// 400 on the first rule broken and otherwise returns the content unchanged, without trimming it.
json checked_content(const json& body, const std::string& type) {
    // Missing content becomes an empty string. That fails below for the text types, but passes for
    // an image or sticker, which may need no text.
    json content = body.contains("content") ? body["content"] : json("");
    if (!content.is_string() && !content.is_object()) {
        throw ApiError{400, "消息内容格式错误", "INVALID_CONTENT"};
    }
    if (is_text_type(type) && trim(message_text(content)).empty()) {
        throw ApiError{400, "消息内容不能为空", "EMPTY_CONTENT"};
    }
    // Measured on the serialized JSON, so quotes and escapes count. A plain ASCII string of 65,534
    // characters gains two quotes and just fits the 65,536 byte limit; one more character is
    // refused.
    if (content.dump().size() > content_limit(type)) {
        throw ApiError{400, "消息内容过长", "CONTENT_TOO_LONG"};
    }
    return content;
}

// Turns a request body into an Outgoing or throws a 400. It touches no store, so a bad body leaves
// nothing behind. The type is settled first because the content and metadata limits depend on it.
Outgoing outgoing_from(const json& b) {
    Outgoing out;
    out.message_type = text_field(b, "messageType");
    if (out.message_type.empty()) out.message_type = "text";
    if (!known_types().count(out.message_type)) {
        throw ApiError{400, "不支持的消息类型", "INVALID_MESSAGE_TYPE"};
    }
    out.content = checked_content(b, out.message_type);
    // Metadata that is not an object is ignored rather than refused.
    if (b.contains("metadata") && b["metadata"].is_object()) out.metadata = b["metadata"];
    if (out.metadata.dump().size() > content_limit(out.message_type)) {
        throw ApiError{400, "消息内容过长", "CONTENT_TOO_LONG"};
    }
    std::string reply = text_field(b, "replyToMessageId");
    // A reply id already inside the metadata wins over the one at the top level of the body.
    if (!reply.empty() && !out.metadata.contains("replyToMessageId")) {
        out.metadata["replyToMessageId"] = reply;
    }
    out.client_msg_id = text_field(b, "clientMsgId");
    // Here the top level wins, and the metadata is the fallback.
    if (out.client_msg_id.empty()) out.client_msg_id = text_field(out.metadata, "clientMsgId");
    if (out.client_msg_id.size() > kMaxClientIdLength) {
        throw ApiError{400, "客户端消息ID无效", "INVALID_CLIENT_MSG_ID"};
    }
    std::string image = text_field(b, "imageUrl");
    // An imageUrl sent with another message type is dropped without an error, so its form is not
    // checked either.
    if ((out.message_type == "image" || out.message_type == "sticker") && !image.empty()) {
        if (!safe_image_url(image)) throw ApiError{400, "图片地址无效", "INVALID_IMAGE_URL"};
        out.image_url = image;
    }
    return out;
}

// The conversation a send names: by id, else by group id, else the private one with receiverId.
Membership send_target(Messaging& mx, const json& b, const Caller& me) {
    // All three ways of naming the target end in member_of, so the send handler gets a Membership
    // of the caller whichever field was used.
    std::string conversation = text_field(b, "conversationId");
    if (!conversation.empty()) return mx.member_of(conversation, me.user_id);
    std::string group = text_field(b, "groupId");
    if (!group.empty()) {
        auto c = mx.store().conversation_by_group(id_or_empty(group));
        if (!c) throw ApiError{404, "会话不存在", "CONVERSATION_NOT_FOUND"};
        return mx.member_of(c->id, me.user_id);
    }
    std::string receiver = text_field(b, "receiverId");
    if (!receiver.empty())
        return mx.member_of(mx.private_with(me.user_id, receiver).id, me.user_id);
    throw ApiError{400, "缺少会话ID", "MISSING_CONVERSATION"};
}

// A message the caller may see, with the caller's membership of its conversation.
std::pair<MessageRow, Membership> visible_message(Messaging& mx, const std::string& id,
                                                  const Caller& me) {
    auto msg = mx.store().message(id_or_empty(id));
    // A recalled message keeps its row with `deleted` set, so the flag has to be tested besides
    // the lookup.
    if (!msg || msg->deleted) throw ApiError{404, "消息不存在", "MESSAGE_NOT_FOUND"};
    Membership m = mx.member_of(msg->conversation_id, me.user_id);
    // The floor is exclusive and the ceiling inclusive: with floor 5 and ceiling 9, sequences 6 to
    // 9 are visible. The answer matches that for a missing message, so the caller cannot tell that
    // one exists outside their range.
    if (msg->sequence <= m.self.floor() || msg->sequence > m.self.ceiling()) {
        throw ApiError{404, "消息不存在", "MESSAGE_NOT_FOUND"};
    }
    // Both parts are returned by value. Changing the row has no effect on the store until a
    // handler passes it to update().
    return {*msg, m};
}

// Splits the comma-separated list into at most 32 names. Blank entries are skipped and do not
// count: "text,,image" gives "text" and "image". Names are not checked against known_types.
std::vector<std::string> type_filter(const Request& req) {
    std::vector<std::string> types;
    std::string list = req.query_value("messageTypes");
    size_t start = 0;
    while (start < list.size() && types.size() < 32) {
        size_t comma = list.find(',', start);
        // The last entry has no comma after it, so the end of the list stands in; start then moves
        // past the end and the loop stops.
        if (comma == std::string::npos) comma = list.size();
        std::string t = trim(list.substr(start, comma - start));
        if (!t.empty()) types.push_back(t);
        start = comma + 1;
    }
    return types;
}

// Milliseconds; a value below 10^12 is taken as seconds.
int64_t time_query(const Request& req, const char* key) {
    int64_t v = req.query_int(key, 0, 0, 4'000'000'000'000);
    // 1,700,000,000 is below the threshold and becomes 1,700,000,000,000, while 1,700,000,000,000
    // is kept as it is.
    return v < 1'000'000'000'000 ? v * 1000 : v;
}

// Keeps the order it is given. The membership is the caller's, so the views are built for that
// caller.
json history_list(Messaging& mx, const std::vector<MessageRow>& newest_first, const Membership& m) {
    json out = json::array();
    for (const auto& msg : newest_first) out.push_back(mx.message_json(msg, m));
    return out;
}

// {hasOlder, hasNewer, cursor} around a newest-first list; `bound` stands in for an empty list.
json context_json(MessageStore& store, const MessageScope& scope,
                  const std::vector<MessageRow>& newest_first, Order by, int64_t bound,
                  bool asked_before) {
    // All four positions are present from the start, as null, so the reply has the same shape
    // whichever of them get filled.
    json cursor = {{"type", by == Order::Sequence ? "sequence" : "createdAt"},
                   {"beforeSequence", nullptr},
                   {"afterSequence", nullptr},
                   {"beforeTimestamp", nullptr},
                   {"afterTimestamp", nullptr}};
    bool older = false, newer = false;
    // With messages in hand, both ends are probed by sequence even when the page was asked for by
    // time, and all four cursor positions are filled from the oldest and newest rows.
    if (!newest_first.empty()) {
        const MessageRow& oldest = newest_first.back();
        const MessageRow& newest = newest_first.front();
        older = store.any_before(scope, Order::Sequence, oldest.sequence);
        newer = store.any_after(scope, Order::Sequence, newest.sequence);
        cursor["beforeSequence"] = oldest.sequence;
        cursor["afterSequence"] = newest.sequence;
        cursor["beforeTimestamp"] = oldest.created_at;
        cursor["afterTimestamp"] = newest.created_at;
    } else if (asked_before) {
        // Nothing was found before the bound, so what remains lies at or above it. Probing after
        // bound - 1 lets a message exactly at the bound count: for bound 50 the probe starts after
        // 49.
        newer = store.any_after(scope, by, bound - 1);
        // The bound is handed back in the one field that matches the request, so the client can
        // ask again from the same place.
        cursor[by == Order::Sequence ? "beforeSequence" : "beforeTimestamp"] = bound;
    } else {
        older = store.any_before(scope, by, bound + 1);
        cursor[by == Order::Sequence ? "afterSequence" : "afterTimestamp"] = bound;
    }
    return {{"hasOlder", older}, {"hasNewer", newer}, {"cursor", cursor}};
}

// Picks the form by the parameters present: messageId first, then the first non-empty cursor
// parameter, else numbered pages. The membership check comes before all three.
Response history(Messaging& mx, Request& req) {
    const Caller& me = *req.caller;
    std::string conversation = req.query_value("conversationId");
    if (conversation.empty()) throw ApiError{400, "缺少会话ID", "MISSING_CONVERSATION"};
    Membership m = mx.member_of(conversation, me.user_id);
    // Every store query below takes this scope, so rows, hasOlder and hasNewer, and the total all
    // follow the same membership bounds and type filter.
    MessageScope scope = MessageScope::of(m.self);
    scope.types = type_filter(req);
    MessageStore& store = mx.store();

    if (std::string around = req.query_value("messageId"); !around.empty()) {
        MessageRow target = visible_message(mx, around, me).first;
        // The message may be visible to the caller yet belong to another conversation. Without
        // this check the page would mix that message with neighbours from the conversation asked
        // for.
        if (target.conversation_id != m.conversation.id) {
            throw ApiError{404, "消息不存在", "MESSAGE_NOT_FOUND"};
        }
        int64_t before = req.query_int("before", 30, 0, 100);
        int64_t after = req.query_int("after", 30, 0, 100);
        auto newer = store.after(scope, Order::Sequence, target.sequence, after);
        // after() yields the oldest first, so it is reversed to join the newest-first list. With
        // target 10 and two on each side, 11, 12 becomes 12, 11; then come 10 and 9, 8. The target
        // is added even if the type filter does not name its type.
        std::vector<MessageRow> rows(newer.rbegin(), newer.rend());
        rows.push_back(target);
        auto older = store.before(scope, Order::Sequence, target.sequence, before);
        rows.insert(rows.end(), older.begin(), older.end());
        // The rows hold at least the target, so the bound 0 and the flag passed here are not used.
        return ok(json{{"messages", history_list(mx, rows, m)},
                       {"context", context_json(store, scope, rows, Order::Sequence, 0, true)}});
    }

    struct Form {
        const char* key;
        Order by;
        bool before;
    };
    // The order of this table is the precedence. If a request carries several cursors, the first
    // non-empty one is used and the others are ignored.
    const Form forms[] = {{"beforeSequence", Order::Sequence, true},
                          {"afterSequence", Order::Sequence, false},
                          {"beforeTimestamp", Order::Time, true},
                          {"afterTimestamp", Order::Time, false}};
    for (const auto& form : forms) {
        if (req.query_value(form.key).empty()) continue;
        int64_t limit = req.query_int("limit", 20, 1, 100);
        int64_t bound = form.by == Order::Sequence
                            ? req.query_int(form.key, 0, 0, std::numeric_limits<int64_t>::max())
                            : time_query(req, form.key);
        std::vector<MessageRow> rows;
        if (form.before) {
            rows = store.before(scope, form.by, bound, limit);
        } else {
            // These are the messages nearest above the bound, oldest first, so the page joins the
            // one the client already has. They are reversed to keep the newest-first order of the
            // other forms.
            auto asc = store.after(scope, form.by, bound, limit);
            rows.assign(asc.rbegin(), asc.rend());
        }
        return ok(json{{"messages", history_list(mx, rows, m)},
                       {"context", context_json(store, scope, rows, form.by, bound, form.before)}});
    }

    int64_t page = req.query_int("page", 1, 1, 1'000'000);
    int64_t limit = req.query_int("limit", 20, 1, 100);
    // Page 3 with a limit of 20 skips 40 rows. The count below uses the same scope, so the
    // pagination fits the filtered list.
    auto rows = store.newest(scope, (page - 1) * limit, limit);
    return ok(json{{"messages", history_list(mx, rows, m)},
                   {"pagination", pagination_json(page, limit, store.count(scope))}});
}

}  // namespace

// The handlers keep a reference to mx, so it must outlive the routes registered here.
void add_message_routes(Routes r, Messaging& mx) {
    r.api.add("POST", "/api/v1/messages/send", Access::Authenticated, [&mx](Request& req) {
        json b = req.json_body();
        Outgoing out = outgoing_from(b);  // before a private conversation may be made for it
        Membership m = send_target(mx, b, *req.caller);
        MessageRow row = mx.send(*req.caller, m, std::move(out));
        return ok(mx.message_json(row, m), "发送成功");
    }, 2 * kMaxChatRecordBytes);  // a full chat record, escaped and with its metadata

    r.api.add("GET", "/api/v1/messages/history", Access::Authenticated,
              [&mx](Request& req) { return history(mx, req); });

    r.api.add("GET", "/api/v1/messages/favorites", Access::Authenticated, [&mx](Request& req) {
        const Caller& me = *req.caller;
        int64_t page = req.query_int("page", 1, 1, 1'000'000);
        int64_t limit = req.query_int("limit", 20, 1, 100);
        json list = json::array();
        // Favourites may come from many conversations, or many from one. Each membership found is
        // kept for the rest of the page, so it is looked up once per conversation.
        std::map<std::string, Membership> seen;
        for (const auto& [msg, at] : mx.store().favorites(me.user_id, (page - 1) * limit, limit)) {
            auto it = seen.find(msg.conversation_id);
            if (it == seen.end()) {
                auto c = mx.store().conversation(msg.conversation_id);
                // A favourite whose conversation cannot be found is left out, since there is no
                // membership to build its view with.
                if (!c) continue;
                it = seen.emplace(msg.conversation_id, mx.membership(*c, me.user_id)).first;
            }
            json item = mx.message_json(msg, it->second);
            item["favoritedAt"] = at;
            list.push_back(item);
        }
        return ok(json{
            {"list", list},
            {"pagination", pagination_json(page, limit, mx.store().favorite_count(me.user_id))}});
    });

    r.api.add("POST", "/api/v1/messages/:id/read", Access::Authenticated, [&mx](Request& req) {
        auto [msg, m] = visible_message(mx, req.params["id"], *req.caller);
        // The mark never moves back: reading message 5 when the mark stands at 9 passes 9 on.
        int64_t upto = std::max(msg.sequence, m.self.last_read_sequence);
        int64_t at = mx.read(*req.caller, m, upto, true);
        return ok(
            json{{"messageId", msg.id}, {"conversationId", msg.conversation_id}, {"readAt", at}},
            "已标记为已读");
    });

    r.api.add("POST", "/api/v1/messages/:id/forward", Access::Authenticated, [&mx](Request& req) {
        json b = req.json_body();
        // Forwarding needs both rights: the source must be visible to the caller, and the target
        // conversation is resolved through the caller's own membership.
        auto [msg, from] = visible_message(mx, req.params["id"], *req.caller);
        std::string target_id = text_field(b, "targetConversationId");
        if (target_id.empty()) throw ApiError{400, "缺少目标会话", "MISSING_CONVERSATION"};
        Membership target = mx.member_of(target_id, req.caller->user_id);
        Outgoing out;
        out.message_type = msg.message_type;
        out.content = msg.content;
        out.image_url = msg.image_url;
        out.metadata = msg.metadata;
        // These keys tie the metadata to the source's own send, mentions or reply and would be
        // wrong in the new conversation. The other keys travel with the copy.
        for (const char* k : {"clientMsgId", "mentions", "mentionAll", "replyToMessageId",
                              "replyToContent", "replyToSenderId", "replyToSender", "sequence"}) {
            out.metadata.erase(k);
        }
        json sender = mx.user_brief(msg.sender_id);
        out.metadata["isForwarded"] = true;
        // Assigned over any earlier value, so forwarding a forward names the message it was taken
        // from, not the first in the chain.
        out.metadata["forwardFrom"] = {{"messageId", msg.id},
                                       {"conversationId", msg.conversation_id},
                                       {"senderId", msg.sender_id},
                                       {"senderName", sender.value("name", "")}};
        MessageRow row = mx.send(*req.caller, target, out);
        return ok(mx.message_json(row, target), "转发成功");
    });

    r.api.add("PUT", "/api/v1/messages/:id", Access::Authenticated, [&mx](Request& req) {
        json b = req.json_body();
        const Caller& me = *req.caller;
        auto [msg, m] = visible_message(mx, req.params["id"], me);
        if (msg.sender_id != me.user_id) {
            throw ApiError{403, "只能编辑自己的消息", "NOT_SENDER"};
        }
        // Checked after ownership, so someone else's image answers NOT_SENDER rather than a type
        // error.
        if (msg.message_type != "text" && msg.message_type != "rich-text") {
            throw ApiError{403, "只能编辑文本消息", "EDIT_TYPE_NOT_ALLOWED"};
        }
        if (msg.message_type == "rich-text" && b.contains("richText")) {
            // The rich form keeps its markup beside a text copy for previews and search.
            json rich = json{{"content", b["richText"]}};
            // Wrapping the markup under "content" lets checked_content apply the same rules on
            // shape, blankness and size as for a send.
            std::string markup = message_text(checked_content(rich, msg.message_type));
            msg.content = json{{"text", markup}, {"richText", markup}};
            mx.check_content(msg.content);
        } else if (b.contains("content")) {
            // A body without content leaves the stored content alone, so an edit may change
            // metadata alone.
            msg.content = checked_content(b, msg.message_type);
            mx.check_content(msg.content);
        }
        if (b.contains("metadata") && b["metadata"].is_object()) {
            // Merged key by key: keys the body does not name keep their stored values, and the
            // three names below cannot be changed through an edit.
            for (const auto& [k, v] : b["metadata"].items()) {
                if (k != "clientMsgId" && k != "sequence" && k != "redPacket") msg.metadata[k] = v;
            }
        }
        // Set after the merge, so a client sending isEdited as false cannot clear it.
        msg.metadata["isEdited"] = true;
        msg.edited_at = mx.clock().millis();
        mx.store().update(msg);
        json view = mx.message_json(msg, m);
        mx.tell_members(m,
                        mx.frame("message_updated", {{"conversationId", msg.conversation_id},
                                                     {"messageId", msg.id},
                                                     {"content", msg.content},
                                                     {"messageType", msg.message_type},
                                                     {"metadata", view["metadata"]}}),
                        me.user_id, me.session_id);
        return ok(view, "编辑成功");
    });

    r.api.add("DELETE", "/api/v1/messages/:id", Access::Authenticated, [&mx](Request& req) {
        const Caller& me = *req.caller;
        auto [msg, m] = visible_message(mx, req.params["id"], me);
        if (msg.sender_id != me.user_id) {
            throw ApiError{403, "只能撤回自己的消息", "NOT_SENDER"};
        }
        // The window excludes its end: 119,999 ms after sending still passes, 120,000 ms is
        // refused.
        if (mx.clock().millis() - msg.created_at >= kRecallWindowMs) {
            throw ApiError{403, "消息发送已超过2分钟，无法撤回", "RECALL_EXPIRED"};
        }
        // The row stays in the store and only its flag changes. From then on visible_message
        // answers 404, so a second recall of the same message does too.
        msg.deleted = true;
        mx.store().update(msg);
        json data = {{"conversationId", msg.conversation_id},
                     {"messageId", msg.id},
                     {"messageIds", json::array({msg.id})}};
        mx.tell_members(m, mx.frame("message_deleted", data), me.user_id, me.session_id);
        return ok(data, "删除成功");
    });

    r.api.add("POST", "/api/v1/messages/:id/favorite", Access::Authenticated, [&mx](Request& req) {
        auto [msg, m] = visible_message(mx, req.params["id"], *req.caller);
        mx.store().set_favorite(req.caller->user_id, msg.id, true);
        return ok(json{{"messageId", msg.id}, {"isFavorite", true}}, "收藏成功");
    });

    r.api.add("DELETE", "/api/v1/messages/:id/favorite", Access::Authenticated,
              [&mx](Request& req) {
                  // No visibility check here, unlike when adding: a favourite can still be taken
                  // off after its message was recalled or left the caller's range.
                  std::string id = id_or_empty(req.params["id"]);
                  mx.store().set_favorite(req.caller->user_id, id, false);
                  return ok(json{{"messageId", id}, {"isFavorite", false}}, "已取消收藏");
              });

    r.api.add("GET", "/api/v1/messages/:id/readers", Access::Authenticated, [&mx](Request& req) {
        auto [msg, m] = visible_message(mx, req.params["id"], *req.caller);
        // visible_message does not look at `active`, so the reader list needs its own check to
        // refuse someone who has left.
        if (!m.self.active) throw ApiError{403, "您已不是该群成员", "NOT_MEMBER"};
        json readers = json::array();
        for (const auto& [user, at] : mx.store().readers(msg.id)) {
            json brief = mx.user_brief(user);
            readers.push_back({{"userId", user},
                               {"username", brief.value("username", "")},
                               {"nickname", brief.value("nickname", "")},
                               {"avatar", brief.value("avatar", "")},
                               {"readAt", at}});
        }
        int64_t total = 0;
        for (const auto& p : m.members) {
            // The sender is not counted as someone who has yet to read the message.
            if (p.active && p.user_id != msg.sender_id) ++total;
        }
        int64_t read = static_cast<int64_t>(readers.size());
        // The readers are not filtered by membership, so people who have left may make them
        // outnumber the total. With 4 readers and 3 counted members the difference is -1, and 0 is
        // reported.
        return ok(json{{"readers", readers},
                       {"readCount", read},
                       {"totalMembers", total},
                       {"unreadCount", std::max<int64_t>(0, total - read)}});
    });

    // Without a hook router the test routes below are not registered at all.
    if (!r.hooks) return;

    // ?conversationId=… → every stored message of the conversation, oldest first.
    r.hooks->add("GET", "/__test/messages", Access::Public, [&mx](Request& req) {
        auto c = mx.store().conversation(id_or_empty(req.query_value("conversationId")));
        if (!c) throw ApiError{404, "no such conversation", "NOT_FOUND"};
        json list = json::array();
        // The scope is written out by hand from 0 to the last sequence, so no member's floor or
        // ceiling narrows it.
        for (const auto& msg :
             mx.store().after({c->id, 0, c->last_sequence, {}}, Order::Sequence, 0, -1)) {
            list.push_back({{"id", msg.id},
                            {"sequence", msg.sequence},
                            {"senderId", msg.sender_id},
                            {"clientMsgId", msg.client_msg_id},
                            {"messageType", msg.message_type},
                            {"content", msg.content},
                            {"timestamp", msg.created_at}});
        }
        return ok(json{{"conversationId", c->id}, {"messages", list}});
    });

    // {words: [...]}: sends containing any of them are refused as filtered content.
    r.hooks->add("POST", "/__test/filtered-words", Access::Public, [&mx](Request& req) {
        json b = req.json_body();
        std::vector<std::string> words;
        if (b.contains("words") && b["words"].is_array()) {
            for (const auto& w : b["words"]) {
                // Entries that are not strings are skipped. A body without a words array passes an
                // empty list on.
                if (w.is_string()) words.push_back(w.get<std::string>());
            }
        }
        mx.set_filtered_words(words);
        return ok(json{{"words", words}});
    });

    // {cap}: how many missed messages one ready_for_sync sends before offline_sync_truncated.
    r.hooks->add("POST", "/__test/ws/sync-cap", Access::Public, [&mx](Request& req) {
        json b = req.json_body();
        // The tests run in this order so that the value is read only once it is known to be an
        // integer. Zero is accepted.
        if (!b.contains("cap") || !b["cap"].is_number_integer() || b["cap"].get<int64_t>() < 0) {
            throw ApiError{400, "cap required", "INVALID_BODY"};
        }
        mx.set_sync_cap(b["cap"].get<int64_t>());
        return ok(json{{"cap", b["cap"]}});
    });
}

}  // namespace velnor::ds
