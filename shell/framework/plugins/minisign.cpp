/*
 * Parses minisign keys and signatures and checks downloaded data against them with libsodium. The
 * parsers turn text into fixed-size structs, reporting failure through nullopt and an error text;
 * the verifiers take those structs and return an empty string for success or a reason.
 * Verification compares key ids, then checks the file signature, then the global signature,
 * stopping at the first failure.
 */
#include "framework/plugins/minisign.h"

#include <sodium.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "framework/plugins/common.h"

namespace velnor::plugins {
namespace {

// Drops blank lines and a trailing carriage return, so "a\r\n\r\nb" gives {"a", "b"}. The parsers
// index lines by position and rely on this.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) out.push_back(line);
    }
    return out;
}

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// The text itself when it already looks like a minisign file, else its base64 decoding.
std::string unwrap(const std::string& text) {
    // Trailing whitespace goes first, so that a final newline does not reach the base64 decoder.
    std::string trimmed = text;
    while (!trimmed.empty() && std::isspace(static_cast<unsigned char>(trimmed.back())))
        trimmed.pop_back();
    if (starts_with(trimmed, "untrusted comment:")) return trimmed;
    auto decoded = base64_decode(trimmed);
    if (decoded) {
        std::string s(decoded->begin(), decoded->end());
        if (starts_with(s, "untrusted comment:")) return s;
    }
    // Neither form matched, so the text goes back as it is; this is how a bare key line reaches
    // parse_minisign_key.
    return trimmed;
}

struct SodiumInit {
    SodiumInit() {
        // sodium_init returns 1 when the library is already initialised, so only a negative result
        // is a failure.
        if (sodium_init() < 0) throw std::runtime_error("libsodium failed to initialise");
    }
};

// The function-local static makes initialisation run once, even with concurrent callers. If the
// constructor throws, the next call tries again.
void ensure_sodium() { static SodiumInit once; }

std::string check_global(const MinisignKey& key, const MinisignSignature& sig) {
    // The signed message is the 64 signature bytes followed directly by the comment text, without
    // its "trusted comment: " prefix.
    std::vector<std::uint8_t> global(sig.signature.begin(), sig.signature.end());
    global.insert(global.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
    if (crypto_sign_verify_detached(sig.global_signature.data(), global.data(), global.size(),
                                    key.public_key.data()) != 0)
        return "the trusted comment's signature is not valid";
    return {};
}

// The key id only selects a clearer error message early; it is not secret and proves nothing
// without the signature check that follows.
std::string check_key(const MinisignKey& key, const MinisignSignature& sig) {
    if (key.key_id != sig.key_id) return "the signature was made with another key";
    return {};
}

}  // namespace

std::optional<MinisignKey> parse_minisign_key(const std::string& text, std::string& error) {
    std::string body = unwrap(text);
    auto lines = lines_of(body);
    std::string key_line;
    if (lines.size() >= 2 && starts_with(lines[0], "untrusted comment:")) {
        key_line = lines[1];
    } else if (lines.size() == 1) {
        key_line = lines[0];
    } else {
        error = "the update public key is not a minisign public key";
        return std::nullopt;
    }
    auto raw = base64_decode(key_line);
    // 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the key. The size test must
    // come before the indexing and the copies below.
    if (!raw || raw->size() != 42 || (*raw)[0] != 'E' || (*raw)[1] != 'd') {
        error = "the update public key is not a minisign Ed25519 public key";
        return std::nullopt;
    }
    MinisignKey key;
    std::memcpy(key.key_id.data(), raw->data() + 2, 8);
    std::memcpy(key.public_key.data(), raw->data() + 10, 32);
    return key;
}

