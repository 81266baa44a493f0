#include "realtime.hpp"

#include "crypto.hpp"

namespace velnor::ds {

std::string Realtime::issue_ticket(int64_t user_id) {
    // Forget expired tickets so the table stays small.
    int64_t now = clock_.seconds();
    for (auto it = tickets_.begin(); it != tickets_.end();) {
        it = it->second.expires_at <= now ? tickets_.erase(it) : std::next(it);
    }
    std::string ticket = random_hex(24);
    tickets_[ticket] = Ticket{user_id, now + kTicketSeconds};
    return ticket;
}

std::optional<int64_t> Realtime::consume_ticket(const std::string& ticket) {
    auto it = tickets_.find(ticket);
    if (it == tickets_.end()) return std::nullopt;
    Ticket t = it->second;
    tickets_.erase(it);
    if (t.expires_at <= clock_.seconds()) return std::nullopt;
    return t.user_id;
}

}  // namespace velnor::ds
