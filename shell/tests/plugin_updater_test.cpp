// Minisign verification with throw-away keys, and the updater against a loopback update server:
// check, download with its events, install by replacing the executable; and everything that must
// install nothing.
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "framework/plugins/common.h"
#include "framework/plugins/minisign.h"
#include "framework/plugins/updater_logic.h"
#include "plugin_test_support.h"

using namespace plugtest;
using namespace velnor::plugins;
namespace sfs = std::filesystem;

namespace {

// Makes minisign keys and signatures with libsodium and uses them to test the parsers, the
// verifier and the whole update run. UpdaterPluginTest keeps a small "installed" executable in a
// temporary directory and serves the manifest and package from a loopback server. A test sets the
// manifest with offer(), builds the plug-ins with start(), calls `check` for a resource id and
// passes that id to the download or install operation. It then reads the executable back: a good
// run leaves the package there, and a refused one leaves "old build" and no temporary file.
struct TestKey {
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    unsigned char id[8];

    TestKey() {
        // Must come before the other libsodium calls. It returns 1 when the library is already
        // initialised, as it is for the second key in a test, so success means not negative.
        EXPECT_GE(sodium_init(), 0);
        crypto_sign_keypair(pk, sk);
        // A random id makes two keys differ by id as well, which the "another key" checks depend
        // on.
        randombytes_buf(id, sizeof id);
    }

    // The key line is base64 of 42 bytes: the tag "Ed", 8 bytes of key id and 32 bytes of public
    // key.
    std::string public_file() const {
        std::string raw = "Ed";
        raw.append(reinterpret_cast<const char*>(id), 8);
        raw.append(reinterpret_cast<const char*>(pk), 32);
        return "untrusted comment: minisign public key\n" + b64(raw) + "\n";
    }

    // Builds a signature file of four lines: a comment, the signature, the trusted comment and the
    // global signature. With `prehashed` the key signs a 64-byte BLAKE2b digest and the tag is
    // "ED"; without it the key signs the data itself and the tag is "Ed".
    std::string sign(const std::string& data, bool prehashed = true,
                     const std::string& trusted = "timestamp:1700000000\tfile:velnor-app") const {
        unsigned char sig[64];
        if (prehashed) {
            unsigned char digest[64];
            crypto_generichash(digest, 64, reinterpret_cast<const unsigned char*>(data.data()),
                               data.size(), nullptr, 0);
            crypto_sign_detached(sig, nullptr, digest, 64, sk);
        } else {
            crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(data.data()),
                                 data.size(), sk);
        }
        // The tag tells the verifier which form to check. The line holds 74 bytes before base64: 2
        // for the tag, 8 for the id and 64 for the signature.
        std::string line = prehashed ? "ED" : "Ed";
        line.append(reinterpret_cast<const char*>(id), 8);
        line.append(reinterpret_cast<const char*>(sig), 64);
        // The global signature covers the 64 raw signature bytes followed by the comment text,
        // without the "trusted comment: " label. A verifier has to join them in the same way.
        std::string global_msg(reinterpret_cast<const char*>(sig), 64);
        global_msg += trusted;
        unsigned char global[64];
        crypto_sign_detached(global, nullptr,
                             reinterpret_cast<const unsigned char*>(global_msg.data()),
                             global_msg.size(), sk);
        return "untrusted comment: signature from minisign secret key\n" + b64(line) +
               "\ntrusted comment: " + trusted + "\n" +
               b64(std::string(reinterpret_cast<const char*>(global), 64)) + "\n";
    }
};

