// Attendance over HTTP: the clock and day turn, punches by active members only, repeats within a
// minute, out before in, working days in the user's zone, records with daily status, statistics.
#include "test_support.hpp"

using namespace velnor::ds;
using namespace velnor::ds::testing;

namespace {

// The test clock: 1,800,000,000 s = 2027-01-15T08:00:00Z = 16:00 in Shanghai (the default zone).
class Attendance : public ::testing::Test {
  protected:
    // Order matters: users must exist before they are named in a hook, and the enterprise's id is
    // needed for the member paths. Outsider gets no membership at all, while applicant has one
    // that is still being applied for.
    void SetUp() override {
        for (const char* name : {"owner", "worker", "outsider", "applicant"}) svc.create_user({{"username", name}, {"password", "abc123"}});
        worker = svc.sign_in("worker");
        outsider = svc.sign_in("outsider");
        applicant = svc.sign_in("applicant");
        acme = hook("/__test/enterprises", {{"name", "Acme"}, {"owner", "owner"}})["id"];
        hook("/__test/enterprises/" + acme + "/members", {{"username", "worker"}});
        hook("/__test/enterprises/" + acme + "/members", {{"username", "applicant"}, {"status", "applying"}});
    }
    // Posts to a test hook without a token and unwraps the data part of the reply.
    json hook(const std::string& path, const json& body) {
        auto r = svc.post(path, body);
        EXPECT_EQ(r.status, 200u) << path << " " << r.body;
        return r.json_body["data"];
    }
    // An empty enterprise stands for acme, since C++ does not allow a non-static member as a
    // default argument.
    Reply punch(const User& who, const std::string& type, const std::string& enterprise = "") {
        return svc.post("/api/v1/attendance/check-in", {{"enterpriseId", enterprise.empty() ? acme : enterprise}, {"type", type}, {"source", "app"}},
                        who.token);
    }
    // Places a punch by the worker at a chosen UTC instant, which lets a test fill past days
    // without moving the service clock.
    Reply punch_at(const std::string& type, const std::string& at) {
        return svc.post("/__test/attendance/punch", {{"username", "worker"}, {"enterpriseId", acme}, {"type", type}, {"at", at}});
    }
    // The query is glued on after enterpriseId, so extra parameters must begin with an ampersand.
    json records(const std::string& query = "") {
        auto r = svc.get("/api/v1/attendance/check-in/my?enterpriseId=" + acme + query, worker.token);
        EXPECT_EQ(r.status, 200u) << r.body;
        return r.json_body["data"];
    }

    TestService svc;
    User worker, outsider, applicant;
    std::string acme;
};

}  // namespace

TEST_F(Attendance, ClockCarriesTheDayTurnAndTheHookOffset) {
    auto t = svc.get("/api/v1/attendance/time", worker.token).json_body["data"];
    EXPECT_EQ(t["serverNowMs"], 1'800'000'000'000LL);
    // 360 minutes after midnight is 06:00, the turn that the working-day test relies on.
    EXPECT_EQ(t["settings"]["crossDayMinutes"], 360);
    hook("/__test/attendance/clock", {{"offsetMs", 1500}, {"crossDayMinutes", 300}});
    t = svc.get("/api/v1/attendance/time", worker.token).json_body["data"];
    // The 1,500 ms offset is added to the test clock: 1,800,000,000,000 becomes 1,800,000,001,500.
    EXPECT_EQ(t["serverNowMs"], 1'800'000'001'500LL);
    EXPECT_EQ(t["settings"]["crossDayMinutes"], 300);
    EXPECT_EQ(svc.get("/api/v1/attendance/time").status, 401u);
}

TEST_F(Attendance, OnlyActiveMembersPunchOrRead) {
    struct Case {
        const User* who;
        unsigned status;
    } cases[] = {{&worker, 200}, {&outsider, 403}, {&applicant, 403}};
    // Punching, statistics and records must agree on who is let in; an applicant is treated like
    // someone with no membership.
    for (const auto& c : cases) {
        EXPECT_EQ(punch(*c.who, "in").status, c.status) << c.who->name;
        EXPECT_EQ(svc.get("/api/v1/attendance/check-in/my/stats?enterpriseId=" + acme, c.who->token).status, c.status) << c.who->name;
        EXPECT_EQ(svc.get("/api/v1/attendance/check-in/my?enterpriseId=" + acme, c.who->token).status, c.status) << c.who->name;
    }
    // An enterprise id that the fixture did not create gives 403, not 404, even to a worker active
    // elsewhere.
    EXPECT_EQ(punch(worker, "in", "ffffffffffffffffffffffff").status, 403u);
    EXPECT_EQ(punch(worker, "lunch").status, 400u);
}

