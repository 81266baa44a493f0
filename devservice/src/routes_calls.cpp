// Calls: the `webrtc:` signalling frames relayed between the two people of a private
// conversation, TURN credentials (none unless a hook sets them: the service holds no relay
// secret of its own), and the rating of a finished call. Everything here lives on the server's
// one I/O thread, so the shared state needs no lock.
#include <map>
#include <memory>

#include "db.hpp"
#include "log.hpp"
#include "messaging.hpp"
#include "routes.hpp"
#include "store_contacts.hpp"
#include "store_users.hpp"
#include "validation.hpp"

namespace velnor::ds {

namespace {

constexpr const char* kCallFrames[] = {
    "webrtc:offer",      "webrtc:answer",      "webrtc:ice-candidate",     "webrtc:ringing",
    "webrtc:call-end",   "webrtc:call-reject", "webrtc:call-end-by-callee", "webrtc:call-busy",
    "webrtc:call-cancel", "webrtc:video-switch", "webrtc:video-toggle"};

constexpr size_t kFeedbackTextMax = 500;
constexpr size_t kFeedbackKeptPerUser = 100;

struct CallState {
    // Set by a hook: {urls, username, credential, ttl, source}, or a failure.
    json turn = nullptr;
    bool turn_fails = false;
    // Sender → frame type → relayed frames.
    std::map<std::string, std::map<std::string, int64_t>> relayed;
};

// Ratings are kept in the service's folder, so a restart loses none.
const std::vector<Migration> kFeedbackSteps = {
    {1, R"SQL(
CREATE TABLE call_feedback(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  entry_json TEXT NOT NULL);
CREATE INDEX call_feedback_user ON call_feedback(user_id, id);
)SQL"},
};

void keep_feedback(Db& db, const std::string& user_id, const json& entry) {
    Transaction tx(db);
    db.prepare("INSERT INTO call_feedback(user_id, entry_json) VALUES(?, ?)").bind(1, user_id).bind(2, entry.dump()).run();
    db.prepare(
          "DELETE FROM call_feedback WHERE user_id = ? AND id NOT IN "
          "(SELECT id FROM call_feedback WHERE user_id = ? ORDER BY id DESC LIMIT ?)")
        .bind(1, user_id)
        .bind(2, user_id)
        .bind(3, static_cast<int64_t>(kFeedbackKeptPerUser))
        .run();
    tx.commit();
}

json feedback_of(Db& db, const std::string& user_id) {
    json out = json::array();
    auto st = db.prepare("SELECT entry_json FROM call_feedback WHERE user_id = ? ORDER BY id");
    st.bind(1, user_id);
    while (st.step()) out.push_back(json::parse(st.text(0)));
    return out;
}

std::string text_of(const json& payload, const char* key) {
    if (!payload.contains(key)) return {};
    const json& v = payload[key];
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number_integer()) return std::to_string(v.get<int64_t>());
    return {};
}

// The frame goes from `from` to `to` only when both are the two people of a private
// conversation; anything else is dropped (a group or a stranger is no call party).
bool call_parties(Messaging& messaging, const std::string& conversation_id, const std::string& from,
                  const std::string& to) {
    if (conversation_id.empty() || to.empty() || from == to) return false;
    auto c = messaging.store().conversation(conversation_id);
    if (!c || c->type != "private") return false;
    bool has_from = false, has_to = false;
    for (const auto& p : messaging.store().participants(c->id)) {
        has_from = has_from || p.user_id == from;
        has_to = has_to || p.user_id == to;
    }
    return has_from && has_to;
}

void relay(const std::string& type, const InboundFrame& f, Messaging& messaging,
           ContactStore& contacts, Realtime& realtime, CallState& state) {
    const std::string& sender = f.from.user_id;
    std::string conversation_id = text_of(f.payload, "conversationId");
    std::string target = text_of(f.payload, "targetUserId");
    if (!call_parties(messaging, conversation_id, sender, target)) {
        log_line("call frame " + type + " from " + sender + " to '" + target + "' in '" +
                 conversation_id + "' dropped: not the two parties of a private conversation");
        return;
    }
    if (contacts.has_blocked(target, sender)) {
        // The blocker never hears of it; a caller is told the call was refused.
        if (type == "webrtc:offer") {
            realtime.push_to(f.socket, realtime.frame("webrtc:call-reject",
                                                      {{"conversationId", conversation_id},
                                                       {"targetUserId", sender},
                                                       {"senderId", target},
                                                       {"reason", "blocked"}}));
        }
        return;
    }
    json data = f.payload;
    data.erase("type");
    data.erase("timestamp");
    data.erase("sender");
    data["senderId"] = sender;
    if (type == "webrtc:offer") {
        json brief = messaging.user_brief(sender);
        data["senderName"] = brief.value("name", "");
        data["senderAvatar"] = brief.value("avatar", "");
    } else {
        data.erase("senderName");
        data.erase("senderAvatar");
    }
    realtime.push(target, realtime.frame(type, std::move(data)));
    ++state.relayed[sender][type];
}

// A whole number field within [lo, hi]; 400 naming it otherwise.
int64_t bounded_int(const json& b, const char* key, int64_t lo, int64_t hi, bool required) {
    if (!b.contains(key) || b[key].is_null()) {
        if (required) throw ApiError{400, std::string(key) + " 必填", "INVALID_BODY"};
        return lo;
    }
    const json& v = b[key];
    bool whole = v.is_number_integer() || (v.is_number_float() && v.get<double>() == static_cast<double>(static_cast<int64_t>(v.get<double>())));
    if (!whole) throw ApiError{400, std::string(key) + " 须为整数", "INVALID_FIELD_TYPE"};
    int64_t n = v.is_number_integer() ? v.get<int64_t>() : static_cast<int64_t>(v.get<double>());
    if (n < lo || n > hi) throw ApiError{400, std::string(key) + " 超出范围", "INVALID_BODY"};
    return n;
}

}  // namespace