// Runs key parsing, signature parsing and verification in that order and returns the first error.
// An empty result means accepted. The "key: " and "sig: " prefixes keep a parsing failure apart
// from a verification failure.
std::string verify(const TestKey& key, const std::string& sig_text, const std::string& data) {
    std::string err;
    auto k = parse_minisign_key(key.public_file(), err);
    if (!k) return "key: " + err;
    auto s = parse_minisign_signature(sig_text, err);
    if (!s) return "sig: " + err;
    return minisign_verify(*k, *s, reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
}

TEST(Minisign, AcceptsBothFormsAndRejectsTamperingAndOtherKeys) {
    TestKey key;
    const std::string data = "the new executable \x01\x02";
    EXPECT_EQ(verify(key, key.sign(data, true), data), "");
    EXPECT_EQ(verify(key, key.sign(data, false), data), "");
    // The update manifest carries the signature file wrapped in base64 once more, so the parser
    // has to accept that form too.
    EXPECT_EQ(verify(key, b64(key.sign(data)), data), "") << "base64-wrapped signature file";

    // Changes the length under the prehashed form; the next check changes one byte at equal length
    // under the direct form. Both must end in the same error.
    EXPECT_EQ(verify(key, key.sign(data), data + "x"),
              "the update signature does not match the downloaded file");
    EXPECT_EQ(verify(key, key.sign(data, false), "X" + data.substr(1)),
              "the update signature does not match the downloaded file");

    // Same key id, other key pair: the signature itself fails.
    TestKey other;
    // The copied id gets this signature past the key id comparison, so the mathematical check has
    // to refuse it.
    std::memcpy(other.id, key.id, 8);
    EXPECT_EQ(verify(key, other.sign(data), data),
              "the update signature does not match the downloaded file");
    // Another key id: refused before any maths.
    TestKey stranger;
    EXPECT_EQ(verify(key, stranger.sign(data), data), "the signature was made with another key");

    // The trusted comment is bound by the global signature.
    std::string sig = key.sign(data, true, "timestamp:1\tfile:a");
    std::string swapped = sig;
    // Edited after signing and of equal length. The signature over the data is still good, so the
    // error must come from the global signature.
    swapped.replace(swapped.find("file:a"), 6, "file:b");
    EXPECT_EQ(verify(key, swapped, data), "the trusted comment's signature is not valid");
}

TEST(Minisign, KeyFormsAndMalformedInput) {
    TestKey key;
    std::string err;
    auto from_file = parse_minisign_key(key.public_file(), err);
    auto from_b64 =
        parse_minisign_key(b64(key.public_file()), err);  // as the build setting holds it
    // Drops the comment line and leaves just the base64 line, the third form the parser accepts.
    std::string line = key.public_file().substr(key.public_file().find('\n') + 1);
    auto from_line = parse_minisign_key(line, err);
    // The three results are dereferenced below, so a failed parse has to stop the test here.
    ASSERT_TRUE(from_file && from_b64 && from_line);
    EXPECT_EQ(from_file->public_key, from_b64->public_key);
    EXPECT_EQ(from_file->key_id, from_line->key_id);

    EXPECT_FALSE(parse_minisign_key("", err));
    // "AAAA" is good base64 but decodes to 3 bytes, far short of the 42 a key needs.
    EXPECT_FALSE(parse_minisign_key("untrusted comment: x\nAAAA\n", err));
    EXPECT_FALSE(parse_minisign_signature("not a signature", err));
    std::string sig = key.sign("d");
    // rfind is needed because "untrusted comment" on the first line also contains the search text.
    // The cut leaves the first two lines, so the trusted comment and global signature are missing.
    EXPECT_FALSE(parse_minisign_signature(sig.substr(0, sig.rfind("trusted comment")), err));
}

TEST(UpdaterLogic, VersionsEndpointAndManifest) {
    EXPECT_EQ(compare_versions("1.2.0", "1.1.6"), 1);
    EXPECT_EQ(compare_versions("v1.1.6", "1.1.6"), 0);
    // Parts compare as numbers: 10 is greater than 9, although "10" sorts before "9" as text.
    EXPECT_EQ(compare_versions("1.1.10", "1.1.9"), 1);
    // A pre-release ranks below the release with the same numbers.
    EXPECT_EQ(compare_versions("1.2.0-beta.1", "1.2.0"), -1);
    // Two parts are not a full version, so there is no ordering at all. Callers must treat that
    // apart from "equal".
    EXPECT_EQ(compare_versions("1.0", "1.1.6"), std::nullopt);
    EXPECT_EQ(fill_endpoint("https://s/api/v1/app-update/{{target}}/{{arch}}/{{current_version}}",
                            "linux", "x86_64", "1.1.6"),
              "https://s/api/v1/app-update/linux/x86_64/1.1.6");

    std::string err;
    Json flat = {
        {"version", "1.2.0"}, {"url", "https://s/p"}, {"signature", "sig"}, {"notes", "n"}};
    // The flat form has one url and signature at the top level; the per-platform form further down
    // looks them up under the "linux-x86_64" key.
    auto m = parse_manifest(flat, "linux-x86_64", err);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->url, "https://s/p");
    Json per_platform = {
        {"version", "1.2.0"},
        {"platforms", {{"linux-x86_64", {{"url", "https://s/x"}, {"signature", "s"}}}}}};
    EXPECT_EQ(parse_manifest(per_platform, "linux-x86_64", err)->url, "https://s/x");
    EXPECT_FALSE(parse_manifest(per_platform, "linux-aarch64", err));
    EXPECT_EQ(err, "the update manifest has no package for linux-aarch64");
    // A package without a signature is refused while the manifest is parsed, before there is
    // anything to download.
    EXPECT_FALSE(
        parse_manifest({{"version", "1.2.0"}, {"url", "https://s/p"}}, "linux-x86_64", err));
    EXPECT_EQ(err, "the update manifest carries no signature");
    EXPECT_FALSE(parse_manifest({{"version", "soon"}, {"url", "u"}, {"signature", "s"}},
                                "linux-x86_64", err));
}

