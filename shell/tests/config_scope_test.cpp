// The permission set's scopes against the tricks a page (or a value it was fed) could try.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "config/app_config.h"

namespace fs = std::filesystem;
using namespace velnor;

namespace {

// One row of a table: a single operation tried with a single value from a single window, and
// whether it may go ahead.
struct Case {
    const char* plugin;
    const char* op;
    fw::ScopeKind kind;
    std::string value;  // "$C" stands for the cache folder, "$T" for the fixture's root
    bool allowed;
    // Placed last with a default, so rows name a window only when it matters.
    const char* window = "main";
};

// Fills in the real folders, which are known only at run time. Each search starts again from the
// front after a replacement, so the folder paths must not contain the markers themselves.
std::string expand(std::string v, const fs::path& cache, const fs::path& root) {
    for (auto [key, repl] :
         {std::pair{std::string("$C"), cache.string()}, {std::string("$T"), root.string()}}) {
        for (auto pos = v.find(key); pos != std::string::npos; pos = v.find(key))
            v.replace(pos, key.size(), repl);
    }
    return v;
}

// Builds a small folder tree with links leading out of the cache, because path scopes have to be
// judged by where a path really ends up and not by its spelling.
class ScopeTable : public ::testing::Test {
  protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("velnor-scope-" + std::to_string(::getpid()));
        fs::remove_all(root);
        cache = root / "cache" / "com.velnor.client";
        fs::create_directories(cache / "hot-bundle");
        fs::create_directories(cache / "chat-files");
        // A sibling whose name merely begins with the cache folder's name. A plain string prefix
        // comparison would wrongly accept it.
        fs::create_directories(root / "cache" / "com.velnor.client-evil");
        fs::create_directories(root / "outside");
        fs::create_symlink(root / "outside", cache / "link-out");
        // The link's target does not exist. Resolving only existing files would miss it, yet a
        // write through it would create a file outside the cache.
        fs::create_symlink(root / "outside" / "not-yet", cache / "dangling-out");
        // A relative link that stays inside the cache, to show that links as such are not refused.
        fs::create_symlink("chat-files", cache / "link-in");
        // Two links in a row: hop1 leads to hop2, whose target is relative to the cache folder.
        // Two levels up from there is root, so the chain ends in root/outside.
        fs::create_symlink(cache / "hop2", cache / "hop1");
        fs::create_symlink("../../outside", cache / "hop2");
    }
    void TearDown() override { fs::remove_all(root); }

    // Builds one context for the given service host and runs every row against it, so the rows
    // share grants but no other state.
    void run_table(const std::string& service, const std::vector<Case>& cases) {
        auto ctx =
            config::build_context(config::default_raw_config(service, "api.github.test"), cache);
        for (const auto& c : cases) {
            // Rows without a scope also land on "url" and carry an empty value; their outcome
            // depends on the operation and the window.
            std::string key = c.kind == fw::ScopeKind::Path ? "path" : "url";
            fw::Json args = {{key, expand(c.value, cache, root)}};
            // The check returns the reason for a refusal, or nothing when the call is allowed,
            // hence the negation below.
            auto refused =
                ctx.permissions.check(c.plugin, c.op, {c.kind, key}, {c.window, c.window}, args);
            EXPECT_EQ(!refused.has_value(), c.allowed)
                << c.plugin << "." << c.op << " " << args.dump() << " from " << c.window << ": "
                << refused.value_or("allowed");
        }
    }

    fs::path root, cache;
};

constexpr auto U = fw::ScopeKind::Url;
constexpr auto P = fw::ScopeKind::Path;
constexpr auto N = fw::ScopeKind::None;

