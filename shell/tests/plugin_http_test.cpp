// The HTTP plug-in against a loopback server: answers, streamed bodies, redirects, deadlines,
// cancellation, and the argument refusals the page meets.
#include "plugin_test_support.h"

using namespace plugtest;

namespace {

// Gives the same bytes for the same length, so a body can be checked without storing it. The i / 7
// term stretches the repeat from 256 bytes to 896; at i = 7 the value is 217 + 1 = 218. A piece of
// 262144 bytes is no multiple of 896, so swapped or repeated pieces would show.
std::string pattern(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + i / 7) & 0xff);
    return s;
}

// Start-up hands the plug-in its scope; here the loopback server is the scope.
velnor::plugins::PluginEnv loopback_scope() {
    velnor::plugins::PluginEnv env;
    env.http_url_allowed = [](const std::string& url) {
        return url.rfind("http://127.0.0.1:", 0) == 0;
    };
    return env;
}

class HttpPluginTest : public ::testing::Test {
  protected:
    // Sets up one route for each behaviour under test; the tests then differ only in the address
    // they ask for and the arguments they give.
    HttpPluginTest() : h(loopback_scope()) {
        server.route("/hello", [](SoupServerMessage* m, const char*) {
            soup_message_headers_append(soup_server_message_get_response_headers(m), "X-Test",
                                        "yes");
            LoopbackServer::reply(m, 200, "hello world");
        });
        server.route("/big", [](SoupServerMessage* m, const char*) {
            // Twelve pieces of 256 KiB and 17 bytes over, so the body does not end on a piece
            // boundary.
            LoopbackServer::reply(m, 200, pattern(3 * 1024 * 1024 + 17),
                                  "application/octet-stream");
        });
        server.route("/echo", [](SoupServerMessage* m, const char*) {
            auto* hdrs = soup_server_message_get_request_headers(m);
            // Null when the request has no such header, which is why the JSON below falls back to
            // an empty string.
            const char* probe = soup_message_headers_get_one(hdrs, "X-Probe");
            SoupMessageBody* body = soup_server_message_get_request_body(m);
            // Returns a reference that this handler owns. The bytes are copied into a string for
            // the JSON before the reference is dropped.
            GBytes* bytes = soup_message_body_flatten(body);
            gsize n = 0;
            const char* raw = static_cast<const char*>(g_bytes_get_data(bytes, &n));
            Json j = {{"method", soup_server_message_get_method(m)},
                      {"probe", probe ? probe : ""},
                      {"body", std::string(raw ? raw : "", n)}};
            g_bytes_unref(bytes);
            LoopbackServer::reply(m, 201, j.dump(), "application/json");
        });
        server.route("/latin1", [](SoupServerMessage* m, const char*) {
            // The byte e9 is a letter in Latin-1 but is not valid UTF-8 on its own, so the plug-in
            // cannot pass it on unchanged in JSON.
            soup_message_headers_append(soup_server_message_get_response_headers(m), "X-Name",
                                        "caf\xe9");
            LoopbackServer::reply(m, 200, "ok");
        });
        server.route("/moved", [this](SoupServerMessage* m, const char*) {
            soup_server_message_set_redirect(m, 302, server.url("/hello").c_str());
        });
        server.route("/never", [this](SoupServerMessage* m, const char*) {
            soup_server_message_pause(m);  // no answer at all
            server.held.push_back(m);
        });
        server.route("/stall-body", [this](SoupServerMessage* m, const char*) {
            soup_server_message_set_status(m, 200, nullptr);
            // With chunked encoding no length is announced, so the client cannot tell that "first"
            // is all it will get and has to wait for more.
            soup_message_headers_set_encoding(soup_server_message_get_response_headers(m),
                                              SOUP_ENCODING_CHUNKED);
            soup_message_body_append(soup_server_message_get_response_body(m), SOUP_MEMORY_COPY,
                                     "first", 5);
            server.held.push_back(m);  // the body never completes
        });
    }

    // Records a failed call without stopping the test, so callers that need the value to go on
    // must assert for themselves.
    Json ok(const std::string& op, const Json& args) {
        auto out = h.call("http", op, args);
        EXPECT_TRUE(out.ok) << op << ": " << out.error;
        return out.value;
    }

    // fetch + send; returns the send answer.
    Json start(const Json& fetch_args) {
        // fetch only registers the request and answers with its id; the network is used from send
        // on. A failure to connect therefore shows up in send, as the unreachable host test
        // expects.
        Json rid = ok("fetch", fetch_args);
        EXPECT_TRUE(rid.is_number_unsigned());
        return ok("send", {{"rid", rid}});
    }

