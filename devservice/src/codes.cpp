#include "codes.hpp"

#include "crypto.hpp"

namespace velnor::ds {

// ---- codes ----

std::string CodeBook::key(const std::string& purpose, const std::string& subject) {
    return purpose + '\n' + subject;
}

std::string CodeBook::hash(const std::string& k, const std::string& target,
                           const std::string& code) const {
    return sha256_hex(k + '\n' + to_lower(target) + '\n' + code);
}

std::string CodeBook::issue(const std::string& purpose, const std::string& subject,
                            const std::string& target) {
    int64_t now = clock_.seconds();
    for (auto it = entries_.begin(); it != entries_.end();) {
        bool stale = it->second.expires_at <= now && now - it->second.window_start >= kLifetime;
        it = stale ? entries_.erase(it) : std::next(it);
    }
    std::string k = key(purpose, subject);
    Entry& e = entries_[k];
    if (e.sends == 0 || now - e.window_start >= kLifetime) {
        e.window_start = now;
        e.sends = 0;
    }
    if (e.sends >= kMaxSends) {
        throw ApiError{429, "验证码发送过于频繁，请稍后再试", "TOO_MANY_CODES"};
    }
    std::string code = random_digits(6);
    e.code_hash = hash(k, target, code);
    e.target = target;
    e.expires_at = now + kLifetime;
    e.attempts = 0;
    e.sends += 1;
    return code;
}

void CodeBook::check(const std::string& purpose, const std::string& subject,
                     const std::string& code, const std::string& target) {
    std::string k = key(purpose, subject);
    auto it = entries_.find(k);
    if (it == entries_.end() || it->second.code_hash.empty() ||
        it->second.expires_at <= clock_.seconds()) {
        throw ApiError{400, "验证码已过期，请重新获取", "CODE_EXPIRED"};
    }
    Entry& e = it->second;
    if (e.attempts >= kMaxAttempts) {
        throw ApiError{400, "验证码错误次数过多，请重新获取验证码", "CODE_ATTEMPTS_EXCEEDED"};
    }
    if (code.empty() || !constant_time_equal(hash(k, target, code), e.code_hash)) {
        e.attempts += 1;
        throw ApiError{400, "验证码错误", "INVALID_CODE"};
    }
    e.code_hash.clear();
}

// ---- captchas ----

namespace {

void validate_track(const json& track) {
    const ApiError refused{400, "验证失败，请重试", "CAPTCHA_FAILED"};
    if (!track.is_array() || track.size() < 2 || track.size() > 201) throw refused;
    double last_t = -1;
    for (const auto& s : track) {
        if (!s.is_object() || !s.contains("t") || !s.contains("x") || !s["t"].is_number() ||
            !s["x"].is_number()) {
            throw refused;
        }
        double t = s["t"].get<double>();
        double x = s["x"].get<double>();
        if (t < 0 || t < last_t || x < 0 || x > 1.0001) throw refused;
        last_t = t;
    }
    // A drag starts at the left end and is released at the right end.
    if (track.front()["x"].get<double>() > 0.1 || track.back()["x"].get<double>() < 0.98)
        throw refused;
}

}  // namespace

std::string Captchas::issue() {
    int64_t now = clock_.seconds();
    for (auto it = entries_.begin(); it != entries_.end();) {
        it = it->second.expires_at <= now ? entries_.erase(it) : std::next(it);
    }
    std::string id = random_hex(16);
    entries_[id] = Entry{now + kLifetime, false};
    return id;
}

void Captchas::solve(const std::string& id, const json& track) {
    auto it = entries_.find(id);
    if (it == entries_.end() || it->second.expires_at <= clock_.seconds() || it->second.solved) {
        throw ApiError{400, "验证码已过期，请刷新后重试", "CAPTCHA_EXPIRED"};
    }
    try {
        validate_track(track);
    } catch (const ApiError&) {
        entries_.erase(it);  // one attempt per captcha
        throw;
    }
    it->second.solved = true;
    it->second.expires_at = clock_.seconds() + kLifetime;
}

bool Captchas::solved(const std::string& id) const {
    auto it = entries_.find(id);
    return it != entries_.end() && it->second.solved && it->second.expires_at > clock_.seconds();
}

bool Captchas::take(const std::string& id) {
    auto it = entries_.find(id);
    if (it == entries_.end()) return false;
    bool good = it->second.solved && it->second.expires_at > clock_.seconds();
    if (good) entries_.erase(it);
    return good;
}

// ---- operation tokens ----

std::string OperationTokens::grant(const std::string& user_id, const std::string& action) {
    int64_t now = clock_.seconds();
    for (auto it = entries_.begin(); it != entries_.end();) {
        it = it->second.expires_at <= now ? entries_.erase(it) : std::next(it);
    }
    std::string token = random_hex(24);
    entries_[sha256_hex(token)] = Entry{user_id, action, now + kLifetime};
    return token;
}

bool OperationTokens::take(const std::string& user_id, const std::string& action,
                           const std::string& token) {
    if (token.empty()) return false;
    auto it = entries_.find(sha256_hex(token));
    if (it == entries_.end()) return false;
    bool good = it->second.user_id == user_id && it->second.action == action &&
                it->second.expires_at > clock_.seconds();
    if (good) entries_.erase(it);
    return good;
}

}  // namespace velnor::ds
