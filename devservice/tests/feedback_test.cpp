// Feedback, moderation reports and account appeals: own items only, supplements while open,
// evidence the reporter can read, the reported user taken from the evidence, the daily and
// per-target limits, report bans, and appeals answered alike for any account.
#include "test_support.hpp"

using namespace velnor::ds;
using namespace velnor::ds::testing;

namespace {

// Tests here follow feedback items, reports and appeals over HTTP. The fixture gives them one
// private chat between Dave and Carol with a message from Dave, which report uses as its default
// target and evidence. Erin is signed in but stays outside that chat, so she serves as the wrong
// claimant and the reporter without access.
class Feedback : public ::testing::Test {
  protected:
    // The order matters: opening the chat needs Carol's id and Dave's token, and send reads chat,
    // so the message comes last.
    void SetUp() override {
        for (const char* name : {"carol", "dave", "erin"}) svc.create_user({{"username", name}, {"password", "abc123"}});
        carol = svc.sign_in("carol");
        dave = svc.sign_in("dave");
        erin = svc.sign_in("erin");
        auto c = svc.post("/api/v1/messages/conversations/private", {{"targetUserId", carol.id}}, dave.token);
        chat = c.json_body["data"]["conversationId"];
        message = send(dave, "加我领红包");
    }
    // Writes into the fixture's chat, so from has to be one of its members. The returned id can
    // serve as a report's target or evidence.
    std::string send(const User& from, const std::string& text) {
        auto r = svc.post("/api/v1/messages/send", {{"conversationId", chat}, {"content", text}, {"messageType", "text"}}, from.token);
        EXPECT_EQ(r.status, 200u) << r.body;
        return r.json_body["data"]["id"];
    }
    // Starts from a valid report by message id and lets body replace top-level keys whole; nothing
    // is merged deeper. Passing a context with just a conversationId therefore also removes the
    // default relatedMessages.
    Reply report(const User& by, json body) {
        json base = {{"targetType", "message"}, {"targetId", message}, {"reasonCode", "fraud"}, {"triggerType", "manual_report"},
                     {"context", {{"conversationId", chat}, {"relatedMessages", json::array({{{"messageId", message}}})}}}};
        for (auto& [k, v] : body.items()) base[k] = v;
        return svc.post("/api/v1/moderation/reports", base, by.token);
    }
    // Fetches a captcha and submits a two-point track to solve it. The verify reply is not checked
    // here, so a failed solve would show up later as a refused appeal. Call it anew for each
    // appeal, since an id is accepted once.
    std::string solved_captcha() {
        std::string id = svc.get("/api/v1/auth/captcha").json_body["data"]["captchaId"];
        svc.post("/api/v1/auth/captcha/verify", {{"captchaId", id}, {"track", json::array({{{"t", 0}, {"x", 0}}, {{"t", 300}, {"x", 1}}})}});
        return id;
    }

    TestService svc;
    User carol, dave, erin;
    std::string chat, message;
};

}  // namespace

TEST_F(Feedback, ItemsAreTheAuthorsOwnAndTakeSupplementsWhileOpen) {
    EXPECT_EQ(svc.post("/api/v1/feedback", {{"description", "太短"}}, carol.token).status, 400u);
    // The description is the one accepted below, so the four images are what gets this refused.
    EXPECT_EQ(svc.post("/api/v1/feedback", {{"description", "聊天记录加载不出来了啊"}, {"images", {"a", "b", "c", "d"}}}, carol.token).status, 400u);
    auto made = svc.post("/api/v1/feedback", {{"description", "聊天记录加载不出来了啊"}, {"images", {"https://x/1.png"}}}, carol.token);
    ASSERT_EQ(made.status, 200u) << made.body;
    std::string id = made.json_body["data"]["id"];
    // No type was sent: an item without one becomes a bug.
    EXPECT_EQ(made.json_body["data"]["type"], "bug");
    // Someone else's item answers 404 rather than 403, and so does a supplement to it.
    EXPECT_EQ(svc.get("/api/v1/feedback/" + id, dave.token).status, 404u);

    // A supplement of white space alone counts as empty.
    EXPECT_EQ(svc.post("/api/v1/feedback/" + id + "/supplement", {{"content", " "}}, carol.token).status, 400u);
    EXPECT_EQ(svc.post("/api/v1/feedback/" + id + "/supplement", {{"content", "又出现了"}}, dave.token).status, 404u);
    EXPECT_EQ(svc.post("/api/v1/feedback/" + id + "/supplement", {{"content", "又出现了"}}, carol.token).status, 200u);
    // The reply is written through a test hook that is called without a user's token.
    ASSERT_EQ(svc.post("/__test/feedback/reply", {{"id", id}, {"content", "已修复"}}).status, 200u);
    auto item = svc.get("/api/v1/feedback/" + id, carol.token).json_body["data"];
    // One supplement shows that the blank one and Dave's left nothing behind.
    EXPECT_EQ(item["userSupplements"].size(), 1u);
    EXPECT_EQ(item["replies"][0]["content"], "已修复");
    // The reply must also raise an entry in the author's help inbox. Searching the dumped JSON
    // keeps the check free of where in the reply the type sits.
    auto badge = svc.get("/api/v1/notifications/inbox?bucket=help", carol.token).json_body["data"];
    EXPECT_NE(badge.dump().find("feedback.reply"), std::string::npos);
    // Rejecting closes the item. The next supplement has valid text and comes from the author, so
    // its 409 is due to the status alone.
    ASSERT_EQ(svc.post("/__test/feedback/status", {{"id", id}, {"status", "rejected"}}).status, 200u);
    EXPECT_EQ(svc.post("/api/v1/feedback/" + id + "/supplement", {{"content", "为什么"}}, carol.token).status, 409u);
}

