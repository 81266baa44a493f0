// Verification codes "sent" by e-mail or SMS: written to the log and kept for the test hooks.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "clock.hpp"
#include "store_users.hpp"

namespace velnor::ds {

struct SentCode {
    std::string username;
    std::string purpose;  // "login", "register", "reset-password", "verify-email", ...
    std::string channel;  // "email" or "phone"
    std::string code;
    std::string pending_id;
    int64_t at = 0;
};

class CodeOutbox {
  public:
    explicit CodeOutbox(const Clock& clock) : clock_(clock) {}

    void send(const UserRow& u, const std::string& purpose, const std::string& channel,
              const std::string& code, const std::string& pending_id);
    // A code to an address that is not (yet) the account's own: a new e-mail address or phone
    // number, or a number signing up. `account` is what the test hook looks it up by.
    void send_to(const std::string& account, const std::string& address, const std::string& purpose,
                 const std::string& channel, const std::string& code);
    // The newest code sent to that account (any when empty) for that purpose (any when empty).
    std::optional<SentCode> latest(const std::string& username, const std::string& purpose) const;

  private:
    const Clock& clock_;
    std::deque<SentCode> sent_;
};

std::string mask_email(const std::string& email);
std::string mask_phone(const std::string& phone);

}  // namespace velnor::ds