TEST_F(Attendance, RepeatsWithinAMinuteAnswerTheFirstAndOutNeedsAnIn) {
    auto refused = punch(worker, "out");
    EXPECT_EQ(refused.status, 400u);
    auto first = punch(worker, "in");
    ASSERT_EQ(first.status, 200u) << first.body;
    EXPECT_TRUE(first.json_body["data"]["isNew"].get<bool>());
    EXPECT_EQ(first.json_body["data"]["dateKey"], "2027-01-15");
    // At 59 seconds the repeat is answered with the first punch's time and isNew false, so nothing
    // is stored.
    svc.advance(59);
    auto again = punch(worker, "in");
    EXPECT_FALSE(again.json_body["data"]["isNew"].get<bool>());
    EXPECT_EQ(again.json_body["data"]["checkedAt"], first.json_body["data"]["checkedAt"]);
    // This makes 60 seconds since the first punch, which is enough for a new one. The unstored
    // repeat did not restart the minute.
    svc.advance(1);
    EXPECT_TRUE(punch(worker, "in").json_body["data"]["isNew"].get<bool>());
    // Comes in the same second as the last in, yet is new: the repeat rule compares punches of one
    // type.
    EXPECT_TRUE(punch(worker, "out").json_body["data"]["isNew"].get<bool>());
    // Two ins and one out; the refused out and the repeat left no record.
    EXPECT_EQ(records()["records"].size(), 3u);
}

TEST_F(Attendance, WorkingDayFollowsTheUsersZoneAndTheDayTurn) {
    // 03:00 in Shanghai belongs to the day before (turn at 06:00); 06:00 starts the new day.
    EXPECT_EQ(punch_at("in", "2027-01-13T19:00:00Z").json_body["data"]["dateKey"], "2027-01-13");
    EXPECT_EQ(punch_at("in", "2027-01-13T22:00:00Z").json_body["data"]["dateKey"], "2027-01-14");
    // The same instant in New York is the evening before.
    ASSERT_EQ(svc.put("/api/v1/users/me/settings", {{"timezone", "America/New_York"}}, worker.token).status, 200u);
    // 22:00 UTC is 17:00 on the 12th in New York. Shanghai would already be at 06:00 on the 13th,
    // so the key shows that the new setting is used.
    EXPECT_EQ(punch_at("in", "2027-01-12T22:00:00Z").json_body["data"]["dateKey"], "2027-01-12");
    // A zone name that is not a zone falls back to Shanghai.
    ASSERT_EQ(svc.put("/api/v1/users/me/settings", {{"timezone", "../../etc/passwd"}}, worker.token).status, 200u);
    // 22:00 UTC on the 11th is 06:00 on the 12th in Shanghai. Keeping New York, or using UTC,
    // would have given the 11th.
    EXPECT_EQ(punch_at("in", "2027-01-11T22:00:00Z").json_body["data"]["dateKey"], "2027-01-12");
}

TEST_F(Attendance, RecordsSummariseDaysAndStatsCountStreaks) {
    // Shanghai days: the 12th and 13th complete, the 14th forgotten, today (15th) still open.
    punch_at("in", "2027-01-12T01:00:00Z");
    punch_at("out", "2027-01-12T09:05:00Z");
    // Two pairs on one day: 60 minutes and then 30. The hour between them is not work, so the day
    // comes to 90.
    punch_at("in", "2027-01-13T01:00:00Z");
    punch_at("out", "2027-01-13T02:00:00Z");
    punch_at("in", "2027-01-13T03:00:00Z");
    punch_at("out", "2027-01-13T03:30:00Z");
    punch_at("in", "2027-01-14T01:00:00Z");
    punch_at("in", "2027-01-15T01:00:00Z");

    json month = records("&start=2027-01-01T00:00:00Z&end=2027-02-01T00:00:00Z");
    // 2 + 4 + 1 + 1 punches over the four days.
    EXPECT_EQ(month["records"].size(), 8u);
    std::map<std::string, std::pair<int64_t, std::string>> days;
    // Keyed by day so that the checks don't depend on the order of the reply. A day missing from
    // it would read as an empty status and fail.
    for (const auto& d : month["daily"]) days[d["dateKey"]] = {d["workMinutes"].get<int64_t>(), d["status"].get<std::string>()};
    EXPECT_EQ(days["2027-01-12"], std::make_pair(int64_t{485}, std::string("normal")));
    EXPECT_EQ(days["2027-01-13"], std::make_pair(int64_t{90}, std::string("normal")));
    EXPECT_EQ(days["2027-01-14"], std::make_pair(int64_t{0}, std::string("forgot_checkout")));
    EXPECT_EQ(days["2027-01-15"], std::make_pair(int64_t{0}, std::string("pending_checkout")));
    // Called directly because records() expects a 200.
    EXPECT_EQ(svc.get("/api/v1/attendance/check-in/my?enterpriseId=" + acme + "&start=x&end=y", worker.token).status, 400u);

    auto stats = svc.get("/api/v1/attendance/check-in/my/stats?enterpriseId=" + acme, worker.token).json_body["data"];
    // Forgotten and still open days count as attended, and they keep the streak unbroken.
    EXPECT_EQ(stats["totalDays"], 4);
    EXPECT_EQ(stats["currentStreak"], 4);
    EXPECT_EQ(stats["maxStreak"], 4);
    // 485 + 90, with nothing added for the two days that lack an out.
    EXPECT_EQ(stats["totalWorkMinutes"], 575);
    // Only the 14th; today's open day is pending, not forgotten.
    EXPECT_EQ(stats["forgotCheckoutDays"], 1);
    EXPECT_EQ(stats["today"]["status"], "pending_checkout");
}
