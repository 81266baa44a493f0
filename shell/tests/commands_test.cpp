#include "commands.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "hot_bundle.h"
#include "tray_fakes.h"

using namespace velnor;
using nlohmann::json;
using velnor::testing::FakeTray;
using velnor::testing::FakeWindow;
namespace fs = std::filesystem;

namespace {

// Each test gets a fresh instance, so the fakes, the flags and the job queue start clean. The
// lambdas stored in env capture this and are only usable while the fixture lives.
class CommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id plus test name keeps test processes running side by side out of each other's
        // folder. The folder is only cleared here, not created, because some tests use its absence
        // to prove that nothing touched the disk.
        root = fs::temp_directory_path() / ("velnor-cmd-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        env.hot_bundle_store = (root / "hot-bundle").string();
        // The flags are read at lookup time, not at setup, so a test can flip have_tray or
        // have_window halfway through and the next command sees the tray or window gone.
        env.find_tray = [this](const std::string& id) -> fw::Tray* {
            return have_tray && id == "velnor-main-tray" ? &tray : nullptr;
        };
        env.find_window = [this](const std::string& l) -> fw::Window* {
            return have_window && l == "main" ? &window : nullptr;
        };
        // Queues the job instead of running it. This makes visible which commands hand work off,
        // and lets call() finish that work on the test's own thread.
        env.run_blocking = [this](std::function<void()> job) { jobs.push_back(std::move(job)); };
    }
    void TearDown() override { fs::remove_all(root); }

    // Dispatches and answers the outcome; background jobs are run before answering.
    fw::Outcome call(const std::string& name, const json& args) {
        // Stays empty until the callback fires, which tells a command that never answered apart
        // from one that answered with a failure.
        std::optional<fw::Outcome> out;
        command_dispatch(name, args, env, [&](fw::Outcome o) { out = std::move(o); });
        // Must run before the check below: a command that hands its work to run_blocking has not
        // answered yet when command_dispatch returns.
        for (auto& job : jobs) job();
        jobs.clear();
        // ADD_FAILURE rather than a fatal assertion, since gtest's ASSERT macros need a function
        // returning void. The placeholder outcome then lets the caller carry on.
        if (!out) ADD_FAILURE() << name << " never answered";
        return out.value_or(fw::Outcome::failure("<no answer>"));
    }

    fs::path root;
    ShellEnv env;
    FakeTray tray;
    FakeWindow window{"main"};
    bool have_tray = true, have_window = true;
    std::vector<std::function<void()>> jobs;
};

// A payload valid in every field by default. The count is taken as json, not as an integer, so
// that a row can put text, null, a fraction or an out-of-range number in its place.
json tray_object(json unread = 5) {
    return {{"tooltip", "Orvane"}, {"statusLine", "alice"}, {"showLabel", "显示"}, {"quitLabel", "退出"},
            {"unreadTotal", std::move(unread)}};
}

