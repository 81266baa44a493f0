// Test hooks exist only when asked for and only for loopback callers; CORS admits the client's
// own origins and headers.
#include "test_support.hpp"

using namespace velnor::ds;
using namespace velnor::ds::testing;

// Tries the two conditions separately: first a service started without the hooks, then one that
// has them but is asked from elsewhere.
TEST(TestHooks, AbsentWithoutTheFlagAndForRemoteCallers) {
    {
        TestService svc(false);
        EXPECT_EQ(svc.get("/__test/requests").status, 404u);
        EXPECT_EQ(svc.post("/__test/users", {{"username", "x"}, {"password", "y"}}).status, 404u);
    }
    // The second part calls the App directly, without a socket, because a request over a local
    // connection could not pose as a remote one.
    auto dir = make_temp_dir();
    {
        Options o;
        o.data_dir = dir / "data";
        o.test_hooks = true;
        App app(o);
        Request req;
        req.method = "GET";
        req.path = "/__test/requests";
        req.loopback = false;
        // The same 404 as when the hooks are off; only the loopback flag differs from the request
        // that succeeds next.
        EXPECT_EQ(app.handle(req).status, 404u);
        req.loopback = true;
        EXPECT_EQ(app.handle(req).status, 200u);
    }
    // The block above has ended, so the App is destroyed before its data directory is deleted.
    std::filesystem::remove_all(dir);
}

TEST(TestHooks, ForcedStatusCountsAndCodes) {
    TestService svc;
    // The rule names only the end of the path and still applies to /api/v1/config. With times at
    // 2, the first two calls get 503 and the third is answered normally.
    svc.post("/__test/force-status",
             {{"path", "/config"}, {"status", 503}, {"times", 2}, {"method", "GET"}});
    auto a = svc.get("/api/v1/config?keys=x");
    EXPECT_EQ(a.status, 503u);
    EXPECT_EQ(a.json_body["message"], "服务暂时不可用，请稍后重试");
    EXPECT_EQ(svc.get("/api/v1/config").status, 503u);
    EXPECT_EQ(svc.get("/api/v1/config").status, 200u);

    svc.post("/__test/force-status", {{"path", "/api/v1/users/me"},
                                      {"status", 403},
                                      {"message", "无权限访问该企业"},
                                      {"errorCode", "X"}});
    auto forced = svc.get("/api/v1/users/me");
    EXPECT_EQ(forced.status, 403u);
    EXPECT_EQ(forced.json_body["meta"]["errorCode"], "X");
    // This newer rule answers although the 403 rule was not removed, and its body replaces the
    // whole reply, without the usual wrapping.
    svc.post("/__test/force-status",
             {{"path", "/users/me"}, {"status", 200}, {"body", {{"code", 0}, {"raw", true}}}});
    EXPECT_EQ(svc.get("/api/v1/users/me").json_body, (json{{"code", 0}, {"raw", true}}));
    svc.call("DELETE", "/__test/force-status");
    // With the rules gone the real route answers, and it refuses a call without a token.
    EXPECT_EQ(svc.get("/api/v1/users/me").status, 401u);

    auto count = svc.get("/__test/requests?path=/config&method=GET");
    // Forced replies are counted like real ones: two 503s and one 200. For users/me it is the 403,
    // the raw body and the 401.
    EXPECT_EQ(count.json_body["data"]["count"], 3);
    EXPECT_EQ(svc.get("/__test/requests?path=/api/v1/users/me").json_body["data"]["count"], 3);
    svc.call("DELETE", "/__test/requests");
    EXPECT_EQ(svc.get("/__test/requests?path=/config").json_body["data"]["count"], 0);
}

TEST(TestHooks, DroppedReplyClosesTheConnection) {
    TestService svc;
    svc.post("/__test/force-status", {{"path", "/config"}, {"drop", true}, {"times", 1}});
    // The client gets no status at all, only a broken connection, which surfaces as an exception.
    // The rule is used up by that one call.
    EXPECT_THROW(svc.get("/api/v1/config"), boost::system::system_error);
    EXPECT_EQ(svc.get("/api/v1/config").status, 200u);
}

TEST(Cors, AdmitsTheShellAndLoopbackOriginsOnly) {
    TestService svc;
    struct Case {
        std::string origin;
        bool allowed;
    };
    // The address followed by .example.com begins exactly like an allowed origin, so it would pass
    // if only the start were compared.
    const Case cases[] = {
        {"velnor://localhost", true},
        {"hotbundle://localhost", true},
        {"http://velnor.localhost", true},
        {"http://127.0.0.1:5210", true},
        {"http://localhost:" + std::to_string(svc.port()), true},
        {"https://example.com", false},
        {"http://127.0.0.1.example.com", false},
        {"null", false},
        {"file://", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.origin);
        // The preflight asks for one header too many, x-other, which must be missing from the list
        // sent back to an allowed origin.
        auto pre =
            svc.call("OPTIONS", "/api/v1/auth/login", nullptr,
                     {{"Origin", c.origin},
                      {"Access-Control-Request-Method", "POST"},
                      {"Access-Control-Request-Headers",
                       "authorization, content-type, x-locale, x-account-install-id, x-device-id, "
                       "x-device-os-version, x-skip-browsing-history, x-other"}});
        // An origin that is not admitted gets 204 too; the refusal consists of the missing header,
        // on which the browser acts.
        EXPECT_EQ(pre.status, 204u);
        if (c.allowed) {
            EXPECT_EQ(pre.headers["access-control-allow-origin"], c.origin);
            EXPECT_EQ(pre.headers["access-control-allow-headers"],
                      "authorization, content-type, x-locale, x-account-install-id, x-device-id, "
                      "x-device-os-version, x-skip-browsing-history");
        } else {
            EXPECT_EQ(pre.headers.count("access-control-allow-origin"), 0u);
        }
        auto get = svc.call("GET", "/api/v1/config?keys=x", nullptr, {{"Origin", c.origin}});
        EXPECT_EQ(get.headers.count("access-control-allow-origin"), c.allowed ? 1u : 0u);
    }
}
