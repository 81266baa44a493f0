// Minisign signatures for application-update packages. The service signs with a secret key it is
// given (a minisign secret-key file stored without a password); the shell verifies with the
// matching public key compiled into it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velnor::ds {

class UpdateSigner {
  public:
    // Reads a minisign secret-key file's text. Refuses password-protected keys, keys of another
    // algorithm and keys whose checksum does not match; `error` says why.
    static std::optional<UpdateSigner> from_secret_key_file(std::string_view text, std::string& error);
    // Reads an Ed25519 private key in PEM (PKCS#8, as `openssl genpkey -algorithm ed25519`
    // writes it). Its key id is the first 8 bytes of the SHA-256 of the public key.
    static std::optional<UpdateSigner> from_pem(std::string_view text, std::string& error);
    // Either form, told apart by the PEM header.
    static std::optional<UpdateSigner> from_key_file_text(std::string_view text, std::string& error);
    // A fresh key pair that lives only in memory (tests).
    static UpdateSigner generate();

    // The signature file's text for `data` (BLAKE2b-prehashed Ed25519, as `minisign -S` writes),
    // with the trusted comment "timestamp:<unix time>\tfile:<file_name>".
    std::string sign(std::string_view data, std::string_view file_name, int64_t unix_time) const;

    // The public-key file's text (what the shell is configured with).
    std::string public_key_file() const;
    // The secret-key file's text, without a password (tests write it for the service to read).
    std::string secret_key_file() const;

    std::string key_id_hex() const;

  private:
    UpdateSigner() = default;
    unsigned char key_id_[8] = {};
    unsigned char sk_[64] = {};  // libsodium layout: seed, then the public key
};

}  // namespace velnor::ds