std::optional<MinisignSignature> parse_minisign_signature(const std::string& text,
                                                          std::string& error) {
    auto lines = lines_of(unwrap(text));
    // Exactly four non-blank lines are required, and the count is tested before any line is
    // indexed.
    if (lines.size() != 4 || !starts_with(lines[0], "untrusted comment:") ||
        !starts_with(lines[2], "trusted comment: ")) {
        error = "the update signature is not a minisign signature";
        return std::nullopt;
    }
    auto raw = base64_decode(lines[1]);
    auto global = base64_decode(lines[3]);
    // 74 bytes are 2 + 8 + 64, which keeps the fixed-length copies below within bounds.
    if (!raw || raw->size() != 74 || !global || global->size() != 64) {
        error = "the update signature is malformed";
        return std::nullopt;
    }
    MinisignSignature sig;
    if ((*raw)[0] == 'E' && (*raw)[1] == 'D') {
        sig.prehashed = true;
    } else if ((*raw)[0] == 'E' && (*raw)[1] == 'd') {
        sig.prehashed = false;
    } else {
        error = "the update signature uses an unknown algorithm";
        return std::nullopt;
    }
    std::memcpy(sig.key_id.data(), raw->data() + 2, 8);
    std::memcpy(sig.signature.data(), raw->data() + 10, 64);
    // The comment is still unverified here; rely on it only after a verify call has returned an
    // empty string.
    sig.trusted_comment = lines[2].substr(std::strlen("trusted comment: "));
    std::memcpy(sig.global_signature.data(), global->data(), 64);
    return sig;
}

std::string minisign_verify(const MinisignKey& key, const MinisignSignature& sig,
                            const std::uint8_t* data, std::size_t size) {
    ensure_sodium();
    if (auto e = check_key(key, sig); !e.empty()) return e;
    int rc;
    if (sig.prehashed) {
        std::uint8_t digest[crypto_generichash_BYTES_MAX];
        // The digest length is part of the BLAKE2b parameters, so it must stay at 64 bytes to
        // match what was signed.
        crypto_generichash(digest, sizeof digest, data, size, nullptr, 0);
        rc = crypto_sign_verify_detached(sig.signature.data(), digest, sizeof digest,
                                         key.public_key.data());
    } else {
        rc = crypto_sign_verify_detached(sig.signature.data(), data, size, key.public_key.data());
    }
    if (rc != 0) return "the update signature does not match the downloaded file";
    return check_global(key, sig);
}

std::string minisign_verify_file(const MinisignKey& key, const MinisignSignature& sig,
                                 const std::filesystem::path& file) {
    ensure_sodium();
    if (auto e = check_key(key, sig); !e.empty()) return e;
    std::ifstream in(file, std::ios::binary);
    if (!in) return "cannot read the downloaded file";
    // The legacy form signs the file itself, so the whole file has to be in memory; the prehashed
    // form below is read in 1 MiB pieces.
    if (!sig.prehashed) {
        std::vector<std::uint8_t> all((std::istreambuf_iterator<char>(in)),
                                      std::istreambuf_iterator<char>());
        return minisign_verify(key, sig, all.data(), all.size());
    }
    crypto_generichash_state st;
    crypto_generichash_init(&st, nullptr, 0, crypto_generichash_BYTES_MAX);
    std::vector<char> buf(1 << 20);
    while (in) {
        in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        auto n = in.gcount();
        // The last read usually comes up short and sets the fail bit, yet its gcount bytes still
        // belong in the digest.
        if (n > 0)
            crypto_generichash_update(&st, reinterpret_cast<const unsigned char*>(buf.data()),
                                      static_cast<unsigned long long>(n));
    }
    // End of file also ends the loop, so only bad() tells a read error from a normal finish.
    if (in.bad()) return "cannot read the downloaded file";
    std::uint8_t digest[crypto_generichash_BYTES_MAX];
    crypto_generichash_final(&st, digest, sizeof digest);
    if (crypto_sign_verify_detached(sig.signature.data(), digest, sizeof digest,
                                    key.public_key.data()) != 0)
        return "the update signature does not match the downloaded file";
    return check_global(key, sig);
}

}  // namespace velnor::plugins
