// Calendar events over HTTP: each owner's own (another's reads as absent), range pages, the
// frames pushed to the owner's sockets, and reminders given as inbox items at their time.
#include "ids.hpp"
#include "test_support.hpp"

using namespace velnor::ds;
using namespace velnor::ds::testing;

namespace {

// The test clock starts at 1,800,000,000 s = 2027-01-15T08:00:00Z.
constexpr const char* kDay = "2027-01-15";

// GoogleTest builds a new fixture for each test, so every test starts with its own service and an
// empty calendar. The helpers take the User to speak as and send that user's token, which is how
// ownership gets tested.
class Calendar : public ::testing::Test {
  protected:
    // The users must exist before sign_in; the tokens it gives are what tells one owner from
    // another in later requests.
    void SetUp() override {
        for (const char* name : {"alice", "bob"}) svc.create_user({{"username", name}, {"password", "abc123"}});
        alice = svc.sign_in("alice");
        bob = svc.sign_in("bob");
    }
    // Times go in as plain text, unchecked, so a test can pass bad ones. The reminder fields are
    // left out, and tests that need them add them to the result.
    json event(const std::string& title, const std::string& start, const std::string& end) {
        return {{"title", title}, {"startAt", start}, {"endAt", end}, {"description", ""}, {"conversationId", nullptr},
                {"attachments", json::array()}, {"attendees", json::array()}};
    }
    // A helper that returns a value cannot use ASSERT, so a refused create is recorded by EXPECT
    // and the code goes on. A data object without an id gives an empty string.
    std::string create(const User& who, json body) {
        auto r = svc.post("/api/v1/calendar/events", body, who.token);
        EXPECT_EQ(r.status, 200u) << r.body;
        return r.json_body["data"].value("id", std::string());
    }
    Reply del(const std::string& id, const User& who) {
        return svc.call("DELETE", "/api/v1/calendar/events/" + id, nullptr, {{"Authorization", "Bearer " + who.token}});
    }
    // The query is joined on as it stands, so it must already be in URL form. It expects 200; a
    // range that should be refused has to be asked for with svc.get.
    json range(const User& who, const std::string& query) {
        auto r = svc.get("/api/v1/calendar/events?" + query, who.token);
        EXPECT_EQ(r.status, 200u) << r.body;
        return r.json_body["data"];
    }

    TestService svc;
    User alice, bob;
};

}  // namespace

TEST_F(Calendar, CreatesNormalisedEventsAndRefusesBadOnes) {
    // 17:00 at +08:00 is 09:00Z, half an hour before the end at 09:30Z. Compared as text or by
    // local hour the start would seem later than the end, so this passes only if both are brought
    // to UTC first.
    json body = event("  Standup  ", "2027-01-15T17:00:00+08:00", "2027-01-15T09:30:00.000Z");
    body["reminderEnabled"] = true;
    body["reminderOffsetMinutes"] = 15;
    auto r = svc.post("/api/v1/calendar/events", body, alice.token);
    ASSERT_EQ(r.status, 200u) << r.body;
    json e = r.json_body["data"];
    EXPECT_TRUE(is_id(e["id"].get<std::string>()));
    EXPECT_EQ(e["title"], "Standup");
    EXPECT_EQ(e["startAt"], "2027-01-15T09:00:00.000Z");
    EXPECT_TRUE(e["conversationId"].is_null());
    EXPECT_FALSE(e["updatedAt"].get<std::string>().empty());

    // Each row breaks one rule or sits on its edge. Titles of 200 and 201 fix the limit, and "中"
    // plus 199 letters is 200 characters but 202 bytes in UTF-8, so characters are counted. A time
    // without an offset is refused even though its end is later, and attendees must be a list.
    struct Case {
        json body;
        unsigned status;
    } cases[] = {
        {event("   ", "2027-01-15T09:00:00Z", "2027-01-15T10:00:00Z"), 400},
        {event(std::string(201, 'x'), "2027-01-15T09:00:00Z", "2027-01-15T10:00:00Z"), 400},
        {event(std::string(200, 'x'), "2027-01-15T09:00:00Z", "2027-01-15T10:00:00Z"), 200},
        {event("中" + std::string(199, 'x'), "2027-01-15T09:00:00Z", "2027-01-15T10:00:00Z"), 200},
        {event("t", "tomorrow", "2027-01-15T10:00:00Z"), 400},
        {event("t", "2027-01-15T10:00:00Z", "2027-01-15T09:00:00Z"), 400},
        {event("t", "2027-01-15T10:00:00", "2027-01-15T11:00:00Z"), 400},
        {json{{"title", "t"}, {"startAt", "2027-01-15T09:00:00Z"}, {"endAt", "2027-01-15T10:00:00Z"}, {"attendees", "x"}}, 400},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(svc.post("/api/v1/calendar/events", c.body, alice.token).status, c.status) << c.body.dump();
    }
    // This body was accepted above, so only the missing token can explain the 401.
    EXPECT_EQ(svc.post("/api/v1/calendar/events", body, "").status, 401u);
}

