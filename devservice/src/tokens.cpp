/*
 * Issues and checks signed tokens made of three base64url parts: header, payload and an
 * HMAC-SHA256 over the first two. Nothing is stored per token, so verify relies only on the
 * secret, the clock and the token itself, and a changed secret invalidates earlier tokens.
 */
#include "tokens.hpp"

#include <nlohmann/json.hpp>

#include "crypto.hpp"
#include "ids.hpp"

namespace velnor::ds {

using json = nlohmann::json;

TokenSigner::TokenSigner(std::string secret, std::function<int64_t()> now_seconds)
    : secret_(std::move(secret)), now_(std::move(now_seconds)) {}

std::string TokenSigner::issue(const std::string& user_id, const std::string& session_id,
                               const std::string& username, int64_t ttl_seconds) const {
    int64_t now = now_();
    json header = {{"alg", "HS256"}, {"typ", "JWT"}};
    json payload = {{"sub", user_id},      {"userId", user_id}, {"username", username},
                    {"sid", session_id},   {"iat", now},        {"exp", now + ttl_seconds},
                    {"jti", random_hex(8)}};
    std::string signing_input =
        base64url_encode(header.dump()) + "." + base64url_encode(payload.dump());
    return signing_input + "." + base64url_encode(hmac_sha256(secret_, signing_input));
}

TokenVerdict TokenSigner::verify(const std::string& token, AccessClaims& out) const {
    auto first = token.find('.');
    if (first == std::string::npos) return TokenVerdict::Invalid;
    auto second = token.find('.', first + 1);
    // Exactly two dots are allowed.
    if (second == std::string::npos || token.find('.', second + 1) != std::string::npos) {
        return TokenVerdict::Invalid;
    }
    std::string signing_input = token.substr(0, second);
    std::string sig;
    if (!base64url_decode(std::string_view(token).substr(second + 1), sig)) {
        return TokenVerdict::Invalid;
    }
    // The signature is checked over the text as received, before any of the content is decoded or
    // parsed.
    if (!constant_time_equal(sig, hmac_sha256(secret_, signing_input))) {
        return TokenVerdict::Invalid;
    }
    std::string header_text, payload_text;
    if (!base64url_decode(std::string_view(token).substr(0, first), header_text) ||
        !base64url_decode(std::string_view(token).substr(first + 1, second - first - 1),
                          payload_text)) {
        return TokenVerdict::Invalid;
    }
    // With exceptions turned off, bad JSON gives a discarded value, which the is_object() tests
    // below refuse.
    json header = json::parse(header_text, nullptr, false);
    json payload = json::parse(payload_text, nullptr, false);
    if (!header.is_object() || header.value("alg", "") != "HS256" || !payload.is_object()) {
        return TokenVerdict::Invalid;
    }
    if (!payload.contains("exp") || !payload["exp"].is_number_integer() ||
        !payload.contains("userId") || !payload["userId"].is_string()) {
        return TokenVerdict::Invalid;
    }
    out.user_id = id_or_empty(payload["userId"].get<std::string>());
    if (out.user_id.empty()) return TokenVerdict::Invalid;
    out.session_id = payload.value("sid", "");
    out.exp = payload["exp"].get<int64_t>();
    // A token ends at its `exp` second: with exp 1000 it passes at 999 and is expired at 1000.
    // `out` is already filled by then, so the caller can read the claims of an expired token too.
    if (out.exp <= now_()) return TokenVerdict::Expired;
    return TokenVerdict::Ok;
}

}  // namespace velnor::ds
