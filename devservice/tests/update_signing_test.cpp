// Update signatures: what the service writes must verify as minisign signatures with the public
// key, and the secret-key files it reads are checked before use.
#include <gtest/gtest.h>
#include <sodium.h>

#include <sstream>
#include <string>
#include <vector>

#include "minisign_check.hpp"
#include "update_signing.hpp"

using velnor::ds::UpdateSigner;

namespace {

using velnor::ds::testing::from_b64;
using velnor::ds::testing::text_lines;

std::string unb64(const std::string& s) { return from_b64(s); }
std::vector<std::string> lines(const std::string& text) { return text_lines(text); }
// Gives an empty string for a good signature, otherwise the name of the check that failed, such as
// "signature" or "key id".
std::string verify(const std::string& pub, const std::string& sig, const std::string& data) {
    return velnor::ds::testing::minisign_check(pub, sig, data);
}

}  // namespace

TEST(UpdateSigning, SignaturesVerifyWithThePublicKeyAndOnlyForTheirData) {
    const auto signer = UpdateSigner::generate();
    // The explicit length of 13 keeps the zero byte and what follows; built from the bare literal,
    // the string would end after "ELF".
    const std::string package = std::string("ELF\0\x01 package", 13);
    const auto sig = signer.sign(package, "velnor-app-1.2.0", 1700000000);
    EXPECT_EQ(verify(signer.public_key_file(), sig, package), "");
    EXPECT_EQ(lines(sig).at(2), "trusted comment: timestamp:1700000000\tfile:velnor-app-1.2.0");
    EXPECT_EQ(verify(signer.public_key_file(), sig, package + "x"), "signature");
    // Another key differs in its id already, so that check fails first; the altered data above
    // passes it and fails on the signature.
    EXPECT_EQ(verify(UpdateSigner::generate().public_key_file(), sig, package), "key id");
}

TEST(UpdateSigning, AFileNameCannotBreakTheTrustedCommentLine) {
    const auto signer = UpdateSigner::generate();
    const auto sig = signer.sign("data", "a\nb\tc", 1);
    // A newline let through from the name would give five lines instead of four.
    EXPECT_EQ(lines(sig).size(), 4u);
    EXPECT_EQ(verify(signer.public_key_file(), sig, "data"), "");
}

TEST(UpdateSigning, ReadsItsOwnSecretKeyFileBack) {
    const auto signer = UpdateSigner::generate();
    std::string error;
    auto loaded = UpdateSigner::from_secret_key_file(signer.secret_key_file(), error);
    ASSERT_TRUE(loaded) << error;
    EXPECT_EQ(loaded->public_key_file(), signer.public_key_file());
    // Signed by the loaded key and checked with the original public key, so the secret half must
    // have survived the round trip too.
    EXPECT_EQ(verify(signer.public_key_file(), loaded->sign("x", "f", 2), "x"), "");
}

TEST(UpdateSigning, RefusesKeysItCannotUse) {
    const auto file = UpdateSigner::generate().secret_key_file();
    auto raw = unb64(lines(file).at(1));
    // Copies the decoded key, changes one byte and encodes it again, so each case differs from a
    // usable file in one place.
    auto with = [&](size_t at, char c) {
        std::string r = raw;
        r[at] = c;
        std::string b64(sodium_base64_encoded_len(r.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
        sodium_bin2base64(b64.data(), b64.size(), reinterpret_cast<const unsigned char*>(r.data()), r.size(),
                          sodium_base64_VARIANT_ORIGINAL);
        // The encoded length counts the terminating zero; going through c_str() cuts it off.
        return "untrusted comment: x\n" + std::string(b64.c_str()) + "\n";
    };
    struct Case {
        std::string text;
        std::string error;
    };
    // Byte 0 belongs to the signature algorithm, byte 2 to the key derivation, and byte 60 is
    // covered by the checksum. The xor with 1 changes that byte whatever the random key put there.
    const std::vector<Case> cases = {
        {"untrusted comment: x\nnot base64!\n", "not a minisign secret key"},
        {"", "not a minisign secret key"},
        {with(2, 'S'), "password-protected"},
        {with(0, 'X'), "unsupported signature algorithm"},
        {with(60, static_cast<char>(raw[60] ^ 1)), "checksum does not match"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(UpdateSigner::from_secret_key_file(c.text, error));
        // Looks for a part of the message, so its wording may grow around these phrases.
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}
