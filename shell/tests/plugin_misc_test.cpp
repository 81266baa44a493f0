// The small plug-ins and the framework-core answers: OS facts, clipboard, notifications with and
// without a service, macOS permissions, relaunch, badge, paths, "not available" texts, and the
// scope argument each operation hands to the permission check.
#include "framework/plugins/common.h"
#include "framework/plugins/os_info.h"
#include "plugin_test_support.h"

using namespace plugtest;
using velnor::fw::ScopeKind;

namespace {

// Calls plug-in operations by name through a PluginHarness and compares the JSON value or error
// text that comes back. SmallPluginTest builds the environment around recording fakes and
// counters, so a test first checks the answer and then looks at what reached the notifier,
// clipboard, relaunch or badge hook. Relaunch and badge tests also run the main loop before
// checking, because the answer need not wait for those hooks. The scope test calls nothing: it
// reads what the plug-ins registered.
struct FakeNotifier : velnor::fw::Notifier {
    bool up = true;
    std::vector<velnor::fw::NotificationRequest> shown;
    bool available() override { return up; }
    // The empty string counts as "no error": the notify tests expect an ok outcome after it.
    std::string notify(const velnor::fw::NotificationRequest& r) override {
        shown.push_back(r);
        return {};
    }
};

struct FakeClipboard : velnor::fw::Clipboard {
    std::vector<std::string> texts;
    void write_text(const std::string& t) override { texts.push_back(t); }
};

// Each TEST_F gets a fresh fixture, so the counters and recorded lists start empty.
struct SmallPluginTest : ::testing::Test {
    SmallPluginTest() {
        velnor::plugins::PluginEnv env = configured_env();
        env.app_cache_dir = "/tmp/velnor-misc-test/com.velnor.client";
        // The environment holds plain pointers to fixture members. They are already constructed
        // when this body runs, and they must outlive the plug-ins.
        env.notifier = &notifier;
        env.clipboard = &clipboard;
        env.relaunch = [this] { ++relaunches; };
        env.set_badge_count = [this](long long c) { badges.push_back(c); };
        h = std::make_unique<PluginHarness>(env);
    }
    FakeNotifier notifier;
    FakeClipboard clipboard;
    int relaunches = 0;
    std::vector<long long> badges;
    // Declared last so it is destroyed first. Its destructor still runs the main loop for a
    // moment, and a late callback may then touch the fakes, `relaunches` or `badges`.
    std::unique_ptr<PluginHarness> h;
};

TEST_F(SmallPluginTest, OsInformation) {
    // These expected values tie the test to a Linux build.
    EXPECT_EQ(h->call("os", "platform").value, "linux");
    EXPECT_EQ(h->call("os", "os_type").value, "linux");
    EXPECT_EQ(h->call("os", "family").value, "unix");
    EXPECT_EQ(h->call("os", "exe_extension").value, "");
    // Compared with the plug-in's own helper so that the test holds on whatever CPU runs it.
    EXPECT_EQ(h->call("os", "arch").value, velnor::plugins::machine_arch());
    EXPECT_FALSE(h->call("os", "version").value.get<std::string>().empty());

    // The codeset after "." and the modifier after "@" are dropped and "_" becomes "-", so
    // "de_DE.UTF-8@euro" gives "de-DE". C and POSIX name no language and give no tag, with or
    // without a codeset.
    const std::pair<const char*, std::optional<std::string>> locales[] = {
        {"zh_CN.UTF-8", "zh-CN"},      {"en_US", "en-US"},
        {"de_DE.UTF-8@euro", "de-DE"}, {"fr", "fr"},
        {"C", std::nullopt},           {"POSIX", std::nullopt},
        {"C.UTF-8", std::nullopt}};
    for (const auto& [posix, tag] : locales)
        EXPECT_EQ(velnor::plugins::bcp47_from_posix_locale(posix), tag) << posix;

    // LC_ALL outranks the other locale variables, so the machine's own settings can't change the
    // result. The same harness answers differently after the second setenv, so the locale must be
    // read at call time.
    setenv("LC_ALL", "zh_CN.UTF-8", 1);
    EXPECT_EQ(h->call("os", "locale").value, "zh-CN");
    setenv("LC_ALL", "C", 1);
    EXPECT_TRUE(h->call("os", "locale").value.is_null());
    // The checks since the first setenv are EXPECTs, so a failed one still gets here and later
    // tests don't inherit the "C" locale.
    unsetenv("LC_ALL");
}

TEST_F(SmallPluginTest, NotificationsWithAService) {
    EXPECT_EQ(h->call("notification", "permission_state").value, "granted");
    EXPECT_EQ(h->call("notification", "request_permission").value, "granted");
    EXPECT_EQ(h->call("notification", "is_permission_granted").value, true);
    auto out =
        h->call("notification", "notify",
                {{"title", "新消息"}, {"body", "你好"}, {"icon", "/logo.png"}, {"tag", "conv-7"}});
    ASSERT_TRUE(out.ok) << out.error;
    // `show` takes its fields nested under "options", while `notify` takes them at the top level.
    // Both end up in the same Notifier, in call order.
    out = h->call("notification", "show", {{"options", {{"title", "t2"}}}});
    ASSERT_TRUE(out.ok) << out.error;
    ASSERT_EQ(notifier.shown.size(), 2u);
    EXPECT_EQ(notifier.shown[0].title, "新消息");
    EXPECT_EQ(notifier.shown[0].body, "你好");
    EXPECT_EQ(notifier.shown[0].tag, "conv-7");
    EXPECT_EQ(notifier.shown[1].title, "t2");
    // Stays an empty list even though two notifications were just shown.
    EXPECT_EQ(h->call("notification", "get_active").value, Json::array());
    EXPECT_EQ(h->call("notification", "notify", Json::object()).error,
              "invalid args `title` for command `plugin:notification|notify`: missing required key "
              "title");
}

TEST_F(SmallPluginTest, NotificationsWithoutAServiceFailCleanly) {
    // Changed after the plug-ins were built, so the answers below depend on availability being
    // asked for at call time.
    notifier.up = false;
    EXPECT_EQ(h->call("notification", "permission_state").value, "denied");
    EXPECT_EQ(h->call("notification", "is_permission_granted").value, false);
    // If no reply came within three seconds, the harness would answer with its own timeout text
    // and the error comparison below would fail.
    auto out = h->call("notification", "notify", {{"title", "x"}}, std::chrono::seconds(3));
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.error, "no notification service is running");
    EXPECT_TRUE(notifier.shown.empty());
}