// The service's bare domain and subdomains of any depth pass, but the match is strict about
// scheme, port and spelling. The refused rows place the allowed host where it is not the real
// host: as user info before an @, in a query or path, or as the front of a longer name. Uppercase
// letters, a trailing dot, an encoded dot, a backslash or a line break in the host are refused as
// well.
TEST_F(ScopeTable, ProductionServiceHost) {
    run_table("https://api.velnor.test",
              {
                  // URL scope A: the service, its subdomains, object storage, the sticker host.
                  {"http", "fetch", U, "https://api.velnor.test/api/v1/messages?x=1", true},
                  {"http", "fetch", U, "https://cdn.velnor.test/a.png", true},
                  {"http", "fetch", U, "https://velnor.test/", true},
                  {"http", "fetch", U, "https://a.b.velnor.test/x", true},
                  {"http", "fetch", U, "https://bucket.s3.amazonaws.com/key", true},
                  {"http", "fetch", U, "https://my.bucket.s3.eu-west-1.amazonaws.com/key", true},
                  {"http", "fetch", U, "https://api.github.test/repos/x", true},
                  {"http", "fetch", U, "http://api.velnor.test/api/v1/messages", false},
                  {"http", "fetch", U, "https://api.velnor.test.evil.com/", false},
                  {"http", "fetch", U, "https://api.velnor.test@evil.com/", false},
                  {"http", "fetch", U, "https://user:pw@api.velnor.test/", false},
                  {"http", "fetch", U, "https://evil.com/?https://api.velnor.test/", false},
                  {"http", "fetch", U, "https://evil.com/api.velnor.test", false},
                  {"http", "fetch", U, "https://API.VELNOR.TEST/", false},
                  {"http", "fetch", U, "https://api.velnor.test./", false},
                  {"http", "fetch", U, "https://api.velnor.test%2eevil.com/", false},
                  {"http", "fetch", U, "https://evil.com\\@api.velnor.test/", false},
                  {"http", "fetch", U, "https://api.velnor.test:8443/", false},
                  {"http", "fetch", U, "https://evilvelnor.test/", false},
                  {"http", "fetch", U, "https://s3.amazonaws.com.evil.com/", false},
                  {"http", "fetch", U, "https://bucket.s3.amazonaws.com.evil.com/", false},
                  {"http", "fetch", U, "http://bucket.s3.amazonaws.com/key", false},
                  {"http", "fetch", U, "https://api.velnor.test\n.evil.com/", false},
                  {"http", "fetch", U, "api.velnor.test/api", false},
                  {"http", "fetch", U, "", false},
                  // URL scope B: WebSocket to the service and to local hosts.
                  {"websocket", "connect", U, "wss://api.velnor.test/ws?ticket=t", true},
                  {"websocket", "connect", U, "ws://api.velnor.test/ws", true},
                  {"websocket", "connect", U, "ws://localhost:5173/", true},
                  {"websocket", "connect", U, "wss://127.0.0.1:9000/x", true},
                  {"websocket", "connect", U, "wss://evil.com/ws", false},
                  {"websocket", "connect", U, "wss://cdn.velnor.test/ws", false},
                  {"websocket", "connect", U, "ws://localhost.evil.com/", false},
                  {"websocket", "connect", U, "https://api.velnor.test/ws", false},
                  // Opening URLs has no scope entry at all.
                  {"opener", "open_url", U, "https://api.velnor.test/", false},
                  {"opener", "open_url", U, "mailto:a@b.c", false},
              });
}

// A local address is matched exactly and gains no wildcard. Port 4101, https, and the name
// localhost are each refused for http.fetch, although localhost may reach the same machine. The
// WebSocket grant follows from the http address as ws with the same port.
TEST_F(ScopeTable, LocalServiceFollowsItsScheme) {
    run_table("http://127.0.0.1:4100",
              {
                  {"http", "fetch", U, "http://127.0.0.1:4100/api/v1/auth/login", true},
                  {"http", "fetch", U, "http://127.0.0.1:4101/api/v1", false},
                  {"http", "fetch", U, "https://127.0.0.1:4100/api/v1", false},
                  {"http", "fetch", U, "http://localhost:4100/api/v1", false},
                  {"http", "fetch", U, "http://127.0.0.1.nip.io:4100/", false},
                  {"websocket", "connect", U, "ws://127.0.0.1:4100/ws", true},
                  {"websocket", "connect", U, "ws://10.0.0.1:4100/ws", false},
              });
}

