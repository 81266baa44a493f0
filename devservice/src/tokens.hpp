// JWT-shaped access tokens (HS256) signed with a secret kept in the data folder.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace velnor::ds {

struct AccessClaims {
    std::string user_id;
    std::string session_id;
    int64_t exp = 0;
};

enum class TokenVerdict { Ok, Expired, Invalid };

class TokenSigner {
  public:
    TokenSigner(std::string secret, std::function<int64_t()> now_seconds);

    std::string issue(const std::string& user_id, const std::string& session_id,
                      const std::string& username, int64_t ttl_seconds) const;
    TokenVerdict verify(const std::string& token, AccessClaims& out) const;

  private:
    std::string secret_;
    std::function<int64_t()> now_;
};

}  // namespace velnor::ds