TEST_F(SmallPluginTest, ClipboardMacosPermissionsAndRelaunch) {
    ASSERT_TRUE(h->call("clipboard", "write_text", {{"text", "复制的文字"}}).ok);
    EXPECT_EQ(clipboard.texts, std::vector<std::string>{"复制的文字"});

    // On this platform there is nothing to ask the user, so checks and requests alike must answer
    // true.
    for (const char* op : {"check_microphone", "request_microphone", "check_camera",
                           "request_camera", "check_screen_recording", "request_accessibility"})
        EXPECT_EQ(h->call("macos-permissions", op).value, true) << op;

    // The flag is read through a free function, not the harness, so this expects that no earlier
    // test in the process asked for a relaunch.
    EXPECT_FALSE(velnor::plugins::relaunch_requested());
    auto out = h->call("process", "relaunch");
    ASSERT_TRUE(out.ok);
    EXPECT_TRUE(velnor::plugins::relaunch_requested());
    // The hook may run after the reply, so the loop is kept going until it has been called.
    spin_until([&] { return relaunches > 0; }, std::chrono::seconds(2));
    EXPECT_EQ(relaunches, 1);
}

TEST_F(SmallPluginTest, CoreAnswersBadgePathsAndNotAvailable) {
    // Version, name and identifier come from configured_env(), so these literals must follow the
    // compiled-in configuration.
    EXPECT_EQ(h->call("app", "version").value, "1.1.6");
    EXPECT_EQ(h->call("app", "name").value, "Orvane");
    EXPECT_EQ(h->call("app", "identifier").value, "com.velnor.client");
    EXPECT_EQ(h->call("path", "resolve_directory", {{"directory", "AppCache"}}).value,
              "/tmp/velnor-misc-test/com.velnor.client");
    EXPECT_EQ(h->call("path", "join",
                      {{"paths", {"/tmp/velnor-misc-test/com.velnor.client", "chat-files/a.pdf"}}})
                  .value,
              "/tmp/velnor-misc-test/com.velnor.client/chat-files/a.pdf");
    EXPECT_EQ(h->call("path", "resolve_directory", {{"directory", "Home"}}).error,
              "path.resolve_directory: folder 'Home' is not available in this shell");

    ASSERT_TRUE(h->call("window", "set_badge_count", {{"count", 150}}).ok);
    // A missing count means zero, which is why the expected list below ends in 0.
    ASSERT_TRUE(h->call("window", "set_badge_count", Json::object()).ok);
    // A negative count is refused and must not reach the hook: the list below holds 150 and 0 and
    // no third entry.
    EXPECT_FALSE(h->call("window", "set_badge_count", {{"count", -1}}).ok);
    spin_until([&] { return badges.size() >= 2; }, std::chrono::seconds(2));
    EXPECT_EQ(badges, (std::vector<long long>{150, 0}));

    const std::pair<const char*, const char*> unavailable[] = {
        {"menu", "new"},
        {"menu", "set_as_app_menu"},
        {"tray", "new"},
        {"tray", "set_title"},
        {"window", "set_overlay_icon"},
        {"app", "register_listener"},
        {"notification", "register_listener"}};
    // The text is built from the pair, as in "menu.new is not available in this shell". An
    // operation that was not registered would give the fake registry's own message, so this also
    // proves registration.
    for (const auto& [plugin, op] : unavailable) {
        auto out = h->call(plugin, op);
        EXPECT_FALSE(out.ok);
        EXPECT_EQ(out.error, std::string(plugin) + "." + op + " is not available in this shell");
    }
    // Opening through the shell plug-in is refused with a "not allowed" text, unlike the "not
    // available" answers above.
    EXPECT_EQ(h->call("shell", "open", {{"path", "https://example.com"}}).error,
              "shell.open is not allowed in this shell");
    // No device-information plug-in: the bridge answers "plugin not found" for it.
    for (const auto& [name, op] : h->registry.ops)
        EXPECT_NE(name.rfind("device-info|", 0), 0u) << name;
}

