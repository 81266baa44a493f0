/*
 * Keeps the table of open sockets and moves JSON frames between them and the rest of the service.
 * A caller gets a ticket, trades it once for its identity, and is then attached under a socket id
 * that later calls use. Inbound text goes to the handler registered for its type, while outbound
 * frames are chosen by user, session or socket id. Connections are held weakly, so each send must
 * first lock one and skip it if it is gone.
 */
#include "realtime.hpp"

#include "crypto.hpp"
#include "log.hpp"

namespace velnor::ds {

std::string Realtime::issue_ticket(const Caller& caller) {
    // Forget expired tickets so the table stays small.
    int64_t now = clock_.seconds();
    for (auto it = tickets_.begin(); it != tickets_.end();) {
        // erase() gives the next iterator; advancing an erased one would be undefined.
        it = it->second.expires_at <= now ? tickets_.erase(it) : std::next(it);
    }
    std::string ticket = random_hex(24);
    tickets_[ticket] = Ticket{caller, now + kTicketSeconds};
    return ticket;
}

std::optional<Caller> Realtime::consume_ticket(const std::string& ticket) {
    auto it = tickets_.find(ticket);
    if (it == tickets_.end()) return std::nullopt;
    Ticket t = it->second;
    // Erased before the expiry test, so even a late attempt uses the ticket up.
    tickets_.erase(it);
    // The end second is already too late: a ticket issued at 1000 expires at 1060, works at 1059
    // and is refused at 1060.
    if (t.expires_at <= clock_.seconds()) return std::nullopt;
    return t.caller;
}

SocketId Realtime::attach(std::weak_ptr<Connection> conn, const Caller& caller) {
    // Ids only count up, so a late call with a detached id finds nothing instead of another
    // caller's socket.
    SocketId id = next_id_++;
    auto& s = sockets_[id] = Socket{std::move(conn), caller};
    send(s, frame("connected", {{"userId", caller.user_id},
                                {"socketId", std::to_string(id)},
                                {"serverTime", clock_.millis()}}));
    return id;
}

void Realtime::detach(SocketId id) { sockets_.erase(id); }

void Realtime::receive(SocketId id, std::string_view text) {
    auto it = sockets_.find(id);
    if (it == sockets_.end()) return;
    // Outside text: nesting past the limit is dropped like any frame that is no JSON.
    json f = parse_json_limited(text).value_or(json());
    if (!f.is_object() || !f.contains("type") || !f["type"].is_string()) return;
    std::string type = f["type"].get<std::string>();
    // Copied, not referenced: a handler may lead to detach() of this very socket, which destroys
    // the map entry.
    const Caller caller = it->second.caller;
    if (type == "ping") {
        if (pings_off_ || pings_off_for_.count(caller.user_id)) return;
        send(it->second, json{{"type", "pong"}, {"timestamp", clock_.millis()}});
        return;
    }
    auto h = handlers_.find(type);
    if (h == handlers_.end()) return;
    // Refers into the local `f`, so a handler must copy whatever it needs after it returns.
    const json& payload = f.contains("data") && f["data"].is_object() ? f["data"] : f;
    try {
        h->second(InboundFrame{id, caller, payload});
    } catch (const std::exception& e) {
        // A bad frame costs only itself; the socket stays.
        log_line("frame " + type + " from " + caller.user_id + " failed: " + e.what());
    } catch (const ApiError& e) {
        log_line("frame " + type + " from " + caller.user_id + " refused: " + e.message);
    }
}

json Realtime::frame(const std::string& type, json data) const {
    return json{{"type", type}, {"data", std::move(data)}, {"timestamp", clock_.millis()}};
}

void Realtime::send(const Socket& s, const json& frame) {
    if (auto conn = s.conn.lock()) conn->send_text(frame.dump());
}

size_t Realtime::push(const std::string& user_id, const json& frame,
                      const std::string& except_session) {
    size_t n = 0;
    std::string text;
    for (const auto& [id, s] : sockets_) {
        if (s.caller.user_id != user_id) continue;
        if (!except_session.empty() && s.caller.session_id == except_session) continue;
        auto conn = s.conn.lock();
        if (!conn) continue;
        // Serialised at the first live match and reused, so a user with no open socket costs no
        // dump.
        if (text.empty()) text = frame.dump();
        conn->send_text(text);
        ++n;
    }
    return n;
}

void Realtime::push_to(SocketId id, const json& frame) {
    auto it = sockets_.find(id);
    if (it != sockets_.end()) send(it->second, frame);
}

// Only asks the connections to close. Their entries stay in the table until detach() is called,
// and the count covers live connections only.
size_t Realtime::close_user(const std::string& user_id, uint16_t code, const std::string& reason) {
    size_t n = 0;
    for (const auto& [id, s] : sockets_) {
        if (s.caller.user_id != user_id) continue;
        if (auto conn = s.conn.lock()) {
            conn->close(code, reason);
            ++n;
        }
    }
    return n;
}

size_t Realtime::signal_session(const std::string& session_id, const json& frame, uint16_t code,
                                const std::string& reason) {
    size_t n = 0;
    std::string text = frame.dump();
    for (const auto& [id, s] : sockets_) {
        // An empty session id matches nothing, so sockets without a session are not closed
        // together by accident.
        if (session_id.empty() || s.caller.session_id != session_id) continue;
        if (auto conn = s.conn.lock()) {
            // The frame must go first: close() still sends what is queued before it ends the
            // connection.
            conn->send_text(text);
            conn->close(code, reason);
            ++n;
        }
    }
    return n;
}

size_t Realtime::socket_count(const std::string& user_id) const {
    size_t n = 0;
    for (const auto& [id, s] : sockets_) {
        // An expired connection may still be in the table before detach(), so it is left out and
        // online() does not count it.
        if (s.caller.user_id == user_id && !s.conn.expired()) ++n;
    }
    return n;
}

void Realtime::answer_pings(bool answer, const std::string& user_id) {
    if (user_id.empty()) {
        // A setting for everyone also wipes the per-user ones. While this flag is on it outranks
        // them: resuming a single user does not bring that user's pongs back.
        pings_off_ = !answer;
        pings_off_for_.clear();
    } else if (answer) {
        pings_off_for_.erase(user_id);
    } else {
        pings_off_for_.insert(user_id);
    }
}

}  // namespace velnor::ds