// A server that announces more bytes than it sends, then hangs up.
class TruncatingServer {
  public:
    TruncatingServer() {
        service_ = g_threaded_socket_service_new(2);  // blocking I/O off the test's main loop
        GError* err = nullptr;
        port_ = g_socket_listener_add_any_inet_port(G_SOCKET_LISTENER(service_), nullptr, &err);
        // The "run" handler is called on a worker thread for each connection, so its blocking
        // reads and writes don't stop the main loop that the client needs.
        g_signal_connect(service_, "run",
                         G_CALLBACK(+[](GThreadedSocketService*, GSocketConnection* c, GObject*,
                                        gpointer) -> gboolean {
                             GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(c));
                             // Read the request head first so the client is not reset mid-write.
                             GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(c));
                             char buf[4096];
                             g_input_stream_read(in, buf, sizeof buf, nullptr, nullptr);
                             // Announces 1000 bytes of body and sends 10.
                             const char reply[] =
                                 "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: "
                                 "close\r\n\r\nonly ten b";
                             // The minus one leaves out the string's terminating zero, which would
                             // otherwise count as an eleventh body byte.
                             g_output_stream_write_all(out, reply, sizeof reply - 1, nullptr,
                                                       nullptr, nullptr);
                             g_io_stream_close(G_IO_STREAM(c), nullptr, nullptr);
                             return TRUE;
                         }),
                         nullptr);
        g_socket_service_start(service_);
    }
    // Stops accepting connections and closes the listening socket before dropping the reference.
    ~TruncatingServer() {
        g_socket_service_stop(service_);
        g_socket_listener_close(G_SOCKET_LISTENER(service_));
        g_object_unref(service_);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/pkg"; }

  private:
    GSocketService* service_;
    guint16 port_;
};

class UpdaterPluginTest : public ::testing::Test {
  protected:
    UpdaterPluginTest() {
        // mkdtemp writes the chosen name into its argument, so this has to be a writable array and
        // not a string literal.
        char tmpl[] = "/tmp/velnor-upd-test-XXXXXX";
        dir = mkdtemp(tmpl);
        exe = dir / "velnor-app";
        // The temporary stream closes at the end of the statement, so the content is on disk
        // before the mode is set.
        std::ofstream(exe) << "old build";
        ::chmod(exe.c_str(), 0751);
        // The handlers read `package` and `manifest` when a request comes in, so a test can change
        // them between calls without restarting anything.
        server.route("/pkg", [this](SoupServerMessage* m, const char*) {
            LoopbackServer::reply(m, 200, package, "application/octet-stream");
        });
        server.route("/manifest", [this](SoupServerMessage* m, const char*) {
            const char* q = g_uri_get_query(soup_server_message_get_uri(m));
            // Kept so that a test can see how the endpoint's placeholders were filled in.
            last_check_query = q ? q : "";
            // Until offer() is called the manifest is null and the server answers 204, which means
            // "no update".
            if (manifest.is_null()) return LoopbackServer::reply(m, 204, "");
            LoopbackServer::reply(m, 200, manifest.dump(), "application/json");
        });
        server.route("/broken", [](SoupServerMessage* m, const char*) {
            LoopbackServer::reply(m, 500, "down");
        });
    }
    ~UpdaterPluginTest() override {
        // The plug-ins go before the directory, since they may still be using files in it.
        h.reset();
        sfs::remove_all(dir);
    }

    // Builds plug-ins whose updater asks this fixture's server and treats `exe` as the installed
    // program, so an install replaces the temporary file. The public key is passed as base64 of
    // the whole key file.
    void start(const std::string& endpoint_path =
                   "/manifest?t={{target}}&a={{arch}}&v={{current_version}}") {
        PluginEnv env = configured_env();
        env.app_cache_dir = dir / "cache";
        env.updater_endpoint = server.url(endpoint_path);
        env.updater_public_key = b64(key.public_file());
        env.installed_executable = exe;
        // A second call builds the new harness first and then destroys the old one, whose
        // destructor runs the main loop briefly.
        h = std::make_unique<PluginHarness>(env);
    }

