// The realtime side of the service: one-time tickets that open the socket.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "clock.hpp"

namespace velnor::ds {

class Realtime {
  public:
    static constexpr int64_t kTicketSeconds = 60;

    explicit Realtime(const Clock& clock) : clock_(clock) {}

    std::string issue_ticket(int64_t user_id);
    // Takes a one-time ticket; gives the user id or nothing.
    std::optional<int64_t> consume_ticket(const std::string& ticket);

  private:
    struct Ticket {
        int64_t user_id = 0;
        int64_t expires_at = 0;
    };
    const Clock& clock_;
    std::map<std::string, Ticket> tickets_;
};

}  // namespace velnor::ds