TEST_F(Calendar, OnlyTheOwnerReadsChangesOrDeletes) {
    std::string id = create(alice, event("Mine", "2027-01-15T09:00:00Z", "2027-01-15T10:00:00Z"));
    // The status is the same one an unknown id gets at the end of this test, so the reply does not
    // tell bob that the event exists.
    EXPECT_EQ(svc.get("/api/v1/calendar/events/" + id, bob.token).status, 404u);
    EXPECT_EQ(svc.put("/api/v1/calendar/events/" + id, {{"title", "Stolen"}}, bob.token).status, 404u);
    EXPECT_EQ(del(id, bob).status, 404u);
    EXPECT_EQ(range(bob, "start=2027-01-01T00:00:00Z&end=2027-02-01T00:00:00Z")["events"].size(), 0u);

    // Read after bob's tries: the old title shows that his refused PUT and DELETE changed nothing.
    // It is also the baseline for the comparisons after alice's PUT.
    auto before = svc.get("/api/v1/calendar/events/" + id, alice.token).json_body["data"];
    EXPECT_EQ(before["title"], "Mine");
    auto put = svc.put("/api/v1/calendar/events/" + id, {{"title", "Renamed"}}, alice.token);
    ASSERT_EQ(put.status, 200u) << put.body;
    // A PUT changes the fields it carries and keeps the rest; its time is never older.
    EXPECT_EQ(put.json_body["data"]["title"], "Renamed");
    EXPECT_EQ(put.json_body["data"]["startAt"], before["startAt"]);
    // Comparing as text works because the times share one fixed-width UTC form. The new time must
    // be strictly later, though the test does not advance the clock between the create and the
    // PUT.
    EXPECT_GT(put.json_body["data"]["updatedAt"].get<std::string>(), before["updatedAt"].get<std::string>());
    // Only the end is sent, and 08:00 is wrong only against the stored start of 09:00. The order
    // check therefore has to look at the merged event, not at the request alone.
    EXPECT_EQ(svc.put("/api/v1/calendar/events/" + id, {{"endAt", "2027-01-15T08:00:00Z"}}, alice.token).status, 400u);

    EXPECT_EQ(del(id, alice).status, 200u);
    EXPECT_EQ(del(id, alice).status, 404u);
    EXPECT_EQ(svc.get("/api/v1/calendar/events/not-an-id", alice.token).status, 404u);
}

TEST_F(Calendar, RangesOverlapAndPage) {
    create(alice, event("Before", "2027-01-14T09:00:00Z", "2027-01-14T10:00:00Z"));
    // Starts before the asked day and ends at 02:00 inside it, so it is found by overlap and not
    // by its start.
    create(alice, event("Overnight", "2027-01-14T22:00:00Z", "2027-01-15T02:00:00Z"));
    for (int h = 10; h < 15; ++h) {
        create(alice, event("Day " + std::to_string(h), std::string(kDay) + "T" + std::to_string(h) + ":00:00Z",
                            std::string(kDay) + "T" + std::to_string(h) + ":30:00Z"));
    }
    // An event of no length is allowed: start and end may be equal, and it still counts as inside
    // the day.
    create(alice, event("Point", "2027-01-15T20:00:00Z", "2027-01-15T20:00:00Z"));
    // Starts at the very moment the range ends, and is left out: the end of a range is exclusive.
    create(alice, event("After", "2027-01-16T00:00:00Z", "2027-01-16T01:00:00Z"));

    std::string day = "start=2027-01-15T00:00:00Z&end=2027-01-16T00:00:00Z";
    json all = range(alice, day + "&limit=500");
    // Overnight, the five from 10:00 to 14:00, and Point make 7 of the 9 created.
    ASSERT_EQ(all["events"].size(), 7u);
    EXPECT_EQ(all["events"][0]["title"], "Overnight");
    EXPECT_EQ(all["events"][6]["title"], "Point");

    // Pages count from 1. Seven events at three a page give 3, 3 and 1, so page 3 holds one event
    // and nothing follows it.
    json first = range(alice, day + "&page=1&limit=3");
    json third = range(alice, day + "&page=3&limit=3");
    EXPECT_EQ(first["events"].size(), 3u);
    EXPECT_TRUE(first["hasMore"].get<bool>());
    EXPECT_EQ(third["events"].size(), 1u);
    EXPECT_FALSE(third["hasMore"].get<bool>());
    EXPECT_EQ(svc.get("/api/v1/calendar/events?start=x&end=y", alice.token).status, 400u);
}

