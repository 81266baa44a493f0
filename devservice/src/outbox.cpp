/*
 * Stands in for mail and SMS delivery: a code is queued in memory and written to the log with its
 * address masked. Both sending methods append at the back, so the queue runs from oldest to newest
 * and latest() searches it backwards. The masking helpers are free functions, so route code can
 * show callers the same masked form.
 */
#include "outbox.hpp"

#include "crypto.hpp"
#include "log.hpp"

namespace velnor::ds {

void CodeOutbox::send(const UserRow& u, const std::string& purpose, const std::string& channel,
                      const std::string& code, const std::string& pending_id) {
    sent_.push_back(SentCode{u.username, purpose, channel, code, pending_id, clock_.seconds()});
    // Each push adds one entry, so dropping one is enough to hold the queue at 200.
    if (sent_.size() > 200) sent_.pop_front();
    std::string target = channel == "phone" ? mask_phone(u.phone) : mask_email(u.email);
    log_line("[" + std::string(channel == "phone" ? "sms" : "mail") + "] " + purpose +
             " code for " + u.username + " (" + target + "): " + code);
}

void CodeOutbox::send_to(const std::string& account, const std::string& address,
                         const std::string& purpose, const std::string& channel,
                         const std::string& code) {
    sent_.push_back(SentCode{account, purpose, channel, code, "", clock_.seconds()});
    if (sent_.size() > 200) sent_.pop_front();
    std::string target = channel == "phone" ? mask_phone(address) : mask_email(address);
    // A number signing up has no account name yet: the log shows it masked only.
    std::string who = account == address ? target : account + " (" + target + ")";
    log_line("[" + std::string(channel == "phone" ? "sms" : "mail") + "] " + purpose +
             " code for " + who + ": " + code);
}

std::optional<SentCode> CodeOutbox::latest(const std::string& username,
                                           const std::string& purpose) const {
    std::string name = to_lower(username);
    for (auto it = sent_.rbegin(); it != sent_.rend(); ++it) {
        // An empty filter matches everything. Names compare without case, purposes exactly.
        if (!name.empty() && to_lower(it->username) != name) continue;
        if (!purpose.empty() && it->purpose != purpose) continue;
        return *it;
    }
    return std::nullopt;
}

std::string mask_email(const std::string& email) {
    auto at = email.find('@');
    // With no local part to shorten, the whole text is hidden.
    if (at == std::string::npos || at == 0) return email.empty() ? "" : "***";
    std::string local = email.substr(0, at);
    std::string shown = local.substr(0, local.size() >= 3 ? 2 : 1);
    return shown + "***" + email.substr(at);
}

std::string mask_phone(const std::string& phone) {
    // The number after its dialling code, when it has one.
    auto space = phone.rfind(' ');
    std::string number = space == std::string::npos ? phone : phone.substr(space + 1);
    // Below seven characters the first three and last four would overlap. "+1 5550001234" gives
    // "555****1234".
    if (number.size() < 7) return phone.empty() ? "" : "****";
    return number.substr(0, 3) + "****" + number.substr(number.size() - 4);
}

}  // namespace velnor::ds