// Covers both accepted shapes of the payload, an object with named fields and an array of five
// values in fixed order, along with the exact refusal text for each kind of mismatch.
TEST_F(CommandsTest, SyncTrayStateDecodesThePayload) {
    struct Case {
        const char* label;
        json args;
        std::string error;  // empty: accepted
    };
    const std::string arr = "invalid args `payload` for command `sync_tray_state`: ";
    // Only the status line is optional: null or absent passes in the object form, while a null
    // label is refused. In the array form it may be null but must keep its place, because four
    // elements fail on length. The count has to be an integer from 0 to 4294967295, so 2.0 is
    // refused for its type although its value is whole, and 4294967296 is refused for its value.
    const Case cases[] = {
        {"object", {{"payload", tray_object()}}, ""},
        {"other keys ignored", {{"payload", [] { auto o = tray_object(); o["extra"] = 1; return o; }()}, {"x", 2}}, ""},
        {"status line null", {{"payload", [] { auto o = tray_object(); o["statusLine"] = nullptr; return o; }()}}, ""},
        {"status line absent", {{"payload", [] { auto o = tray_object(); o.erase("statusLine"); return o; }()}}, ""},
        {"largest count", {{"payload", tray_object(4294967295u)}}, ""},
        {"array", {{"payload", json::array({"t", "s", "S", "Q", 3})}}, ""},
        {"array with null status", {{"payload", json::array({"t", nullptr, "S", "Q", 0})}}, ""},
        {"flat keys", tray_object(), "invalid args `payload` for command `sync_tray_state`: command sync_tray_state missing required key payload"},
        {"no arguments", json::object(), "invalid args `payload` for command `sync_tray_state`: command sync_tray_state missing required key payload"},
        {"payload null", {{"payload", nullptr}}, arr + "invalid type: null, expected struct TrayStatePayload"},
        {"payload text", {{"payload", "x"}}, arr + "invalid type: string \"x\", expected struct TrayStatePayload"},
        {"array of four", {{"payload", json::array({"t", "s", "S", "Q"})}}, arr + "invalid length 4, expected struct TrayStatePayload with 5 elements"},
        {"array of six", {{"payload", json::array({"t", "s", "S", "Q", 1, 2})}}, arr + "invalid length 6, expected struct TrayStatePayload with 5 elements"},
        {"array out of order", {{"payload", json::array({"t", "s", "S", 1, "Q"})}}, arr + "invalid type: integer `1`, expected a string"},
        {"negative", {{"payload", tray_object(-1)}}, arr + "invalid value: integer `-1`, expected u32"},
        {"fraction", {{"payload", tray_object(1.5)}}, arr + "invalid type: floating point `1.5`, expected u32"},
        {"whole float", {{"payload", tray_object(2.0)}}, arr + "invalid type: floating point `2.0`, expected u32"},
        {"too large", {{"payload", tray_object(4294967296u)}}, arr + "invalid value: integer `4294967296`, expected u32"},
        {"count as text", {{"payload", tray_object("5")}}, arr + "invalid type: string \"5\", expected u32"},
        {"count null", {{"payload", tray_object(nullptr)}}, arr + "invalid type: null, expected u32"},
        {"missing tooltip", {{"payload", [] { auto o = tray_object(); o.erase("tooltip"); return o; }()}}, arr + "missing field `tooltip`"},
        {"missing count", {{"payload", [] { auto o = tray_object(); o.erase("unreadTotal"); return o; }()}}, arr + "missing field `unreadTotal`"},
        {"status line number", {{"payload", [] { auto o = tray_object(); o["statusLine"] = 7; return o; }()}}, arr + "invalid type: integer `7`, expected a string"},
        {"label null", {{"payload", [] { auto o = tray_object(); o["showLabel"] = nullptr; return o; }()}}, arr + "invalid type: null, expected a string"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The tray is shared by all rows, so the counter is reset to make the checks below speak
        // about this row's call alone.
        tray.menu_sets = 0;
        fw::Outcome o = call("sync_tray_state", c.args);
        if (c.error.empty()) {
            EXPECT_TRUE(o.ok) << o.error;
            EXPECT_EQ(o.value, json(nullptr));
            EXPECT_EQ(tray.menu_sets, 1);
        } else {
            EXPECT_FALSE(o.ok);
            EXPECT_EQ(o.error, c.error);
            // Decoding must finish before the tray is touched; a refusal halfway through must not
            // leave a partly updated tray.
            EXPECT_EQ(tray.menu_sets, 0) << "the tray changed on a refused call";
        }
    }
}

// Follows decoded values through to the tray. A count of 100 is shown as "99+" and a count of 1 as
// "1". An empty status line yields a menu of two entries, while "alice" yields four with the name
// on top.
TEST_F(CommandsTest, SyncTrayStateAppliesTheDecodedValues) {
    ASSERT_TRUE(call("sync_tray_state", {{"payload", json::array({"tip", "", "S", "Q", 100})}}).ok);
    EXPECT_EQ(tray.tooltip, "tip");
    EXPECT_EQ(tray.title, "99+");
    EXPECT_EQ(tray.menu.size(), 2u);
    ASSERT_TRUE(call("sync_tray_state", {{"payload", tray_object(1)}}).ok);
    EXPECT_EQ(tray.title, "1");
    // Fatal on purpose, because the next line indexes into the menu.
    ASSERT_EQ(tray.menu.size(), 4u);
    EXPECT_EQ(tray.menu[0].text, "alice");

    // The payload is valid here, so the error can only come from the lookup, which now returns
    // null.
    have_tray = false;
    fw::Outcome o = call("sync_tray_state", {{"payload", tray_object()}});
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.error, "tray not found");
}