    // Reads piece by piece until one is marked done and returns them joined. The optional outputs
    // give the number of pieces before the done one and the size of the largest piece, the last
    // one included.
    std::string read_all(std::uint64_t rid, int* pieces = nullptr, std::size_t* largest = nullptr) {
        std::string all;
        // The bound turns a body that never reports its end into a failing test instead of an
        // endless loop.
        for (int i = 0; i < 100000; ++i) {
            Json piece = ok("read_body", {{"rid", rid}});
            // Anything but an object carries no data to read, so the loop stops here.
            if (!piece.is_object()) break;
            std::string data = unb64(piece["data"]);
            if (largest) *largest = std::max(*largest, data.size());
            all += data;
            if (piece["done"].get<bool>()) break;
            if (pieces) ++*pieces;
        }
        return all;
    }

    // Declared before the harness and so destroyed after it: requests still open at the end are
    // dropped by the plug-in while the server is there.
    LoopbackServer server;
    PluginHarness h;
};

TEST_F(HttpPluginTest, GetAnswersStatusHeadersUrlAndBody) {
    Json res = start({{"url", server.url("/hello")}});
    EXPECT_EQ(res["status"], 200);
    EXPECT_EQ(res["statusText"], "OK");
    EXPECT_EQ(res["url"], server.url("/hello"));
    bool found = false;
    // Headers come as name and value pairs. They are searched, not indexed, because the server may
    // add others of its own.
    for (const auto& pair : res["headers"])
        if (pair[0] == "X-Test" && pair[1] == "yes") found = true;
    EXPECT_TRUE(found) << res["headers"].dump();
    EXPECT_EQ(read_all(res["rid"]), "hello world");
    // The body is gone once read to its end.
    EXPECT_FALSE(h.call("http", "read_body", {{"rid", res["rid"]}}).ok);
}

TEST_F(HttpPluginTest, LargeBodyStreamsInBoundedPieces) {
    Json res = start({{"url", server.url("/big")}});
    int pieces = 0;
    std::size_t largest = 0;
    std::string body = read_all(res["rid"], &pieces, &largest);
    EXPECT_EQ(body.size(), 3u * 1024 * 1024 + 17);
    EXPECT_TRUE(body == pattern(body.size()));
    // The body is 3145745 bytes, that is 12 times 262144 plus 17. Twelve full pieces must
    // therefore come before the last one, and smaller pieces would only raise the count.
    EXPECT_GE(pieces, 12);  // 3 MiB in pieces of at most 256 KiB
    EXPECT_LE(largest, 256u * 1024);
}

TEST_F(HttpPluginTest, PostSendsMethodHeadersAndBodyInBothByteForms) {
    // The same body once as base64 text and once as an array of byte values; the server must
    // receive identical bytes.
    for (const Json& body :
         {Json(b64("{\"a\":1}")), Json::array({'{', '"', 'a', '"', ':', '1', '}'})}) {
        Json res = start({{"url", server.url("/echo")},
                          {"method", "post"},
                          {"headers", {{"X-Probe", "p1"}, {"Content-Type", "application/json"}}},
                          {"body", body}});
        EXPECT_EQ(res["status"], 201);
        Json echoed = Json::parse(read_all(res["rid"]));
        // The method was given as "post" and reaches the server in upper case.
        EXPECT_EQ(echoed["method"], "POST");
        EXPECT_EQ(echoed["probe"], "p1");
        EXPECT_EQ(echoed["body"], "{\"a\":1}");
    }
    // Header pairs are accepted too.
    Json res = start({{"url", server.url("/echo")}, {"headers", Json::array({{"X-Probe", "p2"}})}});
    // The header came as a list of pairs here, where the loop above used an object.
    EXPECT_EQ(Json::parse(read_all(res["rid"]))["probe"], "p2");
}

TEST_F(HttpPluginTest, NonUtf8HeaderValuesReachThePageAsValidText) {
    Json res = start({{"url", server.url("/latin1")}});
    std::string value;
    for (const auto& pair : res["headers"])
        if (pair[0] == "X-Name") value = pair[1];
    // The invalid byte is replaced by U+FFFD, which is EF BF BD in UTF-8, and the valid letters
    // before it are kept.
    EXPECT_EQ(value, "caf\xEF\xBF\xBD");
    // dump throws on a string that is not valid UTF-8, so a raw byte would make the whole answer
    // impossible to serialise.
    EXPECT_NO_THROW(res.dump());
}

