/*
 * Turns an Ed25519 secret key, read from minisign or PEM text or newly generated, into an
 * UpdateSigner that writes minisign signature and key files. A factory fills the key id and the
 * 64-byte secret key; the const methods then lay those two fields out at fixed offsets, encode
 * them as base64 and add the comment lines. The factories make sure libsodium is initialised
 * before they hand out a signer, so signing does not repeat that step. Refused input comes back as
 * nullopt with the reason in `error`, while generate() throws.
 */
#include "update_signing.hpp"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sodium.h>

#include <cstring>
#include <memory>
#include <stdexcept>

namespace velnor::ds {

namespace {

// Secret-key file layout (base64 on the second line): signature algorithm "Ed", key-derivation
// algorithm (two zero bytes when stored without a password, "Sc" with one), checksum algorithm
// "B2", 32 bytes salt, 8 + 8 bytes of derivation limits, then key id (8), secret key (64) and
// BLAKE2b-256 checksum (32) over "Ed", key id and secret key.
constexpr size_t kSecretKeyBytes = 2 + 2 + 2 + 32 + 8 + 8 + 8 + 64 + 32;

// sodium_init returns 0 on first success, 1 when it has already run and -1 on failure, so 0 and 1
// both pass. The static keeps the first answer for later calls, a failure included.
bool init_sodium() {
    static const bool ok = sodium_init() >= 0;
    return ok;
}

std::string b64(const unsigned char* data, size_t n) {
    // The encoded length counts the ending NUL: 3 bytes need 4 characters plus 1. The resize below
    // cuts it off, or it would end up inside the file text.
    std::string out(sodium_base64_encoded_len(n, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), data, n, sodium_base64_VARIANT_ORIGINAL);
    out.resize(std::strlen(out.c_str()));
    return out;
}

bool unb64(std::string_view text, std::string& out) {
    // Decoded data is shorter than its base64 text, so a buffer of the text's size is enough. With
    // a null end pointer libsodium also refuses text with anything left over after the base64.
    out.assign(text.size(), '\0');
    size_t len = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                          text.size(), " \r\t", &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
        return false;
    out.resize(len);
    return true;
}

// The lines of a key or signature file, without line ends.
std::string second_line(std::string_view text) {
    auto first = text.find('\n');
    if (first == std::string_view::npos) return {};
    auto rest = text.substr(first + 1);
    auto end = rest.find('\n');
    std::string line(rest.substr(0, end));
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    return line;
}

void checksum(const unsigned char* key_id, const unsigned char* sk, unsigned char out[32]) {
    unsigned char buf[2 + 8 + 64];
    std::memcpy(buf, "Ed", 2);
    std::memcpy(buf + 2, key_id, 8);
    std::memcpy(buf + 10, sk, 64);
    crypto_generichash(out, 32, buf, sizeof buf, nullptr, 0);
    sodium_memzero(buf, sizeof buf);
}

}  // namespace

std::optional<UpdateSigner> UpdateSigner::from_secret_key_file(std::string_view text,
                                                               std::string& error) {
    if (!init_sodium()) {
        error = "libsodium could not be initialised";
        return std::nullopt;
    }
    std::string raw;
    // The length must be exactly 158 bytes; the fixed offsets used below rely on it to stay inside
    // `raw`.
    if (!unb64(second_line(text), raw) || raw.size() != kSecretKeyBytes) {
        error = "not a minisign secret key";
        return std::nullopt;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(raw.data());
    if (std::memcmp(p, "Ed", 2) != 0) {
        error = "unsupported signature algorithm";
        return std::nullopt;
    }
    // Tested before the checksum because a password also encrypts the key bytes, so the comparison
    // would fail and report a misleading reason.
    if (p[2] != 0 || p[3] != 0) {
        error = "the secret key is password-protected; create it without one (minisign -G -W)";
        return std::nullopt;
    }
    if (std::memcmp(p + 4, "B2", 2) != 0) {
        error = "unsupported checksum algorithm";
        return std::nullopt;
    }
    const unsigned char* keynum = p + 2 + 2 + 2 + 32 + 8 + 8;
    UpdateSigner s;
    std::memcpy(s.key_id_, keynum, 8);
    std::memcpy(s.sk_, keynum + 8, 64);
    unsigned char want[32];
    checksum(s.key_id_, s.sk_, want);
    // The stored checksum is read from `raw`, so the comparison has to finish before the wipe.
    const bool intact = sodium_memcmp(want, keynum + 8 + 64, 32) == 0;
    sodium_memzero(raw.data(), raw.size());
    if (!intact) {
        error = "the secret key's checksum does not match";
        return std::nullopt;
    }
    return s;
}

std::optional<UpdateSigner> UpdateSigner::from_pem(std::string_view text, std::string& error) {
    if (!init_sodium()) {
        error = "libsodium could not be initialised";
        return std::nullopt;
    }
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())), BIO_free);
    if (!bio) {
        error = "out of memory";
        return std::nullopt;
    }
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr),
                                                            EVP_PKEY_free);
    if (!key || EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519) {
        error = "not an Ed25519 private key";
        return std::nullopt;
    }
    unsigned char seed[crypto_sign_SEEDBYTES];
    size_t len = sizeof seed;
    if (EVP_PKEY_get_raw_private_key(key.get(), seed, &len) != 1 || len != sizeof seed) {
        error = "cannot read the private key";
        return std::nullopt;
    }
    UpdateSigner s;
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    // Expands the 32-byte seed into the 64 bytes of sk_, whose second half equals `pk`.
    crypto_sign_seed_keypair(pk, s.sk_, seed);
    sodium_memzero(seed, sizeof seed);
    unsigned char digest[crypto_hash_sha256_BYTES];
    // A PEM key carries no minisign key id. Deriving it from the public key gives the same id on
    // every load, so a public-key file written earlier still matches new signatures.
    crypto_hash_sha256(digest, pk, sizeof pk);
    std::memcpy(s.key_id_, digest, sizeof s.key_id_);
    return s;
}