TEST_F(Feedback, AReportKeepsTheEvidenceSenderAsTheReportedUser) {
    // A claimed user who sent none of the evidence is dropped for the message's own sender.
    auto r = report(carol, {{"reportedUserId", erin.id}});
    ASSERT_EQ(r.status, 200u) << r.body;
    EXPECT_EQ(r.json_body["data"]["reportedUserId"], dave.id);
    // Reports are listed when asked for by type; the plain list at the end of the test leaves them
    // out.
    auto listed = svc.get("/api/v1/feedback?type=report_case", carol.token).json_body["data"]["feedbacks"];
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["reportedUserId"], dave.id);
    // The report carried just the message id, so this text was looked up by the service and not
    // taken from the reporter.
    EXPECT_EQ(listed[0]["relatedMessages"][0]["content"], "加我领红包");
    EXPECT_EQ(svc.get("/api/v1/feedback", carol.token).json_body["data"]["feedbacks"].size(), 0u) << "reports only with includeReports";
}

TEST_F(Feedback, AContentReportNamesTheContentsAuthorWhateverTheClaim) {
    // Dave writes the moment and Erin the comment under it, so naming the moment's author for a
    // reported comment would fail.
    auto moment = svc.post("/api/v1/moments", {{"content", "广告"}, {"visibility", "public"}}, dave.token);
    ASSERT_EQ(moment.status, 200u) << moment.body;
    std::string moment_id = moment.json_body["data"]["id"];
    auto comment = svc.post("/api/v1/moments/" + moment_id + "/comments", {{"content", "加我"}}, erin.token);
    ASSERT_EQ(comment.status, 200u) << comment.body;
    auto article = svc.post("/api/v1/articles", {{"title", "快速致富"}, {"content", "<p>x</p>"}}, dave.token);
    ASSERT_EQ(article.status, 200u) << article.body;
    // An empty claim leaves reportedUserId out of the request. The expected value is json because
    // it is either an id or null.
    struct Case {
        std::string label, type, id, claim;
        json want;
    };
    // The last case is still accepted with 200, but the claim against Erin is not kept: without
    // content there is no author to name, so the field is null.
    const std::vector<Case> cases = {
        {"moment, another user claimed", "moment", moment_id, erin.id, dave.id},
        {"moment comment, nothing claimed", "moment_comment", comment.json_body["data"]["id"], "", erin.id},
        {"article, its author claimed", "article", article.json_body["data"]["id"], dave.id, dave.id},
        {"a moment that does not exist", "moment", "nothing-here", erin.id, nullptr},
    };
    for (const auto& c : cases) {
        // Content reports need no conversation or messages as evidence, so the context is empty.
        json body = {{"targetType", c.type}, {"targetId", c.id}, {"reasonCode", "spam"}, {"context", json::object()}};
        if (!c.claim.empty()) body["reportedUserId"] = c.claim;
        auto r = svc.post("/api/v1/moderation/reports", body, carol.token);
        ASSERT_EQ(r.status, 200u) << c.label << ": " << r.body;
        EXPECT_EQ(r.json_body["data"]["reportedUserId"], c.want) << c.label;
    }
}