TEST_F(HttpPluginTest, RedirectReportsTheFinalUrl) {
    Json res = start({{"url", server.url("/moved")}});
    EXPECT_EQ(res["status"], 200);
    // The address of the page that answered, not the one asked for, so the page can tell that it
    // was redirected.
    EXPECT_EQ(res["url"], server.url("/hello"));
    EXPECT_EQ(read_all(res["rid"]), "hello world");
}

TEST_F(HttpPluginTest, TotalDeadlineEndsAStalledRequestAndAStalledBody) {
    // The timeout is in milliseconds, and this route never answers, so only the deadline can end
    // the send.
    Json rid = ok("fetch", {{"url", server.url("/never")}, {"timeout", 300}});
    auto t0 = std::chrono::steady_clock::now();
    auto out = h.call("http", "send", {{"rid", rid}});
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.error, "request timed out");
    // Far above the 300 ms asked for, to allow for a slow machine while still catching a deadline
    // that is ignored.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));

    // Roomy enough that the headers and first chunk arrive on a loaded machine; the body stalls.
    Json res = start({{"url", server.url("/stall-body")}, {"timeout", 2000}});
    ASSERT_EQ(res["status"], 200);
    // The start of the body is delivered although the body is unfinished; the next read then waits
    // until the deadline of the whole request ends it.
    Json first = ok("read_body", {{"rid", res["rid"]}});
    EXPECT_EQ(unb64(first["data"]), "first");
    auto stalled = h.call("http", "read_body", {{"rid", res["rid"]}});
    EXPECT_FALSE(stalled.ok);
    EXPECT_EQ(stalled.error, "request timed out");
}

TEST_F(HttpPluginTest, CancelAbortsAPendingSendAndCancelBodyDropsTheBody) {
    Json rid = ok("fetch", {{"url", server.url("/never")}});
    // The handler is called directly because the harness's call hands back a finished outcome,
    // while this test needs the send to be still pending when it cancels.
    auto& send = h.registry.ops["http|send"].handler;
    std::optional<Outcome> sent;
    send({"main", "main"}, {{"rid", rid}}, [&](Outcome o) { sent = std::move(o); });
    // Lets the main loop run so that the request is really under way; cancelling it earlier would
    // test another case.
    spin_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(sent.has_value());
    // Two answers are due: cancel itself succeeds, and the pending send gets its own answer, an
    // error.
    ok("cancel", {{"rid", rid}});
    ASSERT_TRUE(spin_until([&] { return sent.has_value(); }));
    EXPECT_FALSE(sent->ok);
    EXPECT_EQ(sent->error, "request cancelled");

    Json res = start({{"url", server.url("/big")}});
    // One piece is at most 256 KiB of 3 MiB, so much of the body is still unread when it is
    // dropped.
    ok("read_body", {{"rid", res["rid"]}});
    ok("cancel_body", {{"rid", res["rid"]}});
    auto after = h.call("http", "read_body", {{"rid", res["rid"]}});
    EXPECT_FALSE(after.ok);
    // Only part of the text is compared, because the id in it is given out at run time.
    EXPECT_NE(after.error.find("unknown response id"), std::string::npos);
}

