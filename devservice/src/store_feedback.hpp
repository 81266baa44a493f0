// Feedback, moderation reports (feedback items of type "report_case") with their replies and the
// user's supplements, report bans, and account appeals.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "clock.hpp"
#include "db.hpp"
#include "http_types.hpp"

namespace velnor::ds {

struct FeedbackRow {
    std::string id;
    std::string user_id;
    std::string type;  // bug, feature, complaint, other, report_case
    std::string description;
    json images = json::array();
    std::string contact;
    json device_info = json::object();
    std::string status = "pending";  // pending, processing, resolved, rejected, closed
    std::string action_result;
    // Reports only.
    std::string target_type;
    std::string target_id;
    std::string reason_code;
    std::string reported_user_id;
    json context = json::object();
    json related_messages = json::array();
    json replies = json::array();
    json supplements = json::array();
    int64_t created_at = 0;
};

struct FeedbackQuery {
    std::string user_id;
    std::string status;
    std::string type;  // "report_case": reports only
    bool include_reports = false;
    int64_t page = 1;
    int64_t limit = 20;
};

class FeedbackStore {
  public:
    FeedbackStore(Db& db, const Clock& clock);

    FeedbackRow insert(FeedbackRow f);
    void save(const FeedbackRow& f);
    std::optional<FeedbackRow> find(const std::string& id);
    std::pair<std::vector<FeedbackRow>, int64_t> list(const FeedbackQuery& q);
    // Reports the user filed since `since_ms`, all of them or those of one target.
    int64_t reports_since(const std::string& user_id, int64_t since_ms, const std::string& target_type = {},
                          const std::string& target_id = {});

    void set_report_ban(const std::string& user_id, int64_t until_ms);
    int64_t report_ban_until(const std::string& user_id);

    void add_appeal(const json& record);

  private:
    Db& db_;
    const Clock& clock_;
};

}  // namespace velnor::ds