std::optional<UpdateSigner> UpdateSigner::from_key_file_text(std::string_view text, std::string& error) {
    if (text.find("-----BEGIN") != std::string_view::npos) return from_pem(text, error);
    return from_secret_key_file(text, error);
}

UpdateSigner UpdateSigner::generate() {
    if (!init_sodium()) throw std::runtime_error("libsodium could not be initialised");
    UpdateSigner s;
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    crypto_sign_keypair(pk, s.sk_);
    randombytes_buf(s.key_id_, sizeof s.key_id_);
    return s;
}

std::string UpdateSigner::sign(std::string_view data, std::string_view file_name,
                               int64_t unix_time) const {
    // Two signatures are made. The first covers the 64-byte BLAKE2b digest of the data; the second
    // covers the first signature followed by the trusted comment, which ties the time and file
    // name to this one signature.
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(data.data()),
                       data.size(), nullptr, 0);
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, digest, sizeof digest, sk_);

    unsigned char line[2 + 8 + crypto_sign_BYTES];
    // Capital "ED" marks a signature over the digest; the key files carry "Ed".
    std::memcpy(line, "ED", 2);
    std::memcpy(line + 2, key_id_, 8);
    std::memcpy(line + 10, sig, sizeof sig);

    // File names are the service's own; keep the comment on one line whatever they hold.
    std::string name;
    for (char c : file_name) name.push_back(c == '\n' || c == '\r' || c == '\t' ? ' ' : c);
    const std::string trusted = "timestamp:" + std::to_string(unix_time) + "\tfile:" + name;
    // Built with an explicit length because the signature is binary and may contain zero bytes.
    std::string global_msg(reinterpret_cast<const char*>(sig), sizeof sig);
    global_msg += trusted;
    unsigned char global[crypto_sign_BYTES];
    crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(global_msg.data()),
                         global_msg.size(), sk_);

    return "untrusted comment: signature from minisign secret key\n" + b64(line, sizeof line) +
           "\ntrusted comment: " + trusted + "\n" + b64(global, sizeof global) + "\n";
}

std::string UpdateSigner::public_key_file() const {
    unsigned char raw[2 + 8 + 32];
    std::memcpy(raw, "Ed", 2);
    std::memcpy(raw + 2, key_id_, 8);
    std::memcpy(raw + 10, sk_ + 32, 32);
    return "untrusted comment: minisign public key " + key_id_hex() + "\n" + b64(raw, sizeof raw) +
           "\n";
}

std::string UpdateSigner::secret_key_file() const {
    // The zero fill matters: bytes 2 and 3 stay zero, which from_secret_key_file reads as "no
    // password", and so do the salt and the limits.
    unsigned char raw[kSecretKeyBytes] = {};
    unsigned char* p = raw;
    std::memcpy(p, "Ed", 2);
    std::memcpy(p + 4, "B2", 2);
    unsigned char* keynum = p + 2 + 2 + 2 + 32 + 8 + 8;
    std::memcpy(keynum, key_id_, 8);
    std::memcpy(keynum + 8, sk_, 64);
    checksum(key_id_, sk_, keynum + 8 + 64);
    std::string out = "untrusted comment: minisign encrypted secret key\n" + b64(raw, sizeof raw) + "\n";
    sodium_memzero(raw, sizeof raw);
    return out;
}

std::string UpdateSigner::key_id_hex() const {
    // minisign shows the id as a little-endian 64-bit number.
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    // Walks from the last byte to the first: the bytes 01 02 03 04 05 06 07 08 print as
    // "0807060504030201".
    for (int i = 7; i >= 0; --i) {
        out.push_back(digits[key_id_[i] >> 4]);
        out.push_back(digits[key_id_[i] & 15]);
    }
    return out;
}

}  // namespace velnor::ds
