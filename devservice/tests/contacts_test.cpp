// Contacts: friend requests listed per direction and paged, answered only by the user they were
// sent to and only once, friends after an accepted request, the caller's own block list without
// anyone's e-mail, and the badge summary counting received pending requests.
#include "test_support.hpp"

using namespace velnor::ds;
using namespace velnor::ds::testing;

namespace {

// Friend requests, blocks and enterprises are set up through test routes by username, while what
// users see and answer goes through the public API with their tokens.
class Contacts : public ::testing::Test {
  protected:
    void SetUp() override {
        // Every user has an e-mail address, so the later checks that a reply holds none cannot
        // pass merely because there was none to show.
        for (const char* name : {"alice", "bob", "carol"})
            svc.create_user({{"username", name}, {"password", "abc123"}, {"email", std::string(name) + "@example.test"}});
        alice = sign_in("alice");
        bob = sign_in("bob");
        carol = sign_in("carol");
    }
    User sign_in(const std::string& name) { return svc.sign_in(name); }
    // The sender and receiver are usernames, and no token is used. Fields in extra are written
    // last and so win over the defaults; a test can make a request that is already rejected.
    json request(const std::string& from, const std::string& to, json extra = json::object()) {
        json body = {{"from", from}, {"to", to}, {"message", "hi " + to}};
        for (auto& [k, v] : extra.items()) body[k] = v;
        auto r = svc.post("/__test/friend-requests", body);
        EXPECT_EQ(r.status, 200u) << r.body;
        return r.json_body["data"];
    }
    // The query is given with its question mark, or left empty to ask for everything.
    json requests(const User& u, const std::string& query) {
        auto r = svc.get("/api/v1/users/contacts/friend-requests" + query, u.token);
        EXPECT_EQ(r.status, 200u) << r.body;
        return r.json_body["data"];
    }
    // Reads the count as the user's own badge shows it. If the field is missing, the conversion to
    // a number throws and the test fails.
    int64_t pending_badge(const User& u) {
        return svc.get("/api/v1/badges/summary", u.token).json_body["data"]["contacts"]["pendingFriendRequests"];
    }

    TestService svc;
    User alice, bob, carol;
};

// Keeps the order of the items, so comparing the result with a list checks the sorting along with
// the contents.
std::vector<std::string> field_of(const json& items, const char* key) {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(i[key]);
    return out;
}

}  // namespace

TEST_F(Contacts, ListsRequestsByDirectionWithThePeerAndPages) {
    json from_bob = request("bob", "alice");
    // Moves the clock so that the requests have different times; without it, newest first would
    // have no defined order.
    svc.advance(2);
    json from_carol = request("carol", "alice");
    svc.advance(2);
    json to_bob = request("alice", "bob", {{"status", "rejected"}});

    json received = requests(alice, "?type=received");
    // Carol's request came two seconds after bob's, so it stands first.
    EXPECT_EQ(field_of(received["items"], "id"), (std::vector<std::string>{from_carol["id"], from_bob["id"]}));
    const json& first = received["items"][0];
    // The user fields describe the other party: the sender in a received request, and the
    // addressee in a sent one.
    EXPECT_EQ(first["userId"], carol.id);
    EXPECT_EQ(first["username"], "carol");
    EXPECT_EQ(first["friendshipId"], from_carol["id"]);
    EXPECT_EQ(first["requestMessage"], "hi alice");
    EXPECT_EQ(first["status"], "pending");
    EXPECT_EQ(first["direction"], "received");
    EXPECT_FALSE(first.contains("email"));

    json sent = requests(alice, "?type=sent");
    ASSERT_EQ(sent["items"].size(), 1u);
    EXPECT_EQ(sent["items"][0]["userId"], bob.id);
    EXPECT_EQ(sent["items"][0]["direction"], "sent");
    // An answered request stays in the sender's list with its outcome.
    EXPECT_EQ(sent["items"][0]["status"], "rejected");
    EXPECT_EQ(to_bob["id"], sent["items"][0]["id"]);

    // Without a type both directions are listed: two received and one sent make 3. At two a page
    // that is 3 / 2 rounded up, 2 pages, with one item on the second.
    json all_p1 = requests(alice, "?page=1&limit=2");
    json all_p2 = requests(alice, "?page=2&limit=2");
    EXPECT_EQ(all_p1["items"].size(), 2u);
    EXPECT_EQ(all_p2["items"].size(), 1u);
    EXPECT_EQ(all_p1["pagination"]["pages"], 2);
    EXPECT_EQ(all_p1["pagination"]["total"], 3);

    EXPECT_EQ(svc.get("/api/v1/users/contacts/friend-requests?type=other", alice.token).status, 400u);
    EXPECT_EQ(svc.get("/api/v1/users/contacts/friend-requests", "").status, 401u);
}

