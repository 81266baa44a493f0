// The realtime hub: one-time tickets that open the socket, the open sockets of each user (several
// per user: devices and tabs), inbound frames handed to the areas that registered for their type,
// and frames pushed to users. Transport-free: the server's WebSocket session is a Connection.
// Everything runs on the server's one I/O thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "clock.hpp"
#include "http_types.hpp"

namespace velnor::ds {

class Connection {
  public:
    virtual ~Connection() = default;
    virtual void send_text(std::string text) = 0;
    // Sends what is queued, then closes with this code.
    virtual void close(uint16_t code, std::string reason) = 0;
};

using SocketId = uint64_t;

// An inbound frame: who sent it (and on which socket) and its payload (`data`, else the frame).
struct InboundFrame {
    SocketId socket = 0;
    const Caller& from;
    const json& payload;
};

class Realtime {
  public:
    static constexpr int64_t kTicketSeconds = 60;
    static constexpr uint16_t kPolicyViolation = 1008;

    explicit Realtime(const Clock& clock) : clock_(clock) {}

    std::string issue_ticket(const Caller& caller);
    // Takes a one-time ticket; gives its caller, or nothing when unknown, used or expired.
    std::optional<Caller> consume_ticket(const std::string& ticket);

    // A socket that presented a good ticket; it is greeted with `connected`.
    SocketId attach(std::weak_ptr<Connection> conn, const Caller& caller);
    void detach(SocketId id);
    // One text message from a socket.
    void receive(SocketId id, std::string_view text);

    using FrameHandler = std::function<void(const InboundFrame&)>;
    void on(const std::string& type, FrameHandler handler) { handlers_[type] = std::move(handler); }

    // {type, data, timestamp}
    json frame(const std::string& type, json data) const;
    // To every socket of the user, except those opened under `except_session`; gives the count.
    size_t push(const std::string& user_id, const json& frame,
                const std::string& except_session = {});
    void push_to(SocketId id, const json& frame);
    size_t close_user(const std::string& user_id, uint16_t code, const std::string& reason);
    // The sockets opened under one sign-in session: the frame, then the close.
    size_t signal_session(const std::string& session_id, const json& frame, uint16_t code,
                          const std::string& reason);
    size_t socket_count(const std::string& user_id) const;
    bool online(const std::string& user_id) const { return socket_count(user_id) > 0; }

    // Test hook: stop (or resume) answering `ping`, for everyone or one user.
    void answer_pings(bool answer, const std::string& user_id = {});

  private:
    struct Ticket {
        Caller caller;
        int64_t expires_at = 0;
    };
    struct Socket {
        std::weak_ptr<Connection> conn;
        Caller caller;
    };
    void send(const Socket& s, const json& frame);

    const Clock& clock_;
    std::map<std::string, Ticket> tickets_;
    std::map<SocketId, Socket> sockets_;
    SocketId next_id_ = 1;
    std::map<std::string, FrameHandler> handlers_;
    bool pings_off_ = false;
    std::set<std::string> pings_off_for_;
};

}  // namespace velnor::ds