TEST_F(HttpPluginTest, SendNowAnswersTheHeadWithTheBodysStartInOneCall) {
    // A small body comes whole, and its request is gone.
    Json small = ok("fetch", {{"url", server.url("/hello")}, {"send", true}, {"key", 1}});
    // With send set, one answer holds the head fields and also the data and done fields that
    // read_body would give.
    EXPECT_EQ(small["status"], 200);
    EXPECT_EQ(small["url"], server.url("/hello"));
    EXPECT_EQ(unb64(small["data"]), "hello world");
    EXPECT_TRUE(small["done"].get<bool>());
    // The answer still names a rid, but the body was complete, so there is nothing left to read
    // under it.
    EXPECT_FALSE(h.call("http", "read_body", {{"rid", small["rid"]}}).ok);

    // A large one comes as its first full piece; the rest is read by rid as before.
    Json big = ok("fetch", {{"url", server.url("/big")}, {"send", true}});
    EXPECT_FALSE(big["done"].get<bool>());
    std::string body = unb64(big["data"]);
    // Exactly one full piece, 262144 bytes. Reading by rid must go on at the next byte, with none
    // lost or sent twice, for the joined body to match the pattern.
    EXPECT_EQ(body.size(), 256u * 1024);
    body += read_all(big["rid"]);
    EXPECT_TRUE(body == pattern(3 * 1024 * 1024 + 17));

    // Empty bodies and failures answer as the two-step road does.
    Json head = ok("fetch", {{"url", server.url("/hello")}, {"method", "HEAD"}, {"send", true}});
    // An answer to HEAD has no body, so it is done at once and needs no further read.
    EXPECT_EQ(unb64(head["data"]), "");
    EXPECT_TRUE(head["done"].get<bool>());
    auto timed = h.call("http", "fetch", {{"url", server.url("/never")}, {"timeout", 300}, {"send", true}});
    EXPECT_EQ(timed.error, "request timed out");
    // The body's start is waited for too, within the same deadline.
    auto stalled =
        h.call("http", "fetch", {{"url", server.url("/stall-body")}, {"timeout", 1000}, {"send", true}});
    // The head and the five bytes "first" do arrive, yet the call does not answer with them: it
    // waits for a full piece or the end of the body. The two-step way hands the same five bytes
    // over on the first read.
    EXPECT_EQ(stalled.error, "request timed out");
}

TEST_F(HttpPluginTest, ACallSentAtOnceIsCancelledByItsKeyUntilItAnswers) {
    auto& fetch = h.registry.ops["http|fetch"].handler;
    // The first request outlives the test body; the plug-in answers it when it is torn down.
    auto first = std::make_shared<std::optional<Outcome>>();
    // A plain local is enough here, since this request is cancelled and answered before the test
    // body ends.
    std::optional<Outcome> second;
    fetch({"main", "main"}, {{"url", server.url("/never")}, {"send", true}, {"key", 7}},
          [first](Outcome o) { *first = std::move(o); });
    // The same key given again names the newer request (a reloaded page counts from 1 again).
    fetch({"main", "main"}, {{"url", server.url("/never")}, {"send", true}, {"key", 7}},
          [&](Outcome o) { second = std::move(o); });
    spin_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(first->has_value());
    // Key 7 was given twice and must reach the newer request alone; the checks below tell the two
    // apart.
    ok("cancel", {{"key", 7}});
    ASSERT_TRUE(spin_until([&] { return second.has_value(); }));
    EXPECT_FALSE(second->ok);
    EXPECT_EQ(second->error, "request cancelled");
    // Gives a wrongly cancelled first request time to report itself, so that the check after it
    // means something.
    spin_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(first->has_value());

    // Once answered, the key names nothing: cancelling it leaves the held body alone.
    Json big = ok("fetch", {{"url", server.url("/big")}, {"send", true}, {"key", 8}});
    // A key that names nothing is no error: the call must still succeed.
    ok("cancel", {{"key", 8}});
    // The next full piece arrives, which shows that the body survived the cancel by key.
    EXPECT_EQ(unb64(ok("read_body", {{"rid", big["rid"]}})["data"]).size(), 256u * 1024);
    ok("cancel", {{"rid", big["rid"]}});
}

TEST_F(HttpPluginTest, RefusesBadArgumentsWithClearTexts) {
    struct Case {
        const char* op;
        Json args;
        const char* expected;
    };
    // Faults in an argument name the argument and the command, while the others have a plain text.
    // The page sees these texts, so they are compared whole. The header row holds a line break,
    // which could otherwise start a second header, here X-B.
    const Case cases[] = {
        {"fetch", Json::object(),
         "invalid args `url` for command `plugin:http|fetch`: missing required key url"},
        {"fetch",
         {{"url", 5}},
         "invalid args `url` for command `plugin:http|fetch`: invalid type: a number, expected a "
         "string"},
        {"fetch", {{"url", "file:///etc/passwd"}}, "only http and https URLs can be fetched"},
        {"fetch",
         {{"url", "http://127.0.0.1/"}, {"method", "GE T"}},
         "invalid args `method` for command `plugin:http|fetch`: invalid HTTP method"},
        {"fetch",
         {{"url", "http://127.0.0.1/"}, {"headers", {{"X-A", "1\r\nX-B: 2"}}}},
         "invalid args `headers` for command `plugin:http|fetch`: invalid header name or value"},
        {"fetch",
         {{"url", "http://127.0.0.1/"}, {"body", "%%%"}},
         "invalid args `body` for command `plugin:http|fetch`: invalid base64 text"},
        {"send", {{"rid", 999}}, "unknown request id 999"},
        {"read_body",
         {{"rid", -1}},
         "invalid args `rid` for command `plugin:http|read_body`: invalid type: a number, expected "
         "a non-negative whole number"},
    };
    for (const auto& c : cases) {
        auto out = h.call("http", c.op, c.args);
        EXPECT_FALSE(out.ok) << c.op << " " << c.args.dump();
        EXPECT_EQ(out.error, c.expected) << c.args.dump();
    }
}