TEST_F(Contacts, OnlyTheAddresseeAnswersAPendingRequestOnceAndAcceptingMakesFriends) {
    std::string id = request("bob", "alice")["id"];
    std::string path = "/api/v1/users/contacts/friends/" + id;
    // The sender and a stranger cannot answer it; the request is unchanged.
    EXPECT_EQ(svc.put(path, {{"action", "accept"}}, bob.token).status, 404u);
    // Neither the sender nor a stranger gets a 403: both are told 404, the same as for an id that
    // does not exist.
    EXPECT_EQ(svc.put(path, {{"action", "accept"}}, carol.token).status, 404u);
    EXPECT_EQ(svc.put(path, {{"action", "maybe"}}, alice.token).status, 400u);
    EXPECT_EQ(svc.put("/api/v1/users/contacts/friends/nope", {{"action", "accept"}}, alice.token).status, 404u);
    // Still 1 after four refused answers, so none of them settled the request.
    EXPECT_EQ(pending_badge(alice), 1);

    auto r = svc.put(path, {{"action", "accept"}}, alice.token);
    ASSERT_EQ(r.status, 200u) << r.body;
    EXPECT_EQ(r.json_body["data"]["status"], "accepted");
    // Now 400 and not 404: alice may see the request, but it is no longer pending, and a later
    // reject cannot undo the friendship.
    EXPECT_EQ(svc.put(path, {{"action", "reject"}}, alice.token).status, 400u);
    EXPECT_EQ(pending_badge(alice), 0);

    // One accepted request makes friends on both sides, so each of the two must list the other.
    for (const User* u : {&alice, &bob}) {
        json c = svc.get("/api/v1/users/contacts", u->token).json_body["data"];
        ASSERT_EQ(c["friends"].size(), 1u);
        EXPECT_EQ(c["friends"][0]["userId"], u == &alice ? bob.id : alice.id);
        EXPECT_FALSE(c["friends"][0].contains("email"));
        EXPECT_TRUE(c["colleagues"].empty());
    }
    EXPECT_TRUE(svc.get("/api/v1/users/contacts", carol.token).json_body["data"]["friends"].empty());
}

TEST_F(Contacts, BlockListIsTheCallersOwnAndBlockedRequestersDoNotCountOnTheBadge) {
    request("bob", "alice");
    request("carol", "alice");
    EXPECT_EQ(pending_badge(alice), 2);
    ASSERT_EQ(svc.post("/__test/blocks", {{"username", "alice"}, {"blocked", "carol"}}).status, 200u);
    // Two requests are waiting, but carol's stops counting as soon as she is blocked, leaving
    // bob's.
    EXPECT_EQ(pending_badge(alice), 1);

    json blocked = svc.get("/api/v1/users/block", alice.token).json_body["data"];
    ASSERT_EQ(blocked.size(), 1u);
    EXPECT_EQ(blocked[0]["userId"], carol.id);
    EXPECT_EQ(blocked[0]["username"], "carol");
    EXPECT_TRUE(blocked[0]["blockedAt"].is_string());
    EXPECT_FALSE(blocked[0].contains("email"));
    // Bob blocked no one, so alice's entry must not show in his list.
    EXPECT_TRUE(svc.get("/api/v1/users/block", bob.token).json_body["data"].empty());
}

TEST_F(Contacts, ColleaguesAreTheOtherActiveMembersOfTheCallersEnterprisesOnceEach) {
    svc.create_user({{"username", "dan"}, {"password", "abc123"}});
    std::string one = svc.post("/__test/enterprises", {{"name", "One"}, {"owner", "alice"}}).json_body["data"]["id"];
    std::string two = svc.post("/__test/enterprises", {{"name", "Two"}, {"owner", "alice"}}).json_body["data"]["id"];
    // ASSERT is allowed here because the lambda returns nothing. A failure leaves only the lambda,
    // and the test goes on after the call.
    auto member = [&](const std::string& e, const char* who, const char* status = "active") {
        ASSERT_EQ(svc.post("/__test/enterprises/" + e + "/members", {{"username", who}, {"status", status}}).status, 200u);
    };
    // Bob shares both enterprises with alice, carol only the second, and dan has merely applied,
    // so each stands for a different case in the expected list.
    member(one, "alice");
    member(one, "bob");
    member(two, "alice");
    member(two, "bob");
    // An application counts for neither side: alice does not see dan, and his own list at the end
    // is empty.
    member(two, "dan", "applying");
    member(two, "carol");

    json c = svc.get("/api/v1/users/contacts", alice.token).json_body["data"];
    // Bob appears once despite two shared enterprises, and alice is not her own colleague.
    EXPECT_EQ(field_of(c["colleagues"], "username"), (std::vector<std::string>{"bob", "carol"}));
    // Bob's single entry names the first of the two enterprises they share.
    EXPECT_EQ(c["colleagues"][0]["enterpriseId"], one);
    EXPECT_EQ(c["colleagues"][0]["relationship"], "colleague");
    EXPECT_FALSE(c["colleagues"][0].contains("email"));
    // Not a member: no colleagues.
    EXPECT_TRUE(svc.get("/api/v1/users/contacts", svc.login("dan", "abc123")["accessToken"].get<std::string>())
                    .json_body["data"]["colleagues"]
                    .empty());
}