// The duplicate has to be caught while the text is parsed: nlohmann's ordinary parse keeps the
// last value for a repeated key, and nothing in the finished object would show that there were
// two.
TEST(CallArgs, KeyGivenTwiceIsRefusedAtAnyDepth) {
    const auto dup = parse_call_args(
        R"({"payload":{"tooltip":"a","tooltip":"b","showLabel":"S","quitLabel":"Q","unreadTotal":1}})");
    ASSERT_FALSE(dup);
    EXPECT_EQ(dup.error, "duplicate field `tooltip`");
    EXPECT_FALSE(parse_call_args(R"({"payload":1,"payload":2})"));
    // The same key in two different objects is fine.
    const auto ok = parse_call_args(R"({"a":{"k":1},"b":{"k":2},"c":[{"k":1},{"k":2}]})");
    ASSERT_TRUE(ok) << ok.error;
    EXPECT_EQ((*ok.value)["c"][1]["k"], 2);
    // Text that breaks off comes back as a failed result, not as an exception, which would fail
    // the test here.
    EXPECT_FALSE(parse_call_args("{\"a\":"));
}

// Checks the count as number text instead of a ready-made json value, because the parser picks the
// type. "1e3" becomes a floating point value and is refused although it equals 1000.
// "18446744073709551616" is 2^64, one past the 64-bit unsigned range, so the parser turns it into
// floating point as well.
TEST_F(CommandsTest, CountsAsTheyArriveInCallText) {
    const std::pair<const char*, bool> cases[] = {
        {"0", true}, {"5", true}, {"4294967295", true}, {"-1", false}, {"1.5", false},
        {"4294967296", false}, {"1e3", false}, {"18446744073709551616", false}};
    for (const auto& [count, accepted] : cases) {
        SCOPED_TRACE(count);
        const auto args = parse_call_args(std::string(R"({"payload":{"tooltip":"t","showLabel":"S","quitLabel":"Q","unreadTotal":)") +
                                          count + "}}");
        // Parsing has to succeed in every row, including the refused ones, so that the refusal
        // below is known to come from decoding the payload.
        ASSERT_TRUE(args) << args.error;
        EXPECT_EQ(call("sync_tray_state", *args.value).ok, accepted);
    }
}

// Calls the decoder directly with five distinct values in array order, so two swapped fields would
// show. The count is 2^32 - 1, the largest that fits, which would also expose a signed or narrower
// field.
TEST(CallArgs, DecodedPayloadKeepsEveryField) {
    const auto d = decode_tray_state(json::array({"t", "s", "S", "Q", 4294967295u}));
    ASSERT_TRUE(d) << d.error;
    EXPECT_EQ(d.value->tooltip, "t");
    EXPECT_EQ(d.value->status_line, std::optional<std::string>("s"));
    EXPECT_EQ(d.value->show_label, "S");
    EXPECT_EQ(d.value->quit_label, "Q");
    EXPECT_EQ(d.value->unread_total, 4294967295u);
}