TEST_F(Feedback, EvidenceMustBeReadableByTheReporterInThatConversation) {
    // Erin is no member of the chat; Carol cannot pass a message of another chat as evidence.
    EXPECT_EQ(report(erin, json::object()).status, 403u);
    // Dave is in both chats and Carol in one, so the message sent here is real but not readable to
    // her.
    auto other = svc.post("/api/v1/messages/conversations/private", {{"targetUserId", erin.id}}, dave.token).json_body["data"]["conversationId"];
    auto elsewhere = svc.post("/api/v1/messages/send", {{"conversationId", other}, {"content", "别处"}, {"messageType", "text"}}, dave.token).json_body["data"]["id"];
    // The target stays the default message that Carol can read; the foreign related message alone
    // brings the 400.
    EXPECT_EQ(report(carol, {{"context", {{"conversationId", chat}, {"relatedMessages", json::array({{{"messageId", elsewhere}}})}}}}).status, 400u);
    EXPECT_EQ(report(carol, {{"reasonCode", "boring"}}).status, 400u);
}

TEST_F(Feedback, FiveReportsADayAndOneTargetPerWeek) {
    // Five reports are accepted: this one and the four in the loop. The repeat in between gets 409
    // and must not use up the quota, otherwise the loop's last report would be the sixth and get
    // 429.
    ASSERT_EQ(report(carol, json::object()).status, 200u);
    auto again = report(carol, json::object());
    EXPECT_EQ(again.status, 409u);
    EXPECT_EQ(again.json_body["message"], "近7天内举报过该对象");
    for (int i = 0; i < 4; ++i) {
        // A new message for each report keeps the weekly rule per target out of the way, so the
        // daily limit is what gets tested.
        std::string m = send(dave, "广告 " + std::to_string(i));
        ASSERT_EQ(report(carol, {{"targetId", m}, {"context", {{"conversationId", chat}}}}).status, 200u) << i;
    }
    std::string sixth = send(dave, "第六条");
    auto limited = report(carol, {{"targetId", sixth}, {"context", {{"conversationId", chat}}}});
    EXPECT_EQ(limited.status, 429u);
    EXPECT_EQ(limited.json_body["message"], "每日最多可提交 5 次举报");
    // Moving the clock by 86,400 seconds always lands on the next day. The same target is then
    // accepted, so the report refused with 429 did not count towards the weekly rule either.
    svc.advance(24 * 3600);
    carol = svc.sign_in("carol");  // the old token has expired by then
    EXPECT_EQ(report(carol, {{"targetId", sixth}, {"context", {{"conversationId", chat}}}}).status, 200u) << "a new day";
}

TEST_F(Feedback, ABannedReporterIsToldUntilWhen) {
    // The service clock runs in seconds and the hook takes milliseconds, hence the factor of 1000.
    // The ban lasts 3 * 86400 = 259,200 seconds from now.
    ASSERT_EQ(svc.post("/__test/feedback/report-ban", {{"username", "carol"}, {"untilMs", (svc.now() + 3 * 86400) * 1000}}).status, 200u);
    auto r = report(carol, json::object());
    EXPECT_EQ(r.status, 403u);
    // Looks for the label in front of the date and leaves the date itself unchecked.
    EXPECT_NE(r.json_body["message"].get<std::string>().find("解禁日期："), std::string::npos);
}

TEST_F(Feedback, AppealsNeedTheSliderAndAnswerAlikeForAnyAccount) {
    // Builds an appeal that is valid but for the account and captcha id, which the caller
    // supplies. Keys in extra win over the defaults.
    auto with = [](json extra) {
        json b = {{"email", "a@b.cn"}, {"reason", "账号被误封，请核实处理"}, {"captchaCode", "1"}};
        for (auto& [k, v] : extra.items()) b[k] = v;
        return b;
    };
    auto without = svc.post("/api/v1/auth/appeal", with(json{{"username", "carol"}, {"captchaId", "nope"}}), "");
    EXPECT_EQ(without.status, 400u);
    // Each appeal gets its own solved captcha, so the account name is the one meaningful
    // difference between the two.
    auto known = svc.post("/api/v1/auth/appeal", with(json{{"username", "carol"}, {"captchaId", solved_captcha()}}), "");
    auto unknown = svc.post("/api/v1/auth/appeal", with(json{{"username", "nobody"}, {"captchaId", solved_captcha()}}), "");
    EXPECT_EQ(known.status, 200u) << known.body;
    // Equal status and message keep the reply from telling whether an account exists.
    EXPECT_EQ(unknown.status, known.status);
    EXPECT_EQ(unknown.json_body["message"], known.json_body["message"]);
    // The same id is sent twice with the same body: the first use passes, so the 400 on the second
    // comes from the id being spent.
    std::string used = solved_captcha();
    ASSERT_EQ(svc.post("/api/v1/auth/appeal", with(json{{"username", "carol"}, {"captchaId", used}}), "").status, 200u);
    EXPECT_EQ(svc.post("/api/v1/auth/appeal", with(json{{"username", "carol"}, {"captchaId", used}}), "").status, 400u) << "a slider is spent once";
}
