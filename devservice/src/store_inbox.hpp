// The inbox: notices the service keeps for one user (requests, replies, moderation decisions,
// reminders), each in a bucket, open or closed, read or unread; and the moderation cases those
// notices concern, with the one appeal each case may receive.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "clock.hpp"
#include "db.hpp"
#include "http_types.hpp"

namespace velnor::ds {

struct InboxItem {
    std::string id;
    std::string user_id;
    std::string type;
    std::string bucket;
    std::string title;
    std::string body;
    std::string subtitle;
    json payload = json::object();
    std::string status = "open";  // "open" or "closed"
    std::optional<int64_t> read_at;  // milliseconds
    int64_t created_at = 0;          // milliseconds
    int64_t updated_at = 0;
    int64_t last_event_at = 0;
    std::string case_id;  // moderation notices only
};

struct NewInboxItem {
    std::string type;
    std::string bucket;  // empty: from the type
    std::string title;
    std::string body;
    std::string subtitle;
    json payload = json::object();
    std::string status = "open";
};

struct InboxQuery {
    std::string bucket;
    std::string type;
    std::string status;
    bool unread_only = false;
    int64_t page = 1;
    int64_t limit = 20;
};

struct ModerationCase {
    std::string id;
    std::string user_id;
    std::string appeal_status;  // empty until appealed
    std::string appeal_reason;
};

// "2026-01-02T03:04:05.678Z"
std::string iso_millis(int64_t millis);

class InboxStore {
  public:
    InboxStore(Db& db, const Clock& clock);

    // The bucket a type files under when none is given.
    static std::string bucket_of(const std::string& type);

    InboxItem create(const std::string& user_id, const NewInboxItem& item);
    std::optional<InboxItem> find(const std::string& id);
    // Newest event first; gives the page and the total of the matching items.
    std::pair<std::vector<InboxItem>, int64_t> list(const std::string& user_id, const InboxQuery& q);
    // The user's unread open items, for the badge counts.
    std::vector<InboxItem> unread_open(const std::string& user_id);
    // Marks one of the user's items read; nothing when it is not theirs.
    std::optional<InboxItem> mark_read(const std::string& user_id, const std::string& id);
    // Marks the user's unread items of a bucket/type/status read (empty: any); gives the count.
    int64_t mark_all_read(const std::string& user_id, const std::string& bucket,
                          const std::string& type, const std::string& status);
    std::optional<InboxItem> close(const std::string& id);

    // The case a moderation notice concerns: recorded for the first user it is sent to.
    void record_case(const std::string& case_id, const std::string& user_id);
    std::optional<ModerationCase> find_case(const std::string& case_id);
    // False when the case was already appealed.
    bool appeal(const std::string& case_id, const std::string& reason);

    // The item as the client reads it, with its case's appeal status in payload.metadata.
    json to_json(const InboxItem& item);

  private:
    InboxItem read_row(const Statement& st) const;

    Db& db_;
    const Clock& clock_;
};

}  // namespace velnor::ds