// Argument errors name the key as the caller wrote it, zipPath, and come before any work on the
// store. The checksum may be left out, as in the "no path" row, but a number in its place is
// refused.
TEST_F(CommandsTest, ActivateBundleArgumentsAreCheckedBeforeTheDisk) {
    struct Case {
        const char* label;
        json args;
        std::string error;
    };
    const std::string pre = "invalid args `";
    const Case cases[] = {
        {"no version", {{"zipPath", "/x.zip"}, {"checksum", std::string(64, 'a')}},
         "invalid args `version` for command `activate_bundle`: command activate_bundle missing required key version"},
        {"no path", {{"version", "1"}},
         "invalid args `zipPath` for command `activate_bundle`: command activate_bundle missing required key zipPath"},
        {"path number", {{"zipPath", 5}, {"version", "1"}},
         "invalid args `zipPath` for command `activate_bundle`: invalid type: integer `5`, expected a string"},
        {"version null", {{"zipPath", "/x.zip"}, {"version", nullptr}},
         "invalid args `version` for command `activate_bundle`: invalid type: null, expected a string"},
        {"checksum number", {{"zipPath", "/x.zip"}, {"version", "1"}, {"checksum", 5}},
         "invalid args `checksum` for command `activate_bundle`: invalid type: integer `5`, expected a string"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fw::Outcome o = call("activate_bundle", c.args);
        EXPECT_FALSE(o.ok);
        EXPECT_EQ(o.error, c.error);
    }
    // SetUp leaves root uncreated, so its existence would mean that a refused call had reached the
    // store.
    EXPECT_FALSE(fs::exists(root)) << "a refused call touched the disk";
}

// The steps build on one another: asking for the cache folder creates the store, which then holds
// the test file, and the last part puts an active bundle there and rolls it back.
TEST_F(CommandsTest, ActivateRollbackAndInfoThroughTheCommands) {
    // Nothing is on disk yet. A missing bundle is answered with null.
    EXPECT_EQ(call("get_bundle_info", json::object()).value, json(nullptr));
    const fw::Outcome dir = call("get_bundle_cache_dir", json::object());
    ASSERT_TRUE(dir.ok);
    EXPECT_EQ(dir.value, json(env.hot_bundle_store));
    // The command creates the folder itself; the file written next depends on that.
    EXPECT_TRUE(fs::is_directory(env.hot_bundle_store));

    const std::string zip = env.hot_bundle_store + "/bundle-x.zip";
    // Not an archive, but the checksum is looked at first.
    std::ofstream(zip) << "plain text";
    // A null checksum passes the argument check but is answered as a mismatch, so a bundle cannot
    // be activated without one.
    fw::Outcome o = call("activate_bundle", {{"zipPath", zip}, {"version", "x"}, {"checksum", nullptr}});
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.error, "ZIP 校验和不匹配: " + zip);
    // The refusal must come before extraction starts, so no staging folder may be left behind.
    EXPECT_FALSE(fs::exists(fs::path(env.hot_bundle_store) / "staging"));

    // "ab" could not match either, so this message shows that the file's existence is tested
    // before its checksum.
    o = call("activate_bundle", {{"zipPath", zip + ".none"}, {"version", "x"}, {"checksum", "ab"}});
    EXPECT_EQ(o.error, "ZIP 文件不存在: " + zip + ".none");

    // With the file's real hash the checksum step passes, and the plain text then has to fail as
    // an archive.
    o = call("activate_bundle", {{"zipPath", zip}, {"version", "x"}, {"checksum", *hotbundle::file_sha256(zip)}});
    EXPECT_FALSE(o.ok);
    // rfind with position 0 tests only the start of the string. Both earlier refusals begin with
    // "ZIP ", so a different beginning shows that the call got past them.
    EXPECT_NE(o.error.rfind("ZIP ", 0), 0u) << "extraction was not reached: " << o.error;
    // Here extraction was attempted and failed, so this checks the cleanup after it.
    EXPECT_FALSE(fs::exists(fs::path(env.hot_bundle_store) / "staging"));

    // A bundle made by hand stands in for a finished activation here; archives are covered
    // by the store's own tests.
    fs::create_directories(fs::path(env.hot_bundle_store) / "active");
    std::ofstream(fs::path(env.hot_bundle_store) / "active" / ".bundle-version") << "7.0 beta\n";
    // The version file is returned exactly as stored, trailing newline included.
    EXPECT_EQ(call("get_bundle_info", json::object()).value, json("7.0 beta\n"));
    // The first rollback removes the active bundle. The second finds nothing to remove and still
    // answers with a value, only with a different message, so repeating the command does no harm.
    EXPECT_EQ(call("rollback_bundle", json::object()).value, json("已回退到内置 Bundle"));
    EXPECT_EQ(call("rollback_bundle", json::object()).value, json("已是内置 Bundle"));
    EXPECT_EQ(call("get_bundle_info", json::object()).value, json(nullptr));
}

