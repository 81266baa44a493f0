// Minisign signatures (Ed25519), as update packages carry them.
//
// Public key: "untrusted comment: ...\n<base64 of 'Ed' | key id (8) | public key (32)>".
// Signature:  "untrusted comment: ...\n<base64 of alg (2) | key id (8) | signature (64)>\n"
//             "trusted comment: <text>\n<base64 of global signature (64)>".
// alg "ED": the signature covers the BLAKE2b-512 digest of the file (prehashed, current form);
// alg "Ed": it covers the file itself (legacy form). The global signature covers the file
// signature followed by the trusted comment text, so the comment cannot be swapped.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace velnor::plugins {

struct MinisignKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> public_key{};
};

struct MinisignSignature {
    bool prehashed = true;
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;
    std::array<std::uint8_t, 64> global_signature{};
};

// Accepts the key file text, its bare key line, or base64 of the key file text. Sets `error`.
std::optional<MinisignKey> parse_minisign_key(const std::string& text, std::string& error);
// Accepts the signature file text or base64 of it. Sets `error`.
std::optional<MinisignSignature> parse_minisign_signature(const std::string& text,
                                                          std::string& error);

// Empty when the signature is good for these bytes / this file under this key, else the reason.
std::string minisign_verify(const MinisignKey& key, const MinisignSignature& sig,
                            const std::uint8_t* data, std::size_t size);
std::string minisign_verify_file(const MinisignKey& key, const MinisignSignature& sig,
                                 const std::filesystem::path& file);

}  // namespace velnor::plugins
