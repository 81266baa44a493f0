// Hashing, random values and encodings used by tokens, passwords and codes.
#pragma once

#include <string>
#include <string_view>

namespace velnor::ds {

void crypto_init();  // once, before any other call

std::string random_bytes(size_t n);
std::string random_hex(size_t bytes);
std::string random_digits(size_t n);
std::string random_password(size_t n);  // letters and digits, at least one of each

std::string sha256_hex(std::string_view data);
std::string hmac_sha256(std::string_view key, std::string_view data);  // raw bytes
bool constant_time_equal(std::string_view a, std::string_view b);

std::string base64url_encode(std::string_view data);
bool base64url_decode(std::string_view in, std::string& out);

// Argon2id over the password's wire form (the SHA-256 hex the client sends).
std::string password_hash(std::string_view wire_password);
bool password_verify(const std::string& stored, std::string_view wire_password);

bool is_sha256_hex(std::string_view s);
std::string to_lower(std::string_view s);

}  // namespace velnor::ds
