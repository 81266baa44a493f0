// Feedback, moderation reports and account appeals. Users read only their own items (others' are
// 404); reports are checked against what the reporter can see: evidence messages must be ones
// they can read in the named conversation, and a message report's reported user is one of the
// evidence senders (never an anonymous one). Five reports a day, one per target in seven days.
// An account appeal needs a solved slider and answers the same whether the account exists.
// The hooks reply (plain or a penalty notice, with its inbox notice), set a status and action
// result, and ban reporting.
#include <algorithm>
#include <set>

#include "codes.hpp"
#include "messaging.hpp"
#include "routes.hpp"
#include "store_feedback.hpp"
#include "store_inbox.hpp"
#include "store_users.hpp"
#include "validation.hpp"

namespace velnor::ds {

namespace {

constexpr int64_t kDayMs = 24LL * 3600 * 1000;
constexpr int64_t kDailyReports = 5;
constexpr int64_t kCooldownDays = 7;

const std::vector<std::string> kFeedbackTypes = {"bug", "feature", "complaint", "other"};
const std::vector<std::string> kTargets = {"user", "message", "group", "article", "article_comment", "moment", "moment_comment"};
const std::vector<std::string> kReasons = {"spam", "harassment", "fraud", "pornography", "violence", "illegal", "impersonation", "other"};

bool one_of(const std::string& v, const std::vector<std::string>& list) { return std::find(list.begin(), list.end(), v) != list.end(); }

// Up to three image addresses (http(s) or object paths), each at most 2048 characters.
json images_of(const json& b, const char* key) {
    // A missing key and null both mean no images. The contains test must come first, because
    // indexing a const json with a missing key is undefined.
    if (!b.contains(key) || b[key].is_null()) return json::array();
    if (!b[key].is_array() || b[key].size() > 3) throw ApiError{400, "最多只能上传3张图片", "TOO_MANY_IMAGES"};
    // One bad entry refuses the whole request; entries are not dropped silently.
    for (const auto& v : b[key])
        if (!v.is_string() || v.get<std::string>().empty() || v.get<std::string>().size() > kAvatarMaxChars)
            throw ApiError{400, "图片地址无效", "INVALID_IMAGE"};
    return b[key];
}

// The first ten characters of the ISO time are the date, YYYY-MM-DD.
std::string day_text(int64_t ms) {
    std::string iso = iso_millis(ms);
    return iso.substr(0, 10);
}

json feedback_json(const FeedbackRow& f, UserStore& users) {
    // If the author's account can't be found, the item still goes out with the id and empty name
    // and avatar.
    auto u = users.find(f.user_id);
    json author = {{"id", f.user_id}, {"username", u ? u->username : ""}, {"avatar", u ? u->avatar : ""}};
    json j = {{"id", f.id},
              {"type", f.type},
              {"description", f.description},
              {"images", f.images},
              {"contact", f.contact},
              {"deviceInfo", f.device_info},
              {"status", f.status},
              {"actionResult", f.action_result.empty() ? json(nullptr) : json(f.action_result)},
              {"createdAt", iso_millis(f.created_at)},
              {"userId", author},
              {"replies", f.replies},
              {"userSupplements", f.supplements},
              {"relatedMessages", f.related_messages}};
    // Reports and ordinary feedback share one row type and one store; the target fields are sent
    // for reports alone, and a report without a known reported user gives null.
    if (f.type == "report_case") {
        j["targetType"] = f.target_type;
        j["targetId"] = f.target_id;
        j["reasonCode"] = f.reason_code;
        j["reportedUserId"] = f.reported_user_id.empty() ? json(nullptr) : json(f.reported_user_id);
    }
    return j;
}

}  // namespace

void add_feedback_routes(Routes r, FeedbackStore& store, Messaging& mx, InboxStore& inbox, Captchas& captchas,
                         ContentAuthorOf author_of) {
    UserStore& users = mx.users();
    // The ownership check shared by the detail and supplement routes. It returns a copy, so a
    // handler that changes the row must save it.
    auto own = [&store](Request& req) {
        auto f = store.find(req.params["id"]);
        if (!f || f->user_id != req.caller->user_id) throw ApiError{404, "反馈不存在或已删除", "FEEDBACK_NOT_FOUND"};
        return *f;
    };

    r.api.add("POST", "/api/v1/feedback", Access::Authenticated, [&store, &users](Request& req) {
        json b = req.json_body();
        FeedbackRow f;
        f.user_id = req.caller->user_id;
        f.type = text_field(b, "type").empty() ? "bug" : text_field(b, "type");
        // "report_case" is not in this list, so a report can be created only by the moderation
        // route with its limits and evidence checks.
        if (!one_of(f.type, kFeedbackTypes)) throw ApiError{400, "反馈类型无效", "INVALID_TYPE"};
        f.description = trim(text_field(b, "description"));
        // Counted in characters after trimming, so surrounding spaces don't help to reach the
        // minimum of 10.
        size_t n = utf8_length(f.description);
        if (n < 10 || n > 2000) throw ApiError{400, "问题描述需为 10 到 2000 个字", "INVALID_DESCRIPTION"};
        f.images = images_of(b, "images");
        f.contact = trim(bounded_text(b, "contact", 100).value_or(""));
        // Device info is optional extra data: if it is not an object or its JSON text reaches 4096
        // bytes, it is left out and the feedback is still accepted.
        if (b.contains("deviceInfo") && b["deviceInfo"].is_object() && b["deviceInfo"].dump().size() < 4096) f.device_info = b["deviceInfo"];
        return ok(feedback_json(store.insert(f), users), "反馈提交成功");
    });

    r.api.add("GET", "/api/v1/feedback", Access::Authenticated, [&store, &users](Request& req) {
        FeedbackQuery q;
        q.user_id = req.caller->user_id;
        q.page = req.query_int("page", 1, 1, 100000);
        q.limit = req.query_int("limit", 20, 1, 100);
        q.status = req.query_value("status");
        q.type = req.query_value("type");
        q.include_reports = req.query_value("includeReports") == "true";
        auto [rows, total] = store.list(q);
        json items = json::array();
        for (const auto& f : rows) items.push_back(feedback_json(f, users));
        // The page count is rounded up: 41 items at 20 a page give (41 + 19) / 20 = 3, 40 give 2,
        // and none give 0. The limit is at least 1, so the division is defined.
        return ok(json{{"feedbacks", items}, {"pagination", {{"page", q.page}, {"limit", q.limit}, {"total", total}, {"pages", (total + q.limit - 1) / q.limit}}}},
                  "获取反馈列表成功");
    });

    r.api.add("GET", "/api/v1/feedback/:id", Access::Authenticated, [own, &users](Request& req) {
        return ok(feedback_json(own(req), users), "获取反馈详情成功");
    });

    r.api.add("POST", "/api/v1/feedback/:id/supplement", Access::Authenticated, [own, &store, &users, &mx](Request& req) {
        FeedbackRow f = own(req);
        // The other states, pending and processing among them, still take supplements.
        if (f.status == "closed" || f.status == "rejected") throw ApiError{409, "该反馈已结束，无法补充", "FEEDBACK_CLOSED"};
        json b = req.json_body();
        std::string content = trim(bounded_text(b, "content", 1000).value_or(""));
        json images = images_of(b, "images");
        // Text or images alone are enough; only a supplement with neither is refused.
        if (content.empty() && images.empty()) throw ApiError{400, "请输入补充内容或上传图片", "EMPTY_SUPPLEMENT"};
        f.supplements.push_back({{"content", content}, {"images", images}, {"createdAt", iso_millis(mx.clock().millis())}});
        store.save(f);
        return ok(feedback_json(f, users), "补充成功");
    });

    r.api.add("POST", "/api/v1/moderation/reports", Access::Authenticated, [&store, &mx, &users, author_of](Request& req) {
        const std::string me = req.caller->user_id;
        int64_t now = mx.clock().millis();
        // The ban is compared with the clock at each report, so it ends by itself when the time
        // passes and needs no cleanup.
        if (int64_t until = store.report_ban_until(me); until > now)
            throw ApiError{403, "您因多次恶意举报已被限制举报功能，解禁日期：" + day_text(until), "REPORT_BANNED"};
        json b = req.json_body();
        FeedbackRow f;
        f.user_id = me;
        f.type = "report_case";
        f.target_type = text_field(b, "targetType");
        f.target_id = trim(text_field(b, "targetId"));
        f.reason_code = text_field(b, "reasonCode");
        if (!one_of(f.target_type, kTargets) || f.target_id.empty() || f.target_id.size() > 200 || !one_of(f.reason_code, kReasons))
            throw ApiError{400, "举报信息无效", "INVALID_REPORT"};
        f.description = trim(bounded_text(b, "description", 500).value_or(""));
        f.contact = trim(bounded_text(b, "contact", 100).value_or(""));
        f.images = images_of(b, "evidence");
        if (b.contains("clientInfo") && b["clientInfo"].is_object() && b["clientInfo"].dump().size() < 4096) f.device_info = b["clientInfo"];
        json context = b.contains("context") && b["context"].is_object() ? b["context"] : json::object();

        // Evidence: only messages the reporter can read in the named conversation, as stored.
        std::set<std::string> senders;
        std::string conv = text_field(context, "conversationId");
        json evidence_ids = json::array();
        if (context.contains("relatedMessages") && context["relatedMessages"].is_array()) {
            // The limit applies to the list as sent, before duplicates are dropped. A message
            // target is added afterwards, so up to 51 ids can be checked.
            if (context["relatedMessages"].size() > 50) throw ApiError{400, "相关消息过多", "INVALID_REPORT"};
            for (const auto& m : context["relatedMessages"]) evidence_ids.push_back(text_field(m, "messageId"));
        }
        // The reported message is itself evidence, so it goes through the same visibility checks
        // even if the client didn't list it.
        if (f.target_type == "message") evidence_ids.push_back(f.target_id);
        if (!evidence_ids.empty()) {
            // A conversation is needed only when there are messages to check; a report on a user
            // or an article without evidence may omit it.
            if (conv.empty()) throw ApiError{400, "缺少会话信息", "INVALID_REPORT"};
            Membership m = mx.member_of(conv, me);
            std::set<std::string> seen;
            for (const auto& idv : evidence_ids) {
                std::string id = idv.get<std::string>();
                // An id sent twice, or the target that is also in the list, is stored once.
                if (!seen.insert(id).second) continue;
                auto msg = id.empty() ? std::nullopt : mx.store().message(id);
                // The readable range excludes the floor and includes the ceiling: with floor 10
                // and ceiling 20, sequences 11 to 20 pass and 10 fails. An empty id counts as not
                // found, and a message from another conversation is refused. One bad id refuses
                // the whole report, with the same error in each case.
                if (!msg || msg->deleted || msg->conversation_id != m.conversation.id || msg->sequence <= m.self.floor() || msg->sequence > m.self.ceiling())
                    throw ApiError{400, "举报的消息不存在", "INVALID_EVIDENCE"};
                // The evidence is the stored message as shown to this member, so text supplied by
                // the client can't pass as a quotation.
                json shown = mx.message_json(*msg, m);
                f.related_messages.push_back(shown);
                bool anonymous = msg->metadata.is_object() && msg->metadata.value("isAnonymous", false) == true;
                // Senders are the people a claim may name. Leaving out anonymous ones keeps the
                // response from revealing who wrote such a message, and the reporter's own
                // messages don't make them a candidate.
                if (!anonymous && msg->sender_id != me) senders.insert(msg->sender_id);
            }
        }
        std::string claimed = text_field(b, "reportedUserId");
        // The reported user is settled by target: the user itself, the author of the content, then
        // a claim that matches an evidence sender. What remains differs for messages and groups.
        if (f.target_type == "user") {
            if (!users.find(f.target_id)) throw ApiError{404, "用户不存在", "USER_NOT_FOUND"};
            f.reported_user_id = f.target_id;
        } else if (f.target_type == "article" || f.target_type == "article_comment" || f.target_type == "moment" ||
                   f.target_type == "moment_comment") {
            // The content's own author, whatever the claim says.
            f.reported_user_id = author_of(f.target_type, f.target_id);
        } else if (senders.count(claimed)) {
            f.reported_user_id = claimed;
        } else if (f.target_type == "message") {
            // A claim matching no evidence sender is dropped; the reported message's own sender stands.
            auto target = mx.store().message(f.target_id);
            // If the message is anonymous or the reporter's own, its sender is not in the set and
            // the reported user stays empty; the report is still stored.
            if (target && senders.count(target->sender_id)) f.reported_user_id = target->sender_id;
        } else if (!claimed.empty() && users.find(claimed)) {
            // Only a group target gets this far. The claim may name an existing user who sent none
            // of the evidence.
            f.reported_user_id = claimed;
        }
        // Reporting oneself or one's own content is stored without a reported user, and the
        // response then carries null.
        if (f.reported_user_id == me) f.reported_user_id.clear();
        // Only these context keys are kept; others sent by the client are dropped.
        for (const char* key : {"articleId", "commentId", "momentId", "profileSnapshot"})
            if (context.contains(key)) f.context[key] = context[key];
        if (!conv.empty()) f.context["conversationId"] = conv;

        // Subtracting the remainder gives midnight UTC. For a time of 216,000,000 ms (two and a
        // half days) the remainder is 43,200,000 and the day starts at 172,800,000. The daily
        // count therefore restarts at a fixed hour, while the cooldown below slides with the
        // clock.
        int64_t day_start = now - now % kDayMs;
        // The new report is not stored yet, so five earlier ones refuse the sixth. Reports that
        // failed a check above were not stored and don't count.
        if (store.reports_since(me, day_start) >= kDailyReports) throw ApiError{429, "每日最多可提交 5 次举报", "REPORT_DAILY_LIMIT"};
        // With the target given, the count covers this reporter and this target over the last
        // 604,800,000 ms; other targets stay open.
        if (store.reports_since(me, now - kCooldownDays * kDayMs, f.target_type, f.target_id) > 0)
            throw ApiError{409, "近7天内举报过该对象", "REPORT_COOLDOWN"};
        FeedbackRow saved = store.insert(f);
        return ok(json{{"id", saved.id}, {"reportedUserId", saved.reported_user_id.empty() ? json(nullptr) : json(saved.reported_user_id)}, {"autoBlocked", false}},
                  "举报提交成功");
    });

    r.api.add("POST", "/api/v1/auth/appeal", Access::Public, [&store, &captchas](Request& req) {
        json b = req.json_body();
        if (!captchas.take(trim(text_field(b, "captchaId"))) || text_field(b, "captchaCode") != "1")
            throw ApiError{400, "请先完成滑块验证", "CAPTCHA_REQUIRED"};
        std::string email = trim(text_field(b, "email"));
        std::string username = trim(text_field(b, "username"));
        std::string reason = trim(text_field(b, "reason"));
        // Only the form of the data is judged. The account is not looked up, so the answer can't
        // depend on whether it exists.
        if (!email_valid(email) || username.empty() || username.size() > 100) throw ApiError{400, "请填写正确的邮箱和用户名", "INVALID_APPEAL"};
        size_t n = utf8_length(reason);
        if (n < 10 || n > 1000) throw ApiError{400, "申诉理由需为 10 到 1000 个字", "INVALID_APPEAL"};
        std::string description = trim(bounded_text(b, "description", 2000).value_or(""));
        // Stored whether or not such an account exists, and answered alike.
        store.add_appeal({{"email", email}, {"username", username}, {"reason", reason}, {"description", description}, {"images", images_of(b, "images")}});
        return ok(nullptr, "申诉已提交");
    });

    // The routes below exist only when a hooks router was passed in.
    if (!r.hooks) return;

    // {id, content?, images?, penalty?: {penaltyStage, reportBanDuration, maliciousReportCount, reportBanUntil}}
    r.hooks->add("POST", "/__test/feedback/reply", Access::Public, [&store, &inbox, &mx](Request& req) {
        json b = req.json_body();
        auto f = store.find(text_field(b, "id"));
        if (!f) throw ApiError{404, "no such feedback", "NOT_FOUND"};
        json reply = {{"content", text_field(b, "content")}, {"images", b.value("images", json::array())}, {"repliedAt", iso_millis(mx.clock().millis())},
                      {"repliedBy", {{"avatar", ""}}}};
        if (b.contains("penalty") && b["penalty"].is_object()) {
            reply["reportReplyKind"] = "penalty";
            // The penalty fields are laid flat into the reply, not nested, so a key such as
            // "content" in the penalty would replace the one set above.
            for (auto& [k, v] : b["penalty"].items()) reply[k] = v;
        }
        f->replies.push_back(reply);
        // The first reply moves a waiting item on; an item in another state, such as closed, keeps
        // it.
        if (f->status == "pending") f->status = "processing";
        store.save(*f);
        std::string type = f->type == "report_case" ? "report.reply" : "feedback.reply";
        NewInboxItem n;
        n.type = type;
        n.title = type == "report.reply" ? "举报处理结果" : "反馈已回复";
        n.body = reply["content"].get<std::string>();
        n.payload = {{"feedbackId", f->id}};
        // The notice is created in the inbox before it is pushed, and the push carries that same
        // item, so both show the same content.
        json item = inbox.to_json(inbox.create(f->user_id, n));
        mx.push_to_user(f->user_id, mx.frame("inbox_notification_created", {{"notification", item}}));
        return ok(json{{"id", f->id}});
    });

    // {id, status?, actionResult?}
    r.hooks->add("POST", "/__test/feedback/status", Access::Public, [&store](Request& req) {
        json b = req.json_body();
        auto f = store.find(text_field(b, "id"));
        if (!f) throw ApiError{404, "no such feedback", "NOT_FOUND"};
        // An absent key leaves the field as it was. An empty actionResult clears the result, which
        // feedback_json then sends as null.
        if (b.contains("status")) f->status = text_field(b, "status");
        if (b.contains("actionResult")) f->action_result = text_field(b, "actionResult");
        store.save(*f);
        return ok(json{{"id", f->id}});
    });

    // {username, untilMs}
    r.hooks->add("POST", "/__test/feedback/report-ban", Access::Public, [&store, &mx](Request& req) {
        json b = req.json_body();
        auto u = mx.users().find_by_login(text_field(b, "username"));
        if (!u) throw ApiError{404, "no such user", "NOT_FOUND"};
        // A missing or zero untilMs lifts the ban, since the report route blocks only while the
        // stored time is later than now.
        store.set_report_ban(u->id, b.value("untilMs", int64_t{0}));
        return ok(nullptr);
    });
}

}  // namespace velnor::ds
