#include "crypto.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sodium.h>

#include <cctype>
#include <stdexcept>

namespace velnor::ds {

void crypto_init() {
    if (sodium_init() < 0) throw std::runtime_error("libsodium failed to start");
}

std::string random_bytes(size_t n) {
    std::string out(n, '\0');
    randombytes_buf(out.data(), n);
    return out;
}

std::string random_hex(size_t bytes) {
    static const char* digits = "0123456789abcdef";
    std::string raw = random_bytes(bytes);
    std::string out;
    out.reserve(bytes * 2);
    for (unsigned char c : raw) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

std::string random_digits(size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out.push_back(static_cast<char>('0' + randombytes_uniform(10)));
    return out;
}

std::string random_password(size_t n) {
    static const std::string letters = "abcdefghjkmnpqrstuvwxyzABCDEFGHJKMNPQRSTUVWXYZ";
    static const std::string digits = "23456789";
    const std::string all = letters + digits;
    std::string out;
    for (size_t i = 0; i < n; ++i)
        out.push_back(all[randombytes_uniform(static_cast<uint32_t>(all.size()))]);
    // Guarantee one letter and one digit so the default "alphanumeric" rule accepts it.
    if (n >= 2) {
        out[randombytes_uniform(static_cast<uint32_t>(n / 2))] =
            letters[randombytes_uniform(static_cast<uint32_t>(letters.size()))];
        out[n / 2 + randombytes_uniform(static_cast<uint32_t>(n - n / 2))] =
            digits[randombytes_uniform(static_cast<uint32_t>(digits.size()))];
    }
    return out;
}

std::string sha256_hex(std::string_view data) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr);
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < len; ++i) {
        out.push_back(digits[md[i] >> 4]);
        out.push_back(digits[md[i] & 15]);
    }
    return out;
}

std::string hmac_sha256(std::string_view key, std::string_view data) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(data.data()), data.size(), md, &len);
    return std::string(reinterpret_cast<char*>(md), len);
}

bool constant_time_equal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string base64url_encode(std::string_view data) {
    size_t cap = sodium_base64_encoded_len(data.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    std::string out(cap, '\0');
    sodium_bin2base64(out.data(), cap, reinterpret_cast<const unsigned char*>(data.data()),
                      data.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    out.resize(cap - 1);  // drop the terminating NUL
    return out;
}

bool base64url_decode(std::string_view in, std::string& out) {
    out.assign(in.size(), '\0');
    size_t len = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), in.data(),
                          in.size(), nullptr, &len, nullptr,
                          sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0) {
        return false;
    }
    out.resize(len);
    return true;
}

std::string password_hash(std::string_view wire_password) {
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, wire_password.data(), wire_password.size(),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
        throw std::runtime_error("password hashing ran out of memory");
    }
    return out;
}

bool password_verify(const std::string& stored, std::string_view wire_password) {
    if (stored.empty()) return false;
    return crypto_pwhash_str_verify(stored.c_str(), wire_password.data(), wire_password.size()) ==
           0;
}

bool is_sha256_hex(std::string_view s) {
    if (s.size() != 64) return false;
    for (char c : s) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

std::string to_lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace velnor::ds