TEST_F(HttpPluginTest, UnreachableHostFailsAsASendError) {
    // Take a port from the OS and close it again: nothing listens there.
    GSocket* s =
        g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, nullptr);
    GInetAddress* lo = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    // Port 0 lets the system choose a free port; the number is read back from the bound address
    // below.
    GSocketAddress* addr = g_inet_socket_address_new(lo, 0);
    g_socket_bind(s, addr, TRUE, nullptr);
    GSocketAddress* bound = g_socket_get_local_address(s, nullptr);
    guint port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
    g_socket_close(s, nullptr);
    g_object_unref(bound);
    g_object_unref(addr);
    g_object_unref(lo);
    g_object_unref(s);
    // The connect timeout keeps the test short should the attempt hang instead of being refused.
    Json rid = ok("fetch", {{"url", "http://127.0.0.1:" + std::to_string(port) + "/"},
                            {"connectTimeout", 2000}});
    auto out = h.call("http", "send", {{"rid", rid}});
    EXPECT_FALSE(out.ok);
    // Only the beginning is fixed; the rest of the text depends on the cause that the system
    // reports.
    EXPECT_EQ(out.error.rfind("error sending request: ", 0), 0u) << out.error;
}

}  // namespace

namespace {

// A listener that never accepts, its queue already full: a new connection never completes.
struct FullListener {
    GSocket* listener = nullptr;
    std::vector<GSocket*> fillers;
    guint16 port = 0;
    FullListener() {
        listener = g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP,
                                nullptr);
        GInetAddress* lo = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
        GSocketAddress* addr = g_inet_socket_address_new(lo, 0);
        g_socket_bind(listener, addr, TRUE, nullptr);
        // The smallest queue, so that a few connections are enough to fill it. On Linux, further
        // connection attempts are then left waiting and not refused.
        g_socket_set_listen_backlog(listener, 0);
        g_socket_listen(listener, nullptr);
        GSocketAddress* bound = g_socket_get_local_address(listener, nullptr);
        port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
        for (int i = 0; i < 4; ++i) {
            GSocket* s = g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM,
                                      G_SOCKET_PROTOCOL_TCP, nullptr);
            // A blocking connect would hang the constructor as soon as the queue is full.
            // Non-blocking ones return at once, and their result is ignored on purpose.
            g_socket_set_blocking(s, FALSE);
            g_socket_connect(s, bound, nullptr, nullptr);
            // The sockets are kept open until the destructor, so that they go on occupying the
            // queue.
            fillers.push_back(s);
        }
        g_object_unref(bound);
        g_object_unref(addr);
        g_object_unref(lo);
    }
    ~FullListener() {
        for (auto* s : fillers) g_object_unref(s);
        g_object_unref(listener);
    }
};

TEST(HttpPluginRedirect, RedirectsOutsideTheScopeAreNotFollowed) {
    LoopbackServer server;
    // Counts requests that reach the redirect's target, which shows whether a refusal came before
    // or after the request was sent.
    int hits = 0;
    server.route("/hello", [&](SoupServerMessage* m, const char*) {
        ++hits;
        LoopbackServer::reply(m, 200, "hello");
    });
    // Same server, other spelling of its host: outside a scope that lists 127.0.0.1 only.
    std::string port = server.url("").substr(std::string("http://127.0.0.1:").size());
    server.route("/out", [&](SoupServerMessage* m, const char*) {
        soup_server_message_set_redirect(m, 302, ("http://localhost:" + port + "/hello").c_str());
    });
    server.route("/in", [&](SoupServerMessage* m, const char*) {
        soup_server_message_set_redirect(m, 302, "/hello");
    });
    PluginHarness h(loopback_scope());

    auto rid = h.call("http", "fetch", {{"url", server.url("/out")}});
    auto out = h.call("http", "send", {{"rid", rid.value}});
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.error, "http.fetch: the redirect leads outside the allowed scope");
    // Still zero: the target was never contacted, so the scope is checked before the redirect is
    // followed.
    EXPECT_EQ(hits, 0);

    rid = h.call("http", "fetch", {{"url", server.url("/in")}});
    out = h.call("http", "send", {{"rid", rid.value}});
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_EQ(out.value["url"], server.url("/hello"));
    EXPECT_EQ(hits, 1);

    // Handed no scope, the plug-in follows no redirect at all.
    PluginHarness unscoped(velnor::plugins::PluginEnv{});
    // The first address itself is fetched without a scope; only the step to the redirect's target
    // is checked and refused, even though it stays on the same server.
    rid = unscoped.call("http", "fetch", {{"url", server.url("/in")}});
    out = unscoped.call("http", "send", {{"rid", rid.value}});
    EXPECT_EQ(out.error, "http.fetch: the redirect leads outside the allowed scope");
    EXPECT_EQ(hits, 1);
}