    // Sets what the server offers next. The signature text is wrapped in base64 here, so callers
    // pass the plain file text. An empty `url` means the fixture's own package.
    void offer(const std::string& version, const std::string& sig, const std::string& url = "") {
        manifest = {{"version", version},
                    {"notes", "fixes"},
                    {"pub_date", "2026-12-01T00:00:00Z"},
                    {"url", url.empty() ? server.url("/pkg") : url},
                    {"signature", b64(sig)}};
    }

    std::string exe_content() {
        std::stringstream s;
        s << std::ifstream(exe).rdbuf();
        return s.str();
    }

    // Looks for the installer's temporary files, which start with ".velnor-app.update-" and would
    // lie next to the executable. Subdirectories such as the cache are not searched.
    bool no_leftovers() {
        for (auto& e : sfs::directory_iterator(dir))
            if (e.path().filename().string().rfind(".velnor-app.update-", 0) == 0) return false;
        return true;
    }

    TestKey key;
    sfs::path dir, exe;
    // 700009 bytes: 700000 filler bytes and the 9 of "new build". The size gives the progress
    // events something to add up.
    std::string package = std::string(700000, 'N') + "new build";
    Json manifest;
    std::string last_check_query;
    // Declared after the data its handlers read and before `h`, so the plug-ins are destroyed
    // first, then the server, then the data.
    LoopbackServer server;
    std::unique_ptr<PluginHarness> h;
};

TEST_F(UpdaterPluginTest, ChecksDownloadsVerifiesAndReplacesTheExecutable) {
    offer("1.2.0", key.sign(package));
    start();
    auto check = h->call("updater", "check");
    ASSERT_TRUE(check.ok) << check.error;
    EXPECT_EQ(check.value["version"], "1.2.0");
    EXPECT_EQ(check.value["currentVersion"], "1.1.6");
    EXPECT_EQ(check.value["body"], "fixes");
    EXPECT_EQ(check.value["date"], "2026-12-01T00:00:00Z");

    // The id from `check` ties the download to the manifest just seen, and "event" names the
    // channel for progress.
    auto done =
        h->call("updater", "download_and_install", {{"rid", check.value["rid"]}, {"event", "upd"}});
    ASSERT_TRUE(done.ok) << done.error;
    EXPECT_EQ(exe_content(), package);
    struct stat st {};
    ::stat(exe.c_str(), &st);
    // The mask keeps the permission and special bits and drops the file type. 0751 is an unusual
    // mode, so finding it again shows it was carried over from the old file.
    EXPECT_EQ(st.st_mode & 07777, 0751u);
    EXPECT_TRUE(no_leftovers());

    auto events = h->sink.of("upd");
    // Started, at least one Progress and Finished. The checks below index into the list and need
    // it not to be empty.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front(),
              (Json{{"event", "Started"}, {"data", {{"contentLength", package.size()}}}}));
    EXPECT_EQ(events.back(), (Json{{"event", "Finished"}}));
    std::size_t sum = 0;
    // Skips the first and last event, which are Started and Finished. The chunk lengths must be
    // sizes of single pieces, not running totals, to add up to 700009.
    for (std::size_t i = 1; i + 1 < events.size(); ++i) {
        EXPECT_EQ(events[i]["event"], "Progress");
        sum += events[i]["data"]["chunkLength"].get<std::size_t>();
    }
    EXPECT_EQ(sum, package.size());
}

TEST_F(UpdaterPluginTest, EndpointPlaceholdersAndNoUpdateAnswers) {
    start();
    auto none = h->call("updater", "check");  // 204
    ASSERT_TRUE(none.ok) << none.error;
    EXPECT_TRUE(none.value.is_null());
    // The architecture comes from the same helper the plug-in uses, so the expected query fits
    // whatever machine runs the test.
    EXPECT_EQ(last_check_query, "t=linux&a=" + machine_arch() + "&v=1.1.6");

    // An equal version and an older one both answer null, just like a 204.
    offer("1.1.6", key.sign(package));  // not newer
    EXPECT_TRUE(h->call("updater", "check").value.is_null());
    offer("1.0.0", key.sign(package));
    EXPECT_TRUE(h->call("updater", "check").value.is_null());
    // A version that can't be compared is an error, so a broken manifest is not mistaken for "no
    // update".
    offer("later", key.sign(package));
    auto bad = h->call("updater", "check");
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.error, "the update manifest's version is not valid: later");
}

