// The update endpoints: the web bundle with its SHA-256, the signed desktop manifest, the mobile
// envelope, 204 when there is nothing newer, and the key the service signs with.
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <fstream>

#include "minisign_check.hpp"
#include "test_support.hpp"
#include "update_signing.hpp"

using namespace velnor::ds;
using namespace velnor::ds::testing;

namespace {

std::string b64(const std::string& data) {
    std::string out(sodium_base64_encoded_len(data.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    // sodium_base64_encoded_len counts the terminating zero, and returning through c_str() drops
    // it; kept, it would travel inside the JSON string.
    return out.c_str();
}

// "http://127.0.0.1:<port>/api/v1/x" → "/api/v1/x"
std::string target_of(const std::string& url) {
    // http_call wants a path for the port it connects to, so the scheme and host are cut off. A
    // URL without "/api/" comes back unchanged.
    auto at = url.find("/api/");
    return at == std::string::npos ? url : url.substr(at);
}

const std::string kZip = std::string("PK\x03\x04 bundle bytes \0\xff", 22);

}  // namespace

TEST(BundleUpdate, OffersTheGivenArchiveWithItsSha256AndServesIt) {
    TestService svc;
    auto none = svc.get("/api/v1/bundle-update/0.0.0?nativeVersion=1.1.6&platform=linux");
    ASSERT_EQ(none.status, 200u);
    // With nothing on offer the bundle check answers 200 with null data, unlike the app-update
    // check, which answers 204.
    EXPECT_TRUE(none.json_body["data"].is_null());

    // The archive travels as base64, since a JSON string cannot carry arbitrary bytes.
    auto given = svc.post("/__test/bundle-update", {{"version", "2.0.1"}, {"zip", b64(kZip)}, {"notes", "修复"}});
    ASSERT_EQ(given.status, 200u) << given.body;
    auto offer = svc.get("/api/v1/bundle-update/0.0.0?nativeVersion=1.1.6&platform=linux").json_body["data"];
    EXPECT_EQ(offer["version"], "2.0.1");
    // Checksum and size are those of the decoded archive, not of the base64 text that was posted.
    EXPECT_EQ(offer["checksum"], sha256_hex(kZip));
    EXPECT_EQ(offer["fileSize"], kZip.size());
    EXPECT_EQ(offer["notes"], "修复");
    // This url is used as the request target just as it stands; the desktop manifest's url needs
    // target_of first.
    auto file = svc.get(offer["url"].get<std::string>());
    EXPECT_EQ(file.status, 200u);
    EXPECT_EQ(file.body, kZip);
    EXPECT_EQ(file.headers["content-type"], "application/zip");

    // Nothing for a client that runs it already, and no other version's file.
    EXPECT_TRUE(svc.get("/api/v1/bundle-update/2.0.1?nativeVersion=1.1.6").json_body["data"].is_null());
    EXPECT_EQ(svc.get("/api/v1/bundle-update/files/2.0.0").status, 404u);
}

TEST(BundleUpdate, KeepsABundleForItsNativeVersionAndAcceptsOnlySafeVersions) {
    TestService svc;
    svc.post("/__test/bundle-update", {{"version", "3.0.0"}, {"zip", b64(kZip)}, {"nativeVersion", "1.2.0"}});
    // Both requests report bundle 0.0.0, so the native version alone decides: 1.1.6 gets nothing
    // and 1.2.0 gets 3.0.0.
    EXPECT_TRUE(svc.get("/api/v1/bundle-update/0.0.0?nativeVersion=1.1.6").json_body["data"].is_null());
    EXPECT_EQ(svc.get("/api/v1/bundle-update/0.0.0?nativeVersion=1.2.0").json_body["data"]["version"], "3.0.0");
    // The version becomes a segment of the download path, as in files/2.0.0, so separators, a
    // double dot, a space and an empty string are all refused.
    for (const char* v : {"../x", "1..2", "1.0 beta", "", "a/b"}) {
        EXPECT_EQ(svc.post("/__test/bundle-update", {{"version", v}, {"zip", b64(kZip)}}).status, 400u) << v;
    }
    // The version is a good one here, so the refusal comes from the text that is not base64.
    EXPECT_EQ(svc.post("/__test/bundle-update", {{"version", "3.0.1"}, {"zip", "not base64!"}}).status, 400u);
}

TEST(BundleUpdate, AnOfferForOneInstallReachesOnlyThatInstall) {
    TestService svc;
    svc.post("/__test/bundle-update", {{"version", "3.0.0"}, {"zip", b64(kZip)}, {"installId", "install-aaaaaaaa"}});
    // The install names itself in a header rather than in the query; a request without the header,
    // as in the last check, gets no offer either.
    auto ask = [&](const std::string& install) {
        return svc.call("GET", "/api/v1/bundle-update/0.0.0", nullptr, {{"X-Account-Install-Id", install}}).json_body["data"];
    };
    EXPECT_EQ(ask("install-aaaaaaaa")["version"], "3.0.0");
    EXPECT_TRUE(ask("install-bbbbbbbb").is_null());
    EXPECT_TRUE(svc.get("/api/v1/bundle-update/0.0.0").json_body["data"].is_null());
}

TEST(AppUpdate, DesktopManifestIsSignedForTheServedPackage) {
    TestService svc;
    auto signer = UpdateSigner::generate();
    svc.app().updates().set_signer(signer);
    // The literal is split because a hex escape takes in every hex digit that follows: in one
    // piece, the E of "ELF" would become part of \x7f.
    const std::string package = "new executable \x7f""ELF";
    ASSERT_EQ(svc.post("/__test/app-update", {{"target", "linux"}, {"arch", "x86_64"}, {"version", "1.2.0"},
                                               {"package", b64(package)}, {"notes", "n"}, {"pubDate", "2026-01-02T00:00:00Z"}})
                  .status,
              200u);
    auto reply = svc.get("/api/v1/app-update/linux/x86_64/1.1.6");
    ASSERT_EQ(reply.status, 200u) << reply.body;
    // The updater reads the manifest itself, not the service's envelope.
    EXPECT_FALSE(reply.json_body.contains("data"));
    EXPECT_EQ(reply.json_body["version"], "1.2.0");
    EXPECT_EQ(reply.json_body["notes"], "n");
    EXPECT_EQ(reply.json_body["pub_date"], "2026-01-02T00:00:00Z");
    const std::string url = reply.json_body["url"];
    // rfind with position 0 is a prefix test: the updater is given an absolute URL on the
    // service's own address.
    EXPECT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << url;
    auto file = svc.get(target_of(url));
    ASSERT_EQ(file.status, 200u);
    EXPECT_EQ(file.body, package);
    // Checks the signature against the downloaded bytes, not the local copy, so it shows that the
    // package served is the one signed.
    EXPECT_EQ(minisign_check(signer.public_key_file(), reply.json_body["signature"], file.body), "");
}

TEST(AppUpdate, AnswersNoContentWhenNothingNewerOrNothingSignable) {
    TestService svc;
    svc.post("/__test/app-update", {{"target", "linux"}, {"arch", "x86_64"}, {"version", "1.10.0"}, {"package", b64("p")}});
    // Given, but the service holds no key: a desktop manifest cannot be signed.
    EXPECT_EQ(svc.get("/api/v1/app-update/linux/x86_64/1.1.6").status, 204u);
    svc.app().updates().set_signer(UpdateSigner::generate());
    // Versions compare number by number: 1.9.9 is older than 1.10.0 because 9 is less than 10,
    // while a comparison as text would put it after.
    EXPECT_EQ(svc.get("/api/v1/app-update/linux/x86_64/1.9.9").status, 200u);
    // The same version, a later patch, and a two-part version that is higher in its first number:
    // none of them is behind 1.10.0.
    for (const char* running : {"1.10.0", "1.10.1", "2.0"}) {
        EXPECT_EQ(svc.get(std::string("/api/v1/app-update/linux/x86_64/") + running).status, 204u) << running;
    }
    // Target and architecture must both match the release; each of these two checks changes one of
    // them.
    EXPECT_EQ(svc.get("/api/v1/app-update/linux/aarch64/1.0.0").status, 204u);
    EXPECT_EQ(svc.get("/api/v1/app-update/darwin/x86_64/1.0.0").status, 204u);
    // A release on a channel is for the checks that name it.
    svc.post("/__test/app-update", {{"target", "linux"}, {"arch", "x86_64"}, {"version", "1.11.0"}, {"package", b64("p")}, {"channel", "e2e-1"}});
    // The same check got 200 a moment ago. The channel release has taken the place of 1.10.0 for
    // linux/x86_64, so a check that names no channel now finds nothing.
    EXPECT_EQ(svc.get("/api/v1/app-update/linux/x86_64/1.9.9").status, 204u);
    EXPECT_EQ(svc.call("GET", "/api/v1/app-update/linux/x86_64/1.9.9", nullptr, {{"X-Update-Channel", "e2e-1"}}).status, 200u);
}

TEST(AppUpdate, ABadSignatureFailsVerification) {
    TestService svc;
    auto signer = UpdateSigner::generate();
    svc.app().updates().set_signer(signer);
    svc.post("/__test/app-update",
             {{"target", "linux"}, {"arch", "x86_64"}, {"version", "1.2.0"}, {"package", b64("pkg")}, {"badSignature", true}});
    auto m = svc.get("/api/v1/app-update/linux/x86_64/1.1.6").json_body;
    // The result is "signature" and not "key id": the spoiled signature still names the right key,
    // so a client gets as far as checking the signature itself.
    EXPECT_EQ(minisign_check(signer.public_key_file(), m["signature"], "pkg"), "signature");
}

TEST(AppUpdate, MobileTargetsGetTheEnvelope) {
    TestService svc;
    EXPECT_EQ(svc.get("/api/v1/app-update/android/aarch64/1.1.6").status, 204u);
    // A mobile release is given as a url with no package, and no signer is set in this test, so it
    // is offered without a signature.
    svc.post("/__test/app-update", {{"target", "android"}, {"arch", "aarch64"}, {"version", "1.3.0"},
                                    {"url", "https://dl.example/app.apk"}, {"notes", "必须更新"}, {"forceUpdate", true}});
    auto r = svc.get("/api/v1/app-update/android/aarch64/1.1.6");
    ASSERT_EQ(r.status, 200u);
    // Compares the whole object, so an additional field would fail the test too. A release given
    // without a date has an empty pub_date.
    EXPECT_EQ(r.json_body["data"],
              (json{{"version", "1.3.0"}, {"url", "https://dl.example/app.apk"}, {"notes", "必须更新"}, {"pub_date", ""}, {"force_update", true}}));
    EXPECT_EQ(svc.get("/api/v1/app-update/ios/aarch64/1.1.6").status, 204u);
    // In turn: a target that is not accepted, a slash in the architecture, which is a path segment
    // of the check, and a desktop release without the package it needs.
    for (json bad : {json{{"target", "web"}, {"arch", "x"}, {"version", "1"}},
                     json{{"target", "linux"}, {"arch", "x86/64"}, {"version", "1"}, {"package", b64("p")}},
                     json{{"target", "linux"}, {"arch", "x86_64"}, {"version", "2"}}}) {
        EXPECT_EQ(svc.post("/__test/app-update", bad).status, 400u) << bad.dump();
    }
}

TEST(AppUpdate, SignsWithTheKeyFileItIsGiven) {
    auto dir = make_temp_dir();
    // A minisign secret-key file, and an Ed25519 key in PEM as openssl writes it.
    auto minisign = UpdateSigner::generate();
    { std::ofstream(dir / "minisign.key") << minisign.secret_key_file(); }
    EVP_PKEY* pkey = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    ASSERT_NE(pkey, nullptr);
    FILE* f = std::fopen((dir / "ed25519.pem").c_str(), "w");
    // No cipher and no passphrase are passed, so the PEM is written unencrypted.
    ASSERT_EQ(PEM_write_PrivateKey(f, pkey, nullptr, nullptr, 0, nullptr, nullptr), 1);
    // Closing flushes the PEM to disk before an App opens it by path.
    std::fclose(f);
    unsigned char pk[32];
    // Holds the buffer size going in and the length written coming out. The raw key is copied
    // before the EVP_PKEY is freed, because the public key file is built from it further down.
    size_t pk_len = sizeof pk;
    ASSERT_EQ(EVP_PKEY_get_raw_public_key(pkey, pk, &pk_len), 1);
    EVP_PKEY_free(pkey);
    { std::ofstream(dir / "garbage.key") << "untrusted comment: x\nAAAA\n"; }

    // Builds an App without a server, each with a data folder of its own, so that nothing kept by
    // one can affect the next.
    auto app_with = [&](const std::string& file) {
        Options o;
        o.data_dir = dir / ("data-" + file);
        o.update_key = dir / file;
        return std::make_unique<App>(o);
    };
    auto a = app_with("minisign.key");
    EXPECT_EQ(minisign_check(minisign.public_key_file(), *a->updates().signature_for({.version = "1", .package = "x"}), "x"), "");

    auto b = app_with("ed25519.pem");
    auto sig = *b->updates().signature_for({.version = "1", .package = "y"});
    // The PEM key's public key file: its id is the first 8 bytes of the key's SHA-256.
    unsigned char digest[32];
    crypto_hash_sha256(digest, pk, sizeof pk);
    // Two bytes of algorithm, 8 of key id and 32 of key make 42 bytes, which become the second
    // line of a minisign public key file.
    std::string raw = "Ed" + std::string(reinterpret_cast<char*>(digest), 8) + std::string(reinterpret_cast<char*>(pk), 32);
    EXPECT_EQ(minisign_check("untrusted comment: k\n" + b64(raw) + "\n", sig, "y"), "");

    // A key file that is unusable or absent makes the App constructor throw, so the service does
    // not start up and quietly answer 204 to desktop checks.
    EXPECT_THROW(app_with("garbage.key"), std::runtime_error);
    EXPECT_THROW(app_with("missing.key"), std::runtime_error);
    std::filesystem::remove_all(dir);
}