TEST_F(SmallPluginTest, ScopeArgumentsHandedToThePermissionCheck) {
    // Kind says how the permission check must read the argument, key says which argument it is.
    // Operations that work on an already opened resource have kind None and an empty key.
    const std::tuple<const char*, ScopeKind, const char*> scoped[] = {
        {"http|fetch", ScopeKind::Url, "url"},
        {"websocket|connect", ScopeKind::Url, "url"},
        {"opener|open_path", ScopeKind::Path, "path"},
        {"opener|open_url", ScopeKind::Url, "url"},
        {"fs|exists", ScopeKind::Path, "path"},
        {"fs|mkdir", ScopeKind::Path, "path"},
        {"fs|open", ScopeKind::Path, "path"},
        {"fs|read_dir", ScopeKind::Path, "path"},
        {"fs|read_file", ScopeKind::Path, "path"},
        {"fs|read_text_file", ScopeKind::Path, "path"},
        {"fs|read_text_file_lines", ScopeKind::Path, "path"},
        {"fs|write_file", ScopeKind::Path, "path"},
        {"fs|write", ScopeKind::None, ""},
        {"fs|read_text_file_lines_next", ScopeKind::None, ""},
        {"http|send", ScopeKind::None, ""},
        {"websocket|send", ScopeKind::None, ""},
    };
    for (const auto& [name, kind, key] : scoped) {
        auto it = h->registry.ops.find(name);
        // ASSERT, because the next lines dereference the iterator.
        ASSERT_NE(it, h->registry.ops.end()) << name;
        EXPECT_EQ(it->second.scope.kind, kind) << name;
        EXPECT_EQ(it->second.scope.key, key) << name;
    }
    // Only the file operations that take a resource id instead of a path go unscoped.
    for (const auto& [name, op] : h->registry.ops) {
        // Looks at the whole registry, not the table above, so a new fs operation registered
        // without a scope fails here until it is listed on purpose.
        if (name.rfind("fs|", 0) == 0 && op.scope.kind == ScopeKind::None) {
            EXPECT_TRUE(name == "fs|write" || name == "fs|read_text_file_lines_next") << name;
        }
    }
}

}  // namespace
