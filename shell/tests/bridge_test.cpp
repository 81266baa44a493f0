// The bridge: the launch secret, the permission check before any plug-in code, shell commands
// outside the set, and events reaching only what the page listens to.
#include "framework/bridge.h"

#include <gtest/gtest.h>

#include "config/app_config.h"

using namespace velnor;
using fw::Json;
using fw::Outcome;

namespace {

// The [event, payload] pairs one batch hands the page, in order.
Json events_in(const std::string& batch) { return Json::parse(batch); }

// A bridge wired to the permission set of a default configuration, with one counting handler
// behind every operation and command the constructor adds. A test can therefore tell a refused
// call from one that ran by looking at handler_runs.
class BridgeTest : public ::testing::Test {
  protected:
    // The post function runs its work at once, so an emitted event is in batches by the time
    // emit() returns. Tests that need a delay build their own bridge.
    BridgeTest()
        : ctx(config::build_context(config::default_raw_config("https://api.velnor.test", ""),
                                    "/tmp/velnor-bridge/com.velnor.client")),
          bridge(
              "s3cr3t", [](std::function<void()> f) { f(); },
              [this](const std::string& s) { batches.push_back(s); }) {
        // Forwards to the real permission set. The check returns the text of the refusal, or
        // nullopt to let the call through.
        bridge.set_permission_check(
            [this](const std::string& p, const std::string& o, const fw::ScopeArg& s,
                   const fw::CallContext& c,
                   const Json& a) { return ctx.permissions.check(p, o, s, c, a); });
        auto count = [this](const fw::CallContext&, const Json&, fw::Reply r) {
            ++handler_runs;
            r(Outcome::success("ran"));
        };
        // The third argument says what the scope test reads: nothing for relaunch, the "url"
        // argument for fetch and the "path" argument for open.
        bridge.add_operation("process", "relaunch", {}, count);
        bridge.add_operation("http", "fetch", {fw::ScopeKind::Url, "url"}, count);
        bridge.add_operation("shell", "open", {fw::ScopeKind::Url, "path"}, count);
        bridge.add_command("get_bundle_info", count);
    }

    // Sends one message and insists on exactly one reply: neither a dropped call nor a double
    // answer passes. The reply has to come before handle_message returns, as it is captured by
    // reference.
    Outcome call(const Json& message, const std::string& window = "main") {
        Outcome out = Outcome::failure("no reply");
        int replies = 0;
        bridge.handle_message({window, window}, message, [&](Outcome o) {
            ++replies;
            out = std::move(o);
        });
        EXPECT_EQ(replies, 1);
        return out;
    }
    Json msg(const std::string& cmd, Json args = Json::object()) {
        return {{"secret", "s3cr3t"}, {"cmd", cmd}, {"args", std::move(args)}};
    }

