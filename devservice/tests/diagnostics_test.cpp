// The diagnostics panel's routes: the API root answers for the network test, and debug reports
// are taken without sign-in, checked for shape and size, stored with their arrival time and never
// logged.
#include "test_support.hpp"

using namespace velnor::ds;
using namespace velnor::ds::testing;

TEST(ApiRoot, AnswersWithTheServiceAndItsTime) {
    TestService svc;
    for (const char* target : {"/api/v1/", "/api/v1"}) {
        SCOPED_TRACE(target);
        auto r = svc.get(target);
        ASSERT_EQ(r.status, 200u) << r.body;
        EXPECT_EQ(r.json_body["success"], true);
        EXPECT_EQ(r.json_body["data"]["service"], "velnor-devservice");
        // now() counts seconds and the reply gives milliseconds, so a clock at 1700000000 must
        // come back as 1700000000000. The exact comparison works because the service reads the
        // same clock as the test.
        EXPECT_EQ(r.json_body["data"]["time"], svc.now() * 1000);
    }
}

TEST(DebugReport, StoredWithoutSignInWithItsArrivalTime) {
    TestService svc;
    EXPECT_EQ(svc.get("/__test/debug-report").status, 404u);
    json report = {{"env", {{"appVersion", "v1.1.6"}, {"client", "网页版"}}},
                   {"logs", json::array({{{"t", 1}, {"lvl", "log"}, {"msg", "hello"}}})},
                   {"userId", nullptr}};
    auto r = svc.post("/api/v1/debug-report", report);
    ASSERT_EQ(r.status, 200u) << r.body;
    EXPECT_EQ(r.json_body["data"]["receivedAt"], svc.now() * 1000);

    // Thirty seconds between the reports make their arrival times differ; without the step the
    // last check would also pass on the first report's time.
    svc.advance(30);
    ASSERT_EQ(svc.post("/api/v1/debug-report", {{"second", true}}).status, 200u);
    auto last = svc.get("/__test/debug-report");
    ASSERT_EQ(last.status, 200u) << last.body;
    EXPECT_EQ(last.json_body["data"]["report"], (json{{"second", true}}));
    EXPECT_EQ(last.json_body["data"]["receivedAt"], svc.now() * 1000);
}

TEST(DebugReport, RefusesWhatIsNotAnObjectAndWhatIsTooLarge) {
    TestService svc;
    // svc.post takes a json value, so text that does not parse is sent through http_call instead.
    auto raw = [&](const std::string& body) {
        return http_call(svc.port(), "POST", "/api/v1/debug-report", body);
    };
    // "[1,2]", "\"text\"", 42 and null are valid JSON but not objects; the empty body and the
    // cut-off object do not parse. Both kinds get the same error code.
    for (const char* body : {"", "[1,2]", "\"text\"", "42", "null", "{\"open\":"}) {
        SCOPED_TRACE(body);
        auto r = raw(body);
        EXPECT_EQ(r.status, 400u) << r.body;
        EXPECT_EQ(r.json_body["meta"]["errorCode"], "INVALID_BODY");
    }
    // 512 KiB exactly is taken; one byte more is not.
    const size_t limit = 512 * 1024;
    std::string prefix = "{\"pad\":\"";
    // The prefix has 8 characters and the closing quote and brace 2, so 524288 - 8 - 2 = 524278
    // x's fill the limit exactly. The body below has one more.
    std::string fits = prefix + std::string(limit - prefix.size() - 2, 'x') + "\"}";
    ASSERT_EQ(fits.size(), limit);
    EXPECT_EQ(raw(fits).status, 200u);
    std::string over = prefix + std::string(limit - prefix.size() - 1, 'x') + "\"}";
    auto r = raw(over);
    EXPECT_EQ(r.status, 413u) << r.body;
    EXPECT_EQ(r.json_body["meta"]["errorCode"], "PAYLOAD_TOO_LARGE");
    // The refused ones left nothing behind: the newest report is the one that fit.
    EXPECT_EQ(svc.get("/__test/debug-report")
                  .json_body["data"]["report"]["pad"]
                  .get<std::string>()
                  .size(),
              limit - prefix.size() - 2);
}

TEST(DebugReport, TheBodyNeverReachesTheLog) {
    TestService svc;
    ::testing::internal::CaptureStderr();
    auto r =
        svc.post("/api/v1/debug-report", {{"logs", json::array({"marker-5f1e2d in the body"})}});
    svc.post("/api/v1/debug-report", {{"bad", "marker-5f1e2d"}}, {},
             {{"Content-Type", "application/json"}});
    // An array is refused with a 400, so the marker is also tried on the error path.
    http_call(svc.port(), "POST", "/api/v1/debug-report", "[\"marker-5f1e2d\"]");
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(r.status, 200u);
    // Finding the route in the captured text shows that requests were logged at all; without it
    // the missing marker would prove nothing.
    EXPECT_NE(log.find("/api/v1/debug-report"), std::string::npos) << log;
    EXPECT_EQ(log.find("marker-5f1e2d"), std::string::npos) << log;
}

TEST(DebugReport, KeepsOnlyTheNewestReports) {
    TestService svc;
    // Reports 0 to kMaxKept + 2 are sent. The three oldest, 0, 1 and 2, have to go, so the
    // smallest n left in the table is 3.
    const int64_t total = DebugReportStore::kMaxKept + 3;
    for (int64_t i = 0; i < total; ++i) {
        ASSERT_EQ(svc.post("/api/v1/debug-report", {{"n", i}}).status, 200u);
    }
    EXPECT_EQ(svc.get("/__test/debug-report").json_body["data"]["report"]["n"], total - 1);
    auto file = svc.dir() / "data" / "devservice.sqlite3";
    // The hook shows just the newest report, so the count is read straight from the database file
    // while the service is still running.
    Db db(file);
    auto st = db.prepare("SELECT COUNT(*), MIN(json_extract(body, '$.n')) FROM debug_reports");
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.integer(0), DebugReportStore::kMaxKept);
    EXPECT_EQ(st.integer(1), 3);
}