// Paths are resolved first and compared afterwards. "$C/./chat-files/../hot-bundle/x" stays inside
// and passes, while "$C/chat-files/../../../outside" climbs three levels from chat-files, to root,
// and is refused. Targets need not exist yet, as "new/deeper" shows. The cache folder itself is
// allowed but its parent is not, and a relative path is refused even when its name matches a
// folder in the cache.
TEST_F(ScopeTable, CacheFolderPaths) {
    run_table("https://api.velnor.test",
              {
                  {"fs", "write_file", P, "$C/hot-bundle/bundle-2.0.zip", true},
                  {"fs", "write_file", P, "$C/chat-files/photo.jpg", true},
                  {"fs", "mkdir", P, "$C/chat-files/new/deeper", true},
                  {"fs", "exists", P, "$C", true},
                  {"fs", "read_file", P, "$C/link-in/photo.jpg", true},
                  {"fs", "read_file", P, "$C/./chat-files/../hot-bundle/x", true},
                  {"fs", "read_file", P, "$C/../com.velnor.client-evil/x", false},
                  {"fs", "read_file", P, "$C-evil/x", false},
                  {"fs", "read_file", P, "$C/../../outside/secret", false},
                  {"fs", "read_file", P, "$C/chat-files/../../../outside", false},
                  {"fs", "read_file", P, "$C/link-out/secret", false},
                  {"fs", "write_file", P, "$C/dangling-out", false},
                  {"fs", "write_file", P, "$C/hop1/x", false},
                  {"fs", "read_file", P, "/etc/passwd", false},
                  {"fs", "read_file", P, "chat-files/photo.jpg", false},
                  {"fs", "read_file", P, "$T/cache", false},
                  {"opener", "open_path", P, "$C/chat-files/report.pdf", true},
                  {"opener", "open_path", P, "$C/../evil.desktop", false},
              });
}

// An operation must be granted, and granted to the calling window, before its argument counts.
// relaunch works from "main" but not from "settings", while clipboard.write_text also works from
// "other". shell.open is refused with a URL that http.fetch would accept, and write_text_file is
// refused on a path where write_file passes.
TEST_F(ScopeTable, WindowsAndOperations) {
    run_table("https://api.velnor.test",
              {
                  {"process", "relaunch", N, "", true, "main"},
                  {"process", "relaunch", N, "", false, "settings"},
                  {"updater", "download_and_install", N, "", false, "other"},
                  {"updater", "check", N, "", true, "main"},
                  {"clipboard", "write_text", N, "", true, "other"},
                  {"clipboard", "read_text", N, "", false},
                  {"fs", "write_text_file", P, "$C/a.txt", false},
                  {"shell", "open", U, "https://api.velnor.test/", false},
                  {"window", "show", N, "", false},
                  {"window", "set_badge_count", N, "", true},
                  {"event", "listen", N, "", true},
                  {"device-info", "battery", N, "", true},
              });
}

// The wording is compared in full because it is what the caller gets to see. The three cases stop
// at different points: the window has no grant, the value lies outside the scope, or the value is
// missing.
TEST(ScopeRefusalText, NamesTheOperationAndValue) {
    auto ctx = config::build_context(config::default_raw_config("https://api.velnor.test", ""),
                                     "/tmp/c/com.velnor.client");
    EXPECT_EQ(
        ctx.permissions.check("process", "relaunch", {}, {"other", "other"}, fw::Json::object()),
        "process.relaunch not allowed: not granted to window 'other'");
    EXPECT_EQ(ctx.permissions.check("http", "fetch", {U, "url"}, {"main", "main"},
                                    {{"url", "https://evil.com/"}}),
              "http.fetch not allowed: 'https://evil.com/' is outside the allowed scope");
    // A missing argument is reported as an invalid call, not as a refused permission, and the
    // command is named in its plugin:http|fetch form instead of http.fetch.
    EXPECT_EQ(
        ctx.permissions.check("http", "fetch", {U, "url"}, {"main", "main"}, fw::Json::object()),
        "invalid args `url` for command `plugin:http|fetch`: missing field `url`");
}

}  // namespace
