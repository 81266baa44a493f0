// Checks a minisign signature file against a public-key file the way a verifier does (tests).
#pragma once

#include <sodium.h>

#include <sstream>
#include <string>
#include <vector>

namespace velnor::ds::testing {

// Decodes standard base64. The output is never longer than the input, so the buffer starts at that
// size and is cut afterwards. Malformed input gives an empty string, which the size checks below
// reject.
inline std::string from_b64(const std::string& s) {
    std::string out(s.size(), '\0');
    size_t len = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), s.data(), s.size(), nullptr,
                          &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
        return {};
    out.resize(len);
    return out;
}

// A final newline adds no extra line, so a four-line file counts as four.
inline std::vector<std::string> text_lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// Empty when good, else what failed.
inline std::string minisign_check(const std::string& pub_file, const std::string& sig_file, const std::string& data) {
    const auto pub = text_lines(pub_file);
    const auto sig = text_lines(sig_file);
    // The key is on the second line of its file; a signature file has exactly four lines.
    if (pub.size() < 2 || sig.size() != 4) return "shape";
    const std::string pk = from_b64(pub[1]);
    const std::string line = from_b64(sig[1]);
    // Algorithm 2 + key id 8 + key 32 = 42 bytes; with a 64-byte signature instead, 74.
    if (pk.size() != 42 || line.size() != 74) return "sizes";
    if (line.substr(0, 2) != "ED") return "not prehashed";
    if (line.substr(2, 8) != pk.substr(2, 8)) return "key id";
    const auto* key = reinterpret_cast<const unsigned char*>(pk.data() + 10);
    unsigned char digest[64];
    // A prehashed signature covers this 64-byte digest, not the data itself.
    crypto_generichash(digest, 64, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
    if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(line.data() + 10), digest, 64, key) != 0)
        return "signature";
    const std::string prefix = "trusted comment: ";
    if (sig[2].rfind(prefix, 0) != 0) return "trusted comment line";
    // The second signature covers the first plus the comment text, so editing the comment breaks
    // it.
    const std::string global_msg = line.substr(10, 64) + sig[2].substr(prefix.size());
    const std::string global = from_b64(sig[3]);
    if (global.size() != 64 ||
        crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global.data()),
                                    reinterpret_cast<const unsigned char*>(global_msg.data()), global_msg.size(),
                                    key) != 0)
        return "global signature";
    return "";
}

}  // namespace velnor::ds::testing
