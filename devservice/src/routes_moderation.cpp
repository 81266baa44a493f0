// Appeals against moderation decisions: only the user the case concerns, once per case, with a
// reason of 1 to 1000 characters after trimming.
#include "routes.hpp"
#include "store_inbox.hpp"
#include "validation.hpp"

namespace velnor::ds {

namespace {
constexpr size_t kMaxReason = 1000;

// Characters, not bytes: UTF-8 continuation bytes are not counted.
size_t char_count(const std::string& s) {
    size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}
}  // namespace

void add_moderation_routes(Routes r, InboxStore& inbox) {
    r.api.add("POST", "/api/v1/moderation/cases/:caseId/appeal", Access::Authenticated, [&inbox](Request& req) {
        const std::string case_id = req.params["caseId"];
        auto c = inbox.find_case(case_id);
        // A case of another user answers like one that does not exist.
        if (!c || c->user_id != req.caller->user_id) throw ApiError{404, "处置记录不存在", "CASE_NOT_FOUND"};
        std::string reason = trim(text_field(req.json_body(), "reason"));
        if (reason.empty()) throw ApiError{400, "请填写申诉理由", "REASON_REQUIRED"};
        if (char_count(reason) > kMaxReason) throw ApiError{400, "申诉理由不能超过1000个字符", "REASON_TOO_LONG"};
        if (!inbox.appeal(case_id, reason)) throw ApiError{409, "该处置已提交过申诉", "ALREADY_APPEALED"};
        return ok(json{{"caseId", case_id}, {"appealStatus", "pending"}}, "申诉提交成功");
    });
}

}  // namespace velnor::ds
