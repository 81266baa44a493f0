// Red packets: create, read, claim, and the refund after expiry. The service posts the packet's
// message and, per claim, the claim notice and the updated summary; clients never write one.
#include <algorithm>

#include "crypto.hpp"
#include "ids.hpp"
#include "messaging.hpp"
#include "routes_wallet.hpp"
#include "validation.hpp"
#include "store_config.hpp"
#include "store_inbox.hpp"
#include "store_redpackets.hpp"
#include "store_users.hpp"

namespace velnor::ds {

namespace {

constexpr size_t kMaxKey = 100;
// Compared with utf8_length, so it limits characters, while kMaxKey is compared with size() and
// limits bytes.
constexpr size_t kMaxCoverChars = 50;

struct Limits {
    bool enabled = true, private_enabled = true, group_enabled = true;
    int64_t min = 1, max = 1'000'000, max_count = 100;
};

// Reads a configured number and cuts off its fraction, so 2.9 becomes 2. The negated comparison
// also turns away NaN, and the 1e15 ceiling keeps the cast within int64_t. A non-number or a value
// below `low` gives the fallback instead of an error.
int64_t whole_at_least(const json& v, int64_t low, int64_t fallback) {
    if (!v.is_number()) return fallback;
    double d = v.get<double>();
    if (!(d >= static_cast<double>(low)) || d > 1e15) return fallback;
    return static_cast<int64_t>(d);
}

// The `wallet` public configuration, each key falling back to its default like the client's.
Limits limits_of(ConfigStore& config) {
    json c = config.public_config({"wallet"}, "").value("wallet", json::object());
    if (!c.is_object()) c = json::object();
    // A switch counts as on unless it is present as a boolean false, so a missing key or the
    // string "false" leaves the feature enabled.
    auto flag = [&](const char* k) { return !(c.contains(k) && c[k].is_boolean()) || c[k].get<bool>(); };
    Limits l;
    bool wallet = flag("walletEnabled");
    l.enabled = wallet && flag("redPacketEnabled");
    l.private_enabled = l.enabled && flag("redPacketPrivateEnabled");
    l.group_enabled = l.enabled && flag("redPacketGroupEnabled");
    l.min = whole_at_least(c.value("redPacketMinAmount", json()), 1, 1);
    // Read after the minimum because it may not fall below it. With a minimum of 2,000,000 and a
    // maximum of 1,000, the maximum is rejected and the fallback max(2,000,000, 1,000,000) gives
    // 2,000,000, so the range still holds one value.
    l.max = whole_at_least(c.value("redPacketMaxAmount", json()), l.min, std::max<int64_t>(l.min, 1'000'000));
    l.max_count = whole_at_least(c.value("redPacketMaxGroupCount", json()), 1, 100);
    return l;
}

// Holds references only, so the three objects must outlive the routes that share it.
struct Ctx {
    RedPacketStore& packets;
    Messaging& mx;
    ConfigStore& config;
};

std::string name_of(Messaging& mx, const std::string& user_id) { return mx.user_brief(user_id).value("name", ""); }

// This goes into the message metadata that the whole conversation sees, so it carries nothing
// specific to a viewer. `amount` is one share of a fixed packet but the whole total of a lucky
// one, which is why `singleAmount` is null for lucky. With count 5 and 2 shares remaining,
// claimedCount is 3.
json summary_of(const RedPacketRow& p) {
    return {{"redPacketId", p.id},
            {"status", p.status},
            {"coverText", p.cover_text},
            {"amount", p.amount},
            {"singleAmount", p.type == "fixed" ? json(p.amount) : json(nullptr)},
            {"count", p.count},
            {"claimedCount", p.count - p.remaining_count},
            {"remainingCount", p.remaining_count},
            {"remainingAmount", p.remaining_amount},
            {"scene", p.scene},
            {"type", p.type}};
}

// `myClaimAmount`, `canClaim` and `isSender` depend on `viewer`, so the result must not be reused
// for another user. claimedAmount is derived, not stored: total 100, remaining 0 and refunded 70
// give 30.
json packet_json(Messaging& mx, const RedPacketRow& p, const std::string& viewer, int64_t now) {
    json claims = json::array();
    int64_t mine = 0, best = 0;
    // The highest claim needs its own pass, because the next loop compares against it. Claims tied
    // at the top are all marked luckiest. A lone claim or a pending packet gets no mark, so the
    // mark cannot move while shares are still being claimed.
    for (const auto& c : p.claims) best = std::max(best, c.amount);
    bool finished = p.status != "pending";
    for (const auto& c : p.claims) {
        if (c.user_id == viewer) mine = c.amount;
        json brief = mx.user_brief(c.user_id);
        claims.push_back({{"id", c.id},
                          {"userId", c.user_id},
                          {"displayName", brief.value("name", "")},
                          {"avatar", brief.value("avatar", "")},
                          {"amount", c.amount},
                          {"isLuckiest", p.type == "lucky" && finished && p.claims.size() > 1 && c.amount == best},
                          {"claimedAt", iso_millis(c.claimed_at)}});
    }
    bool is_sender = p.sender_id == viewer;
    // `mine == 0` stands for "has not claimed", which relies on claims being worth more than 0
    // points. The expiry test covers a packet that is past its time but still pending. In a
    // private chat only `peer_id` qualifies. The flag informs the client; the claim route does not
    // consult it.
    bool can_claim = !is_sender && mine == 0 && p.status == "pending" && p.remaining_count > 0 && p.expires_at > now &&
                     (p.scene == "group" || p.peer_id == viewer);
    json sender = mx.user_brief(p.sender_id);
    return {{"id", p.id},
            {"senderId", p.sender_id},
            {"senderProfile", {{"displayName", sender.value("name", "")}, {"avatar", sender.value("avatar", "")}}},
            {"conversationId", p.conversation_id},
            {"scene", p.scene},
            {"type", p.type},
            {"status", p.status},
            {"amount", p.amount},
            {"totalAmount", p.total_amount},
            {"claimedAmount", p.total_amount - p.remaining_amount - p.refunded_amount},
            {"remainingAmount", p.remaining_amount},
            {"refundedAmount", p.refunded_amount},
            {"count", p.count},
            {"claimedCount", p.count - p.remaining_count},
            {"remainingCount", p.remaining_count},
            {"myClaimAmount", mine},
            {"canClaim", can_claim},
            {"isSender", is_sender},
            {"coverText", p.cover_text},
            {"claims", claims},
            {"createdAt", iso_millis(p.created_at)},
            {"expiresAt", iso_millis(p.expires_at)}};
}

// Writes the packet's current summary into its message and tells the conversation.
void publish_summary(Ctx& c, const RedPacketRow& p) {
    // A packet has no message until set_message has run, for example when its send was refused, so
    // there is nothing to update.
    if (p.message_id.empty()) return;
    auto msg = c.mx.store().message(p.message_id);
    auto conv = c.mx.store().conversation(p.conversation_id);
    if (!msg || !conv) return;
    // Only this key is replaced, so other metadata survives. The message is stored before the
    // frame goes out, so a client that reloads on the frame finds the new summary.
    msg->metadata["redPacket"] = summary_of(p);
    c.mx.store().update(*msg);
    Membership m = c.mx.membership(*conv, p.sender_id);
    c.mx.tell_members(m,
                      c.mx.frame("message_updated", {{"conversationId", msg->conversation_id},
                                                     {"messageId", msg->id},
                                                     {"content", msg->content},
                                                     {"messageType", msg->message_type},
                                                     {"metadata", msg->metadata}}),
                      "", "");
}

// Gives back what expired packets still hold (the 24-hour rule, applied whenever packets are used).
void sweep(Ctx& c) {
    for (const auto& id : c.packets.due()) {
        // A packet that was not refunded keeps its message as it is. A refunded one is read again
        // first, because the summary must show the amounts and status after the refund.
        if (c.packets.refund_if_expired(id)) {
            if (auto p = c.packets.find(id)) publish_summary(c, *p);
        }
    }
}

}  // namespace

void refund_due_red_packets(RedPacketStore& packets, Messaging& mx, ConfigStore& config) {
    Ctx c{packets, mx, config};
    sweep(c);
}

namespace {

// Returns a copy taken at this moment, so after a change to the packet callers must use a newer
// row.
RedPacketRow load(Ctx& c, const std::string& raw_id, const Caller& me) {
    auto p = c.packets.find(id_or_empty(raw_id));
    if (!p) throw ApiError{404, "红包不存在", "NOT_FOUND"};
    c.mx.member_of(p->conversation_id, me.user_id);  // strangers get 403
    return *p;
}

}  // namespace

void add_redpacket_routes(Routes r, RedPacketStore& packets, Messaging& mx, ConfigStore& config) {
    // The handlers capture this pointer by value, which keeps the context alive after this
    // function returns.
    auto ctx = std::make_shared<Ctx>(Ctx{packets, mx, config});

    r.api.add("POST", "/api/v1/redpackets", Access::Authenticated, [ctx](Request& req) {
        Ctx& c = *ctx;
        const Caller& me = *req.caller;
        const json b = req.json_body();
        sweep(c);
        Limits lim = limits_of(c.config);
        std::string key = text_field(b, "idempotencyKey");
        if (key.empty() || key.size() > kMaxKey) throw ApiError{400, "缺少有效的请求标识", "INVALID_IDEMPOTENCY_KEY"};
        Membership m = c.mx.member_of(text_field(b, "conversationId"), me.user_id);
        bool group = m.conversation.type == "group";
        if (!m.self.active) throw ApiError{403, "您已不在该会话中", "NOT_MEMBER"};
        if (group ? !lim.group_enabled : !lim.private_enabled) throw ApiError{403, "红包功能未开启", "RED_PACKET_DISABLED"};

        NewRedPacket p;
        p.sender_id = me.user_id;
        p.conversation_id = m.conversation.id;
        p.scene = group ? "group" : "private";
        p.type = text_field(b, "type") == "lucky" ? "lucky" : "fixed";
        p.cover_text = trim(text_field(b, "coverText"));
        if (utf8_length(p.cover_text) > kMaxCoverChars) throw ApiError{400, "祝福语最多 50 个字", "COVER_TOO_LONG"};
        // The cover text becomes the content of a chat message, so it is checked here, before
        // create(); a refusal then leaves no packet to undo.
        c.mx.check_content(json(p.cover_text));
        auto count = points_of(b.value("count", json()), 1'000'000);
        if (!count) throw ApiError{400, "红包个数无效", "INVALID_COUNT"};
        p.count = *count;
        // A private packet is one fixed share for the other member. `peer_id` is recorded because
        // packet_json grants `canClaim` by it, and a chat with nobody but the sender is refused.
        if (!group) {
            if (p.type == "lucky" || p.count != 1) throw ApiError{400, "私聊红包只能发一个", "INVALID_COUNT"};
            for (const auto& member : m.members) {
                if (member.user_id != me.user_id) p.peer_id = member.user_id;
            }
            if (p.peer_id.empty()) throw ApiError{400, "会话没有接收人", "NO_RECIPIENT"};
        } else if (p.count > lim.max_count) {
            throw ApiError{400, "红包个数最多 " + std::to_string(lim.max_count) + " 个", "INVALID_COUNT"};
        }
        if (p.type == "lucky") {
            auto total = points_of(b.value("totalAmount", json()));
            if (!total) throw ApiError{400, "红包金额须为正整数", "INVALID_AMOUNT"};
            // Leaves at least one point for each share: 10 points for 11 shares are refused, 11
            // points pass.
            if (*total < p.count) throw ApiError{400, "总金额不能小于红包个数", "TOTAL_LESS_THAN_COUNT"};
            p.amount = p.total_amount = *total;
        } else {
            auto amount = points_of(b.value("amount", json()));
            if (!amount) throw ApiError{400, "红包金额须为正整数", "INVALID_AMOUNT"};
            p.amount = *amount;
            p.total_amount = *amount * p.count;
        }
        // The limits apply to the total, not to one share: with the default maximum, a fixed
        // packet of 200,000 points times 6 is 1,200,000 and is refused.
        if (p.total_amount < lim.min || p.total_amount > lim.max) {
            throw ApiError{400, "红包总金额须在 " + std::to_string(lim.min) + " 到 " + std::to_string(lim.max) + " 之间",
                           "AMOUNT_OUT_OF_RANGE"};
        }
        p.idempotency_key = key;
        // The hash covers the cleaned values, not the raw body, so two requests that differ only
        // in spaces around the cover text get the same fingerprint.
        p.fingerprint = sha256_hex(json{{"conversationId", p.conversation_id}, {"type", p.type}, {"amount", p.amount},
                                        {"count", p.count}, {"coverText", p.cover_text}}
                                       .dump());
        auto [packet, fresh] = c.packets.create(p);
        // The packet is created before the message because the message's summary needs its id.
        // When create() reports that the packet is not fresh, no second message is posted and the
        // reply simply shows that packet.
        if (fresh) {
            Outgoing out;
            out.message_type = "text";
            out.content = packet.cover_text.empty() ? "[红包]" : packet.cover_text;
            out.metadata = json{{"redPacket", summary_of(packet)}};
            out.service_red_packet = true;
            MessageRow msg;
            try {
                msg = c.mx.send(me, m, out);
            } catch (const ApiError&) {
                // The packet cannot be placed (a muted member, a disabled group): its points go
                // straight back, and the refusal is the answer.
                c.packets.expire_now(packet.id);
                c.packets.refund_if_expired(packet.id);
                throw;
            }
            // Without this link publish_summary would return early, and later claims or a refund
            // would never reach the message.
            c.packets.set_message(packet.id, msg.id);
            packet.message_id = msg.id;
        }
        return ok(packet_json(c.mx, packet, me.user_id, c.mx.clock().millis()), "红包已发送");
    });

    r.api.add("GET", "/api/v1/redpackets/:id", Access::Authenticated, [ctx](Request& req) {
        Ctx& c = *ctx;
        // Sweeping before the read lets a packet past its expiry show its refund in this same
        // reply.
        sweep(c);
        RedPacketRow p = load(c, req.params["id"], *req.caller);
        return ok(packet_json(c.mx, p, req.caller->user_id, c.mx.clock().millis()));
    });

    r.api.add("POST", "/api/v1/redpackets/:id/claim", Access::Authenticated, [ctx](Request& req) {
        Ctx& c = *ctx;
        const Caller& me = *req.caller;
        sweep(c);
        RedPacketRow before = load(c, req.params["id"], me);
        Membership m = c.mx.member_of(before.conversation_id, me.user_id);
        if (!m.self.active) throw ApiError{403, "您已不在该会话中", "NOT_MEMBER"};
        // The summary and the reply are built from the returned row, because `before` predates the
        // claim.
        RedPacketRow p = c.packets.claim(before.id, me.user_id);
        Outgoing note;
        note.message_type = "system";
        note.content = json{{"system",
                             {{"action", "red_packet_claim"},
                              {"data", {{"claimerName", name_of(c.mx, me.user_id)},
                                        {"senderName", name_of(c.mx, p.sender_id)},
                                        {"redPacketId", p.id}}}}}};
        try {
            c.mx.send(me, m, note);
        } catch (const ApiError&) {
            // The claim stands; only its notice could not be posted (e.g. a muted member).
        }
        publish_summary(c, p);
        return ok(packet_json(c.mx, p, me.user_id, c.mx.clock().millis()), "领取成功");
    });

    if (!r.hooks) return;
    r.hooks->add("POST", "/__test/redpackets/:id/expire", Access::Public, [ctx](Request& req) {
        Ctx& c = *ctx;
        std::string id = id_or_empty(req.params["id"]);
        if (!c.packets.find(id)) throw ApiError{404, "红包不存在", "NOT_FOUND"};
        c.packets.expire_now(id);
        bool refunded = c.packets.refund_if_expired(id);
        // Read again so that the reply shows the state after the refund. If nothing was refunded,
        // the message stays untouched and the reply still gives the current status.
        auto p = c.packets.find(id);
        if (refunded) publish_summary(c, *p);
        return ok(json{{"refunded", refunded}, {"status", p->status}, {"refundedAmount", p->refunded_amount}});
    });
}

}  // namespace velnor::ds