TEST_F(UpdaterPluginTest, FailedCheckIsAClearError) {
    start("/broken");
    auto out = h->call("updater", "check");
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.error, "the update check failed: HTTP 500");
}

TEST_F(UpdaterPluginTest, InstallsNothingOnBadSignatureWrongKeyTruncationOrNoSignature) {
    TestKey stranger;
    TruncatingServer truncating;
    // An empty `url` uses the fixture's package. An empty `error` means that just the start of the
    // message is checked, as the rest depends on how the transfer broke off.
    struct Case {
        const char* name;
        std::string sig;
        std::string url;
        std::string error;
    };
    // "tampered" signs the package plus one byte, 700010 instead of 700009. "truncated" signs 1000
    // bytes, the length that server announces, and must fail as a download and not as a signature
    // mismatch.
    std::vector<Case> cases = {
        {"tampered", key.sign(package + "!"), "",
         "the update signature does not match the downloaded file"},
        {"other key", stranger.sign(package), "", "the signature was made with another key"},
        {"truncated", key.sign(std::string(1000, 'x')), truncating.url(), ""},
        {"garbage signature", "nonsense", "", "the update signature is not a minisign signature"},
    };
    for (const auto& c : cases) {
        offer("1.2.0", c.sig, c.url);
        start();
        auto check = h->call("updater", "check");
        // The check succeeds even with a bad signature, since the signature is judged later,
        // during download and install.
        ASSERT_TRUE(check.ok) << c.name << ": " << check.error;
        // No "event" is passed here, so the operation must also work without a progress channel.
        auto out = h->call("updater", "download_and_install", {{"rid", check.value["rid"]}});
        EXPECT_FALSE(out.ok) << c.name;
        if (!c.error.empty()) {
            EXPECT_EQ(out.error, c.error) << c.name;
        } else {
            EXPECT_NE(out.error.find("the update download"), std::string::npos)
                << c.name << ": " << out.error;
        }
        EXPECT_EQ(exe_content(), "old build") << c.name;
        EXPECT_TRUE(no_leftovers()) << c.name;
        // Install alone refuses what was not verified.
        auto install = h->call("updater", "install", {{"rid", check.value["rid"]}});
        // The id still resolves after the failed attempt, and the refusal says that no verified
        // download belongs to it.
        EXPECT_EQ(install.error, "the update has not been downloaded and verified") << c.name;
        EXPECT_EQ(exe_content(), "old build") << c.name;
    }
}

TEST_F(UpdaterPluginTest, WithoutAPublicKeyNothingIsFetchedOrInstalled) {
    offer("1.2.0", key.sign(package));
    // Built by hand because start() sets a public key.
    PluginEnv env = configured_env();
    env.updater_endpoint = server.url("/manifest");
    env.updater_public_key = "";
    env.installed_executable = exe;
    h = std::make_unique<PluginHarness>(env);
    auto check = h->call("updater", "check");
    // Asking for a version needs no key; the refusal comes at the download step.
    ASSERT_TRUE(check.ok);
    auto out =
        h->call("updater", "download_and_install", {{"rid", check.value["rid"]}, {"event", "e"}});
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.error, "no update public key is configured");
    // Not even Started was sent, so the refusal came before the download was announced.
    EXPECT_TRUE(h->sink.of("e").empty());
    EXPECT_EQ(exe_content(), "old build");
}

TEST_F(UpdaterPluginTest, InstallFileChecksTheCopyItRenames) {
    // A package swapped after the download check must not be installed.
    sfs::path pkg = dir / "pkg";
    std::ofstream(pkg) << "good";
    std::string err;
    auto k = parse_minisign_key(key.public_file(), err);
    // The signature is made for "good" while the file still holds that text.
    auto s = parse_minisign_signature(key.sign("good"), err);
    ASSERT_TRUE(k && s);
    // Same path and same length of 4 bytes, so neither the name nor the size gives the change
    // away.
    std::ofstream(pkg) << "evil";
    // install_file has to verify the bytes it is about to put in place, whatever was checked
    // earlier. It reports a refusal as text.
    EXPECT_EQ(install_file(pkg, exe, *k, *s),
              "the update signature does not match the downloaded file");
    EXPECT_EQ(exe_content(), "old build");
    EXPECT_TRUE(no_leftovers());
}

}  // namespace
