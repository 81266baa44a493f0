// Approval requests of enterprise members, the templates they start from, and the notices the
// flow sent. A request is kept as the record the client reads; who takes part in it (approvers by
// step, copy recipients) is kept beside it so the lists can ask "due for me" without reading
// every record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "clock.hpp"
#include "db.hpp"
#include "http_types.hpp"

namespace velnor::ds {

struct ApprovalPage {
    std::vector<json> items;
    int64_t total = 0;
};

class ApprovalStore {
  public:
    ApprovalStore(Db& db, const Clock& clock);

    // Templates: the enabled ones in their order; one by id whatever its state; a hook's add or
    // replace (by id).
    std::vector<json> templates();
    std::optional<json> template_by_id(const std::string& id);
    json put_template(json t);

    // `record` is a checked request; the store gives it its id and times.
    json create(json record);
    std::optional<json> find(const std::string& id);
    // Writes the record back; once it left the draft state its parties are written with it.
    void save(const json& record);

    // Pending requests of the enterprise whose current step waits for the user.
    ApprovalPage due_for(const std::string& enterprise_id, const std::string& user_id, int64_t page, int64_t limit);
    // Requests the user decided, latest decision first.
    ApprovalPage decided_by(const std::string& enterprise_id, const std::string& user_id, int64_t page, int64_t limit);
    // Submitted requests the user is an approver of (any step).
    ApprovalPage approver_of(const std::string& enterprise_id, const std::string& user_id, int64_t page, int64_t limit);
    // The user's own requests (drafts included), newest first; empty status: all.
    ApprovalPage mine(const std::string& enterprise_id, const std::string& user_id, const std::string& status,
                      int64_t page, int64_t limit);
    ApprovalPage copied_to(const std::string& enterprise_id, const std::string& user_id, const std::string& status,
                           int64_t page, int64_t limit);
    int64_t count_due(const std::string& enterprise_id, const std::string& user_id);
    // Pending requests of the enterprise; with a user, those they applied for or must still decide.
    int64_t count_open(const std::string& enterprise_id, const std::string& user_id);
    // Whether the user is an approver or copy recipient of the request.
    bool is_party(const std::string& request_id, const std::string& user_id);
    // Every submitted request of the enterprise submitted in [from, to) (milliseconds).
    std::vector<json> submitted_between(const std::string& enterprise_id, int64_t from, int64_t to);

    // Notices of the flow: their own id, the inbox item that carries them.
    void add_notice(const std::string& id, const std::string& user_id, const std::string& inbox_id,
                    const std::string& request_id);
    // The inbox item of the user's notice (by the notice id or the inbox item id).
    std::optional<std::string> notice_inbox_id(const std::string& user_id, const std::string& id);
    std::vector<std::string> notice_inbox_ids(const std::string& user_id);

  private:
    using Value = std::variant<std::string, int64_t>;
    ApprovalPage page_of(const std::string& where, const std::vector<Value>& values, const std::string& order,
                         int64_t page, int64_t limit, const std::vector<Value>& order_values = {});
    int64_t count_of(const std::string& where, const std::vector<Value>& values);
    void write_parties(const json& record);

    Db& db_;
    const Clock& clock_;
};

// A text field of a record ("" when absent or not text).
std::string approval_text(const json& j, const char* key);
// Whole-millisecond instant of a record's ISO time field, 0 when absent.
int64_t approval_time(const json& record, const char* key);

}  // namespace velnor::ds