TEST_F(Calendar, ChangesArePushedToTheOwnersSocketsOnly) {
    // Both sockets open before the first change, so each is there to receive whatever is pushed.
    auto mine = svc.socket(alice.token);
    auto other = svc.socket(bob.token);
    std::string id = create(alice, event("Pushed", "2027-01-15T09:00:00Z", "2027-01-15T10:00:00Z"));
    auto created = mine->next_of("calendar.event.created");
    ASSERT_TRUE(created);
    EXPECT_EQ((*created)["data"]["event"]["id"], id);
    ASSERT_EQ(svc.put("/api/v1/calendar/events/" + id, {{"title", "Moved"}}, alice.token).status, 200u);
    auto updated = mine->next_of("calendar.event.updated");
    ASSERT_TRUE(updated);
    EXPECT_EQ((*updated)["data"]["event"]["title"], "Moved");
    ASSERT_EQ(del(id, alice).status, 200u);
    auto deleted = mine->next_of("calendar.event.deleted");
    ASSERT_TRUE(deleted);
    EXPECT_EQ((*deleted)["data"]["eventId"], id);
    // Asked last, when alice's three frames have already come, so a frame wrongly sent to bob has
    // had time to arrive. The wait is short because a pass has to sit it out.
    EXPECT_FALSE(other->next_of("calendar.event.created", std::chrono::milliseconds(200)));
}

TEST_F(Calendar, RemindersBecomeInboxItemsAtStartMinusTheOffset) {
    auto reminded = [&](const std::string& title, const std::string& start, const std::string& end, bool on) {
        json b = event(title, start, end);
        b["reminderEnabled"] = on;
        b["reminderOffsetMinutes"] = 15;
        return create(alice, b);
    };
    // Now is 08:00Z.
    std::string soon = reminded("Soon", "2027-01-15T08:20:00Z", "2027-01-15T09:00:00Z", true);
    // With the offset of 15 its reminder would fall at 07:55, already past, so only the
    // switched-off flag keeps it silent.
    reminded("Quiet", "2027-01-15T08:10:00Z", "2027-01-15T09:00:00Z", false);
    // Its reminder time, 05:45, is past as well; what holds it back is that the event ended at
    // 07:00.
    reminded("Over", "2027-01-15T06:00:00Z", "2027-01-15T07:00:00Z", true);
    auto run = [&] { return svc.post("/__test/calendar/reminders/run", json::object()).json_body["data"]["sent"].get<int>(); };
    auto ws = svc.socket(alice.token);

    EXPECT_EQ(run(), 0);  // 08:05 is the reminder's time; an event already over gives none
    // 08:20 less 15 minutes is 08:05, so this lands on the due time itself, and a reminder due
    // exactly now is sent.
    svc.advance(5 * 60);
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(run(), 0);  // given once
    auto frame = ws->next_of("inbox_notification_created");
    ASSERT_TRUE(frame);
    EXPECT_EQ((*frame)["data"]["notification"]["type"], "calendar.reminder");
    // The run gives only a count; the event id proves that the one sent was Soon.
    EXPECT_EQ((*frame)["data"]["notification"]["payload"]["metadata"]["eventId"], soon);
    auto badges = svc.get("/api/v1/badges/summary", alice.token);
    ASSERT_EQ(badges.status, 200u) << badges.body;
    EXPECT_EQ(badges.json_body["data"]["calendar"]["unreadReminders"], 1);

    // Moving the event gives its reminder again at the new time.
    ASSERT_EQ(svc.put("/api/v1/calendar/events/" + soon,
                      {{"startAt", "2027-01-15T10:00:00Z"}, {"endAt", "2027-01-15T11:00:00Z"}}, alice.token)
                  .status,
              200u);
    // The new start of 10:00 puts the reminder at 09:45, and it is still 08:05. The 100 minutes
    // below reach 09:45 exactly.
    EXPECT_EQ(run(), 0);
    svc.advance(100 * 60);
    EXPECT_EQ(run(), 1);
}