// Dispatches directly instead of using call(), which would run the queued jobs and hide the
// difference between an immediate answer and a deferred one.
TEST_F(CommandsTest, OnlyActivateAndRollbackLeaveTheCallingThread) {
    std::vector<std::string> answered_inline;
    for (const auto& [name, args] : std::vector<std::pair<std::string, json>>{
             {"get_bundle_info", json::object()},
             {"get_bundle_cache_dir", json::object()},
             {"activate_bundle", {{"zipPath", "/nowhere.zip"}, {"version", "1"}}},
             {"rollback_bundle", json::object()},
             {"sync_tray_state", {{"payload", tray_object()}}},
             {"tray_show_window", {{"windowLabel", "main"}}}}) {
        bool answered = false;
        command_dispatch(name, args, env, [&](fw::Outcome) { answered = true; });
        if (answered) answered_inline.push_back(name);
    }
    // Order matters in this comparison: the names appear as they were dispatched, with
    // activate_bundle and rollback_bundle left out because their work is still queued.
    EXPECT_EQ(answered_inline, (std::vector<std::string>{"get_bundle_info", "get_bundle_cache_dir",
                                                         "sync_tray_state", "tray_show_window"}));
    EXPECT_EQ(jobs.size(), 2u);
    for (auto& j : jobs) j();
    jobs.clear();
}

TEST_F(CommandsTest, WithoutARunnerBlockingWorkGetsItsOwnThread) {
    // An empty std::function stands for a host that supplies no runner; the dispatcher then has to
    // start a thread itself.
    env.run_blocking = nullptr;
    std::promise<std::thread::id> where;
    auto answered = where.get_future();
    command_dispatch("rollback_bundle", json::object(), env,
                     [&](fw::Outcome o) { where.set_value(std::this_thread::get_id()); EXPECT_TRUE(o.ok); });
    // The wait is bounded and the assertion fatal, because get() below would block forever if no
    // answer ever came.
    ASSERT_EQ(answered.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_NE(answered.get(), std::this_thread::get_id());
}

TEST_F(CommandsTest, TrayShowWindow) {
    ASSERT_TRUE(call("tray_show_window", {{"windowLabel", "settings"}}).ok);  // no such window: main
    // The order is part of the check: the window is shown and restored before it receives focus.
    EXPECT_EQ(window.calls, (std::vector<std::string>{"show", "unminimize", "focus"}));
    have_window = false;
    // With no window at all the command still succeeds, whereas a missing argument, tried next, is
    // an error.
    EXPECT_TRUE(call("tray_show_window", {{"windowLabel", "main"}}).ok);
    fw::Outcome o = call("tray_show_window", json::object());
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.error, "invalid args `windowLabel` for command `tray_show_window`: command tray_show_window missing required key windowLabel");
}

// Dispatch still answers an unknown name, with a failure, so the caller is not left waiting.
// is_shell_command has to agree with the dispatcher about which names exist.
TEST_F(CommandsTest, UnknownCommandsAreRejected) {
    fw::Outcome o = call("native_bridge_send", json::object());
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.error, "command native_bridge_send not found");
    EXPECT_FALSE(is_shell_command("native_bridge_send"));
    EXPECT_TRUE(is_shell_command("tray_show_window"));
}

TEST_F(CommandsTest, RegistersTheSixCommands) {
    struct Recorder : fw::Registry {
        // A std::map yields its keys sorted, so the expected list below is alphabetical and does
        // not depend on the order of registration.
        std::map<std::string, fw::Handler> commands;
        void add_operation(const std::string&, const std::string&, fw::ScopeArg, fw::Handler) override {
            ADD_FAILURE() << "shell commands are not plug-in operations";
        }
        void add_command(const std::string& name, fw::Handler h) override { commands[name] = std::move(h); }
    } registry;
    register_shell_commands(registry, env);
    std::vector<std::string> names;
    for (const auto& [n, h] : registry.commands) names.push_back(n);
    EXPECT_EQ(names, (std::vector<std::string>{"activate_bundle", "get_bundle_cache_dir", "get_bundle_info",
                                               "rollback_bundle", "sync_tray_state", "tray_show_window"}));
    std::optional<fw::Outcome> out;
    // Calls a registered handler the way a host would, to show that it is bound to this env: the
    // count of 42 must reach the fixture's tray. sync_tray_state answers inline, so out is filled
    // when the call returns.
    registry.commands["sync_tray_state"](fw::CallContext{"main", "main"}, {{"payload", tray_object(42)}},
                                         [&](fw::Outcome o) { out = o; });
    ASSERT_TRUE(out && out->ok);
    EXPECT_EQ(tray.title, "42");
}

}  // namespace