    // Declared before the bridge, whose callbacks use ctx, batches and handler_runs through this.
    // Members are destroyed in reverse order, so the bridge goes first.
    config::AppContext ctx;
    std::vector<std::string> batches;
    int handler_runs = 0;
    fw::Bridge bridge;
};

TEST_F(BridgeTest, RefusesCallsWithoutTheSecret) {
    // No secret, one that is a character short, one of the wrong type, a message that is a bare
    // string, and null. All get the same text, which does not tell the caller what was wrong.
    for (Json m :
         {Json{{"cmd", "get_bundle_info"}}, Json{{"secret", "s3cr3"}, {"cmd", "get_bundle_info"}},
          Json{{"secret", 1}, {"cmd", "get_bundle_info"}}, Json("get_bundle_info"), Json()}) {
        auto o = call(m);
        EXPECT_FALSE(o.ok) << m.dump();
        EXPECT_EQ(o.error, "call refused: not from the application's page");
    }
    EXPECT_EQ(handler_runs, 0);
}

TEST_F(BridgeTest, PermissionSetRunsBeforeThePlugin) {
    // The same command succeeds from "main" further down, so the window's name alone decides here.
    auto refused = call(msg("plugin:process|relaunch"), "other");
    EXPECT_EQ(refused.error, "process.relaunch not allowed: not granted to window 'other'");
    auto scope = call(msg("plugin:http|fetch", {{"url", "https://evil.com/"}}));
    EXPECT_EQ(scope.error,
              "http.fetch not allowed: 'https://evil.com/' is outside the allowed scope");
    // The address lies on the configured server, yet the call is refused: the operation has a
    // handler but no grant for this window, and a handler alone is not enough.
    auto shell = call(msg("plugin:shell|open", {{"path", "https://api.velnor.test/"}}));
    EXPECT_EQ(shell.error, "shell.open not allowed: not granted to window 'main'");
    EXPECT_EQ(handler_runs, 0);

    auto ok = call(msg("plugin:http|fetch", {{"url", "https://api.velnor.test/api/v1/config"}}));
    EXPECT_TRUE(ok.ok) << ok.error;
    EXPECT_TRUE(call(msg("plugin:process|relaunch")).ok);
    // Counts the two accepted calls, fetch and relaunch. The three refusals before them added
    // nothing.
    EXPECT_EQ(handler_runs, 2);
}

// An upper-case scheme passes the scope test only as the lower-case URL the plug-in then gets.
TEST_F(BridgeTest, ScopeTestAndPluginReadTheSameLowerCaseScheme) {
    std::vector<std::string> seen;
    // Keeps the address as the handler receives it, so the test sees what the plug-in gets and not
    // just that the call passed.
    bridge.add_operation("websocket", "connect", {fw::ScopeKind::Url, "url"},
                         [&](const fw::CallContext&, const Json& args, fw::Reply r) {
                             seen.push_back(args["url"]);
                             r(Outcome::success());
                         });
    // Only the scheme is lowered. "Token=AB" keeps its capitals in the query, since changing them
    // would alter the value sent.
    const std::pair<std::string, std::string> cases[] = {
        {"WS://127.0.0.1:4100/ws", "ws://127.0.0.1:4100/ws"},
        {"Wss://127.0.0.1:9/ws?Token=AB", "wss://127.0.0.1:9/ws?Token=AB"},
    };
    for (const auto& [given, handed] : cases) {
        auto o = call(msg("plugin:websocket|connect", {{"url", given}}));
        EXPECT_TRUE(o.ok) << given << ": " << o.error;
    }
    EXPECT_EQ(seen, (std::vector<std::string>{cases[0].second, cases[1].second}));

    auto http = call(msg("plugin:http|fetch", {{"url", "HTTPS://api.velnor.test/api/v1/config"}}));
    EXPECT_TRUE(http.ok) << http.error;
    // Only the scheme changes: a host in upper case is still another spelling, and refused.
    auto host = call(msg("plugin:http|fetch", {{"url", "https://API.velnor.test/"}}));
    EXPECT_EQ(host.error,
              "http.fetch not allowed: 'https://API.velnor.test/' is outside the allowed scope");
}

TEST_F(BridgeTest, ShellCommandsBypassTheSetAndUnknownNamesAreNamed) {
    // Replaces the fixture's check with one that refuses whatever it is asked, so a call that
    // still succeeds cannot have gone through it.
    bridge.set_permission_check(
        [](auto&&...) { return std::optional<std::string>("everything refused"); });
    EXPECT_TRUE(call(msg("get_bundle_info")).ok);
    EXPECT_EQ(call(msg("plugin:process|relaunch")).error, "everything refused");
    EXPECT_EQ(call(msg("native_bridge_send")).error, "command native_bridge_send not found");
    // An unknown plug-in is reported as not found even though the check would refuse it: the name
    // is looked up before permission is asked.
    EXPECT_EQ(call(msg("plugin:dialog|open")).error, "plugin dialog not found");
    EXPECT_EQ(call(msg("plugin:device-info|battery")).error, "plugin device-info not found");
    // Arguments have to be a JSON object. An array is turned down with the command's name in the
    // text, even for a command that exists.
    EXPECT_EQ(call(msg("get_bundle_info", Json::array({1}))).error,
              "invalid args for command `get_bundle_info`: expected an object");
}

TEST_F(BridgeTest, QuietBatchRunsInOrderWithTheSameChecks) {
    std::vector<std::string> ran;
    bridge.add_command("note", [&](const fw::CallContext&, const Json& a, fw::Reply r) {
        ran.push_back(a.value("n", ""));
        r(Outcome::success());
    });
    // One secret covers the whole batch and the entries carry none. The middle entry also leaves
    // out its args.
    auto batch = [](const std::string& secret) {
        return Json{{"secret", secret},
                    {"batch",
                     Json::array({Json{{"cmd", "note"}, {"args", {{"n", "a"}}}},
                                  Json{{"cmd", "plugin:process|relaunch"}},
                                  Json{{"cmd", "note"}, {"args", {{"n", "b"}}}}})}};
    };
    // A wrong secret drops the batch as a whole, so not even the plain commands run.
    bridge.handle_quiet_batch({"main", "main"}, batch("wrong"));
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(handler_runs, 0);
    bridge.set_permission_check(
        [](auto&&...) { return std::optional<std::string>("refused"); });
    // A refused entry does not stop the ones after it: "a" runs, relaunch is refused, and "b"
    // still runs.
    bridge.handle_quiet_batch({"main", "main"}, batch("s3cr3t"));
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(handler_runs, 0);  // the refused operation never ran
}

TEST_F(BridgeTest, HandlerFailureBecomesTheRejection) {
    // An exception thrown in a handler does not leave the bridge. Its what() text becomes the
    // error of the reply.
    bridge.add_command("boom", [](const fw::CallContext&, const Json&, fw::Reply) {
        throw std::runtime_error("disk full");
    });
    EXPECT_EQ(call(msg("boom")).error, "disk full");
}

TEST_F(BridgeTest, EventsReachOnlyListenedNames) {
    // Nobody listens yet, so the event is dropped. It is not kept for later either: after the
    // listen call, only the second "show" arrives.
    bridge.emit("tray-action", "show");
    EXPECT_TRUE(batches.empty());
    auto id = call(msg("plugin:event|listen", {{"event", "tray-action"}, {"handler", 7}}));
    ASSERT_TRUE(id.ok) << id.error;
    bridge.emit("tray-action", "show");
    bridge.emit("other", 1);
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(events_in(batches[0]), Json::array({Json::array({"tray-action", "show"})}))
        << batches[0];
    // The eventId is the handler number given to listen, 7 here.
    EXPECT_TRUE(call(msg("plugin:event|unlisten", {{"event", "tray-action"}, {"eventId", 7}})).ok);
    bridge.emit("tray-action", "show");
    EXPECT_EQ(batches.size(), 1u);
    // Listening without a handler number fails.
    EXPECT_FALSE(call(msg("plugin:event|listen", {{"event", "x"}})).ok);
}

// The main loop is held back: everything emitted meanwhile arrives in one batch, in order,
// and a batch larger than the cap is split without losing or reordering an event.
TEST(BridgeBatching, EventsOfOneTurnAreOneEvaluationInOrder) {
    // Holds posted work until run() is called, which lets the test decide where one turn of the
    // main loop ends.
    std::vector<std::function<void()>> queued;
    std::vector<std::string> batches;
    fw::Bridge bridge(
        "s", [&](std::function<void()> f) { queued.push_back(std::move(f)); },
        [&](const std::string& s) { batches.push_back(s); });
    bridge.set_permission_check([](auto&&...) { return std::nullopt; });
    auto listen = [&](const std::string& e) {
        // invoke takes the window, command and arguments directly, so no message with a secret is
        // needed.
        bridge.invoke({"main", "main"}, "plugin:event|listen", {{"event", e}, {"handler", 1}},
                      [](fw::Outcome) {});
    };
    auto run = [&] {
        // The queue is moved out before it is run. Work posted by a running function then lands in
        // the emptied queue for the next turn, and does not disturb the loop.
        auto q = std::move(queued);
        queued.clear();
        for (auto& f : q) f();
    };
    listen("sock");
    // Clears whatever listening may have posted, so the count below comes from the emits alone.
    run();
    for (int i = 0; i < 3; ++i) bridge.emit("sock", i);
    bridge.emit("unheard", 9);
    EXPECT_EQ(queued.size(), 1u);  // one post for the whole turn
    run();
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(events_in(batches[0]),
              Json::array({Json::array({"sock", 0}), Json::array({"sock", 1}),
                           Json::array({"sock", 2})}))
        << batches[0];

    batches.clear();
    // Each payload is a little over a third of the cap. Seven of them come to about 2.33 caps,
    // which cannot fit in fewer than three batches.
    const std::string big(fw::Bridge::kBatchBytes / 3, 'x');
    for (int i = 0; i < 7; ++i) bridge.emit("sock", big + std::to_string(i));
    run();
    ASSERT_GE(batches.size(), 3u);
    std::vector<std::string> got;
    for (const auto& part : batches) {
        // The 128 bytes leave room for the little that a batch may run over the cap.
        EXPECT_LE(part.size(), fw::Bridge::kBatchBytes + 128);
        for (const auto& e : events_in(part)) got.push_back(e[1].get<std::string>());
    }
    ASSERT_EQ(got.size(), 7u);
    // The digit at the end of each payload shows its place, so a lost, repeated or swapped event
    // fails here.
    for (int i = 0; i < 7; ++i) EXPECT_EQ(got[i], big + std::to_string(i));
}

// At most kInFlight batches in the page: what arrives meanwhile waits for one to end and then
// goes in order, so a backlog never queues up batches that would run back to back in the page.
TEST(BridgeBatching, FurtherEvaluationsWaitForThePageToRunOne) {
    std::vector<std::function<void()>> queued;
    std::vector<std::string> batches;
    std::vector<std::function<void()>> ran;
    fw::Bridge bridge(
        "s", [&](std::function<void()> f) { queued.push_back(std::move(f)); },
        [&](std::string s, std::function<void()> done) {
            batches.push_back(std::move(s));
            ran.push_back(std::move(done));
        });
    bridge.set_permission_check([](auto&&...) { return std::nullopt; });
    bridge.invoke({"main", "main"}, "plugin:event|listen", {{"event", "sock"}, {"handler", 1}},
                  [](fw::Outcome) {});
    auto run = [&] {
        auto q = std::move(queued);
        queued.clear();
        for (auto& f : q) f();
    };
    constexpr std::size_t limit = fw::Bridge::kInFlight;
    // Two of these with their names and quotes exceed the cap, so each large event needs a batch
    // of its own.
    const std::string big(fw::Bridge::kBatchBytes / 2, 'x');
    // One event more than the limit: the first batches fill the page and the last event has to
    // wait.
    for (std::size_t i = 0; i <= limit; ++i) bridge.emit("sock", big + std::to_string(i));
    run();
    ASSERT_EQ(batches.size(), limit);
    bridge.emit("sock", "late");
    run();
    EXPECT_EQ(batches.size(), limit);  // the page has run none yet
    // Moved out of the vector before the call, because calling it sends the next batch and appends
    // to ran. That may reallocate the vector and destroy a function still running inside it.
    auto first = std::move(ran[0]);
    // The waiting batch goes out within this call, with no further turn of the main loop.
    first();
    EXPECT_EQ(batches.size(), limit + 1);  // one ended, one more goes: the last large one with "late"
    // The size is read again on each pass, so the function added by the extra batch is called as
    // well.
    for (std::size_t n = 1; n < ran.size(); ++n) {
        auto done = std::move(ran[n]);
        done();
    }
    // Everything waiting went in that one extra batch, so ending the others sends nothing more.
    EXPECT_EQ(batches.size(), limit + 1);
    std::vector<std::string> got;
    for (const auto& part : batches)
        for (const auto& e : events_in(part)) got.push_back(e[1].get<std::string>());
    std::vector<std::string> want;
    for (std::size_t i = 0; i <= limit; ++i) want.push_back(big + std::to_string(i));
    want.push_back("late");
    EXPECT_EQ(got, want);
    // Ending a batch with nothing left to send leaves no work posted.
    EXPECT_TRUE(queued.empty());
}

// Payloads given as JSON text sit in a batch beside those given as values, in the order emitted.
TEST(BridgeBatching, TextPayloadsGoAsTheyStand) {
    std::vector<std::function<void()>> queued;
    std::vector<std::string> lists;
    fw::Bridge bridge(
        "s", [&](std::function<void()> f) { queued.push_back(std::move(f)); },
        [&](const std::string& s) { lists.push_back(s); });
    bridge.set_permission_check([](auto&&...) { return std::nullopt; });
    // The quote in the name has to be escaped when the list is written, or the batch would not
    // parse.
    bridge.invoke({"main", "main"}, "plugin:event|listen", {{"event", "so\"ck"}, {"handler", 1}},
                  [](fw::Outcome) {});
    bridge.emit("so\"ck", 1);
    // The text goes in as JSON, not as a string: the page receives an object with two fields.
    bridge.emit_json("so\"ck", R"({"type":"Text","data":"a\"b"})");
    // The text form is filtered by listener just like emit().
    bridge.emit_json("unheard", "2");
    // The exchange leaves an empty queue behind, so anything posted during the loop does not touch
    // the list being walked.
    for (auto& f : std::exchange(queued, {})) f();
    ASSERT_EQ(lists.size(), 1u);
    // Compared after parsing, so spacing and the order of the object's keys do not matter, while
    // the order of the events does.
    EXPECT_EQ(Json::parse(lists[0]),
              Json::array({Json::array({"so\"ck", 1}),
                           Json::array({"so\"ck", {{"type", "Text"}, {"data", "a\"b"}}})}))
        << lists[0];
}

}  // namespace