void add_call_routes(Routes r, Db& db, Messaging& messaging, ContactStore& contacts, Realtime& realtime,
                     UserStore& users) {
    auto state = std::make_shared<CallState>();
    migrate(db, "call_feedback", kFeedbackSteps);
    for (const char* type : kCallFrames) {
        std::string name = type;
        realtime.on(name, [name, &messaging, &contacts, &realtime, state](const InboundFrame& f) {
            relay(name, f, messaging, contacts, realtime, *state);
        });
    }

    r.api.add("GET", "/api/v1/turn/credentials", Access::Authenticated, [state](Request&) {
        if (state->turn_fails) throw ApiError{503, "中继服务暂不可用", "TURN_UNAVAILABLE"};
        if (!state->turn.is_object()) return ok(json{{"enabled", false}, {"urls", json::array()}});
        json out = state->turn;
        out["enabled"] = true;
        return ok(out);
    });

    r.api.add("POST", "/api/v1/messages/call-feedback", Access::Authenticated, [&db](Request& req) {
        json b = req.json_body();
        if (!b.is_object()) throw ApiError{400, "请求体须为对象", "INVALID_BODY"};
        json entry = {{"conversationId", trim(bounded_text(b, "conversationId", 64).value_or(""))},
                      {"targetUserId", trim(bounded_text(b, "targetUserId", 64).value_or(""))},
                      {"rating", bounded_int(b, "rating", 1, 5, true)},
                      {"text", trim(bounded_text(b, "text", kFeedbackTextMax).value_or(""))},
                      {"duration", bounded_int(b, "duration", 0, 7 * 24 * 3600, false)}};
        std::string call_type = bounded_text(b, "callType", 16).value_or("audio");
        if (call_type != "audio" && call_type != "video") {
            throw ApiError{400, "callType 无效", "INVALID_BODY"};
        }
        entry["callType"] = call_type;
        keep_feedback(db, req.caller->user_id, entry);
        return ok(nullptr, "感谢反馈");
    });

    if (!r.hooks) return;

    auto user_of = [&users](Request& req) {
        std::string name = req.query_value("username");
        auto u = users.find_by_login(name);
        if (!u) throw ApiError{404, "no such user", "NOT_FOUND"};
        return u->id;
    };

    // {urls, username, credential, ttl, source} sets the credentials; {failure: true} makes the
    // route fail; {} goes back to none.
    r.hooks->add("POST", "/__test/turn", Access::Public, [state](Request& req) {
        json b = req.json_body();
        state->turn_fails = b.value("failure", false);
        state->turn = nullptr;
        if (b.contains("urls")) {
            state->turn = json{{"urls", b["urls"]},
                               {"username", b.value("username", "")},
                               {"credential", b.value("credential", "")},
                               {"source", b.value("source", "hook")}};
            if (b.contains("ttl")) state->turn["ttl"] = b["ttl"];
        }
        return ok(json{{"enabled", state->turn.is_object()}, {"failure", state->turn_fails}});
    });

    // ?username=… → {feedback}: the user's feedback, oldest first.
    r.hooks->add("GET", "/__test/calls/feedback", Access::Public, [&db, user_of](Request& req) {
        return ok(json{{"feedback", feedback_of(db, user_of(req))}});
    });

    // ?username=… → {frames: {type: count}}: the call frames relayed from the user.
    r.hooks->add("GET", "/__test/calls/frames", Access::Public, [state, user_of](Request& req) {
        json counts = json::object();
        for (const auto& [type, n] : state->relayed[user_of(req)]) counts[type] = n;
        return ok(json{{"frames", counts}});
    });
}

}  // namespace velnor::ds
