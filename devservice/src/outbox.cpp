#include "outbox.hpp"

#include "crypto.hpp"
#include "log.hpp"

namespace velnor::ds {

void CodeOutbox::send(const UserRow& u, const std::string& purpose, const std::string& channel,
                      const std::string& code, const std::string& pending_id) {
    sent_.push_back(SentCode{u.username, purpose, channel, code, pending_id, clock_.seconds()});
    if (sent_.size() > 200) sent_.pop_front();
    std::string target = channel == "phone" ? mask_phone(u.phone) : mask_email(u.email);
    log_line("[" + std::string(channel == "phone" ? "sms" : "mail") + "] " + purpose +
             " code for " + u.username + " (" + target + "): " + code);
}

std::optional<SentCode> CodeOutbox::latest(const std::string& username,
                                           const std::string& purpose) const {
    std::string name = to_lower(username);
    for (auto it = sent_.rbegin(); it != sent_.rend(); ++it) {
        if (!name.empty() && to_lower(it->username) != name) continue;
        if (!purpose.empty() && it->purpose != purpose) continue;
        return *it;
    }
    return std::nullopt;
}

std::string mask_email(const std::string& email) {
    auto at = email.find('@');
    if (at == std::string::npos || at == 0) return email.empty() ? "" : "***";
    std::string local = email.substr(0, at);
    std::string shown = local.substr(0, local.size() >= 3 ? 2 : 1);
    return shown + "***" + email.substr(at);
}

std::string mask_phone(const std::string& phone) {
    if (phone.size() < 7) return phone.empty() ? "" : "****";
    return phone.substr(0, 3) + "****" + phone.substr(phone.size() - 4);
}

}  // namespace velnor::ds
