// One-time codes sent by e-mail or text message, the slider captchas that gate sign-up and text
// messages, and the operation tokens a checked code buys for a dangerous action. All in memory:
// a restart forgets them as if they had expired.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "clock.hpp"
#include "http_types.hpp"

namespace velnor::ds {

class CodeBook {
  public:
    static constexpr int64_t kLifetime = 600;  // a code is valid for 10 minutes
    static constexpr int kMaxAttempts = 5;     // tries per code
    static constexpr int kMaxSends = 5;        // codes per 10 minutes

    explicit CodeBook(const Clock& clock) : clock_(clock) {}

    // A new 6-digit code for `purpose` and `subject` (an account id, a phone number), replacing
    // the previous one. `target` is where it goes; only a check naming the same target passes.
    // Throws 429 when 5 were issued in the last 10 minutes.
    std::string issue(const std::string& purpose, const std::string& subject,
                      const std::string& target = {});
    // Throws 400 when the code is missing, expired, used up or wrong (a wrong one costs a try);
    // a right one is spent.
    void check(const std::string& purpose, const std::string& subject, const std::string& code,
               const std::string& target = {});

  private:
    struct Entry {
        std::string code_hash;  // empty once spent
        std::string target;
        int64_t expires_at = 0;
        int attempts = 0;
        int sends = 0;
        int64_t window_start = 0;
    };
    static std::string key(const std::string& purpose, const std::string& subject);
    std::string hash(const std::string& k, const std::string& target,
                     const std::string& code) const;

    const Clock& clock_;
    std::map<std::string, Entry> entries_;
};

class Captchas {
  public:
    static constexpr int64_t kLifetime = 300;

    explicit Captchas(const Clock& clock) : clock_(clock) {}

    std::string issue();
    // Checks a drag's samples; one attempt per captcha. Throws 400 when refused.
    void solve(const std::string& id, const json& track);
    // A solved captcha not yet spent.
    bool solved(const std::string& id) const;
    // Spends a solved captcha; false when it is unknown, unsolved or expired.
    bool take(const std::string& id);

  private:
    struct Entry {
        int64_t expires_at = 0;
        bool solved = false;
    };
    const Clock& clock_;
    std::map<std::string, Entry> entries_;
};

// What a checked operation code buys: one use of one action by one account.
class OperationTokens {
  public:
    static constexpr int64_t kLifetime = 600;

    explicit OperationTokens(const Clock& clock) : clock_(clock) {}

    std::string grant(const std::string& user_id, const std::string& action);
    // Spends the token; false when it is not this account's for this action or has expired.
    bool take(const std::string& user_id, const std::string& action, const std::string& token);

  private:
    struct Entry {
        std::string user_id;
        std::string action;
        int64_t expires_at = 0;
    };
    const Clock& clock_;
    std::map<std::string, Entry> entries_;  // by token hash
};

}  // namespace velnor::ds