TEST(HttpPluginRedirect, AuthorizationStaysWithItsOrigin) {
    LoopbackServer server;
    std::vector<std::string> seen;
    server.route("/auth", [&](SoupServerMessage* m, const char*) {
        const char* a =
            soup_message_headers_get_one(soup_server_message_get_request_headers(m), "Authorization");
        // A dash marks a request without the header, so that its absence is recorded too.
        seen.push_back(a ? a : "-");
        LoopbackServer::reply(m, 200, "ok");
    });
    std::string port = server.url("").substr(std::string("http://127.0.0.1:").size());
    server.route("/elsewhere", [&](SoupServerMessage* m, const char*) {
        soup_server_message_set_redirect(m, 302, ("http://localhost:" + port + "/auth").c_str());
    });
    server.route("/here", [&](SoupServerMessage* m, const char*) {
        soup_server_message_set_redirect(m, 302, "/auth");
    });
    // A scope of two origins, as the service's host and a storage bucket are.
    velnor::plugins::PluginEnv env;
    // Both spellings are allowed here, so the redirect to localhost is followed and the test can
    // look at the header alone.
    env.http_url_allowed = [](const std::string& url) {
        return url.rfind("http://127.0.0.1:", 0) == 0 || url.rfind("http://localhost:", 0) == 0;
    };
    PluginHarness h(env);
    // The order matters, because the recorded values are compared in this order at the end.
    for (const char* path : {"/here", "/elsewhere"}) {
        auto rid = h.call("http", "fetch",
                          {{"url", server.url(path)},
                           {"headers", Json::array({Json::array({"Authorization", "Bearer t0k"})})}});
        auto out = h.call("http", "send", {{"rid", rid.value}});
        ASSERT_TRUE(out.ok) << out.error;
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"Bearer t0k", "-"}));
}

TEST(HttpPluginConnect, ConnectTimeoutEndsAConnectionThatNeverCompletes) {
    // Declared before the harness, so the stalled port stays in place until the plug-in is gone.
    FullListener full;
    PluginHarness h(velnor::plugins::PluginEnv{});
    auto rid = h.call(
        "http", "fetch",
        {{"url", "http://127.0.0.1:" + std::to_string(full.port) + "/"}, {"connectTimeout", 300}});
    ASSERT_TRUE(rid.ok) << rid.error;
    auto t0 = std::chrono::steady_clock::now();
    auto out = h.call("http", "send", {{"rid", rid.value}});
    EXPECT_FALSE(out.ok);
    // Differs from "request timed out", so the page can tell a host that cannot be reached from
    // one that is slow to answer.
    EXPECT_EQ(out.error, "connection timed out");
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));

    // Without the time-out the same connection just waits: the fixture really stalls connects.
    auto rid2 =
        h.call("http", "fetch", {{"url", "http://127.0.0.1:" + std::to_string(full.port) + "/"}});
    std::optional<Outcome> sent;
    h.registry.ops["http|send"].handler({"main", "main"}, {{"rid", rid2.value}},
                                        [&](Outcome o) { sent = std::move(o); });
    // Well past the 300 ms used above, so a connect timeout applied by mistake would have ended
    // the send by now.
    spin_for(std::chrono::milliseconds(800));
    EXPECT_FALSE(sent.has_value());
    // The pending callback writes to a local variable, so the send has to be answered before the
    // test returns.
    ASSERT_TRUE(h.call("http", "cancel", {{"rid", rid2.value}}).ok);
    ASSERT_TRUE(spin_until([&] { return sent.has_value(); }));
    EXPECT_EQ(sent->error, "request cancelled");
}

}  // namespace
