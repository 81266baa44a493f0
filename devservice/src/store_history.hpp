// The browsing history the service keeps per user (GET /history). Records are written by one
// helper, `record_browsing`, which the reading routes (profiles, groups) call; a request with
// `X-Skip-Browsing-History: 1` leaves no record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "clock.hpp"
#include "db.hpp"
#include "http_types.hpp"

namespace velnor::ds {

struct BrowsingRecord {
    std::string id;
    std::string type;  // chat, group, profile, contact, article, moment, file, document, image, enterprise, other
    std::string target_id;
    std::string title;
    std::string description;
    std::string thumbnail;
    std::string path;
    int64_t time_ms = 0;
};

class HistoryStore {
  public:
    HistoryStore(Db& db, const Clock& clock);

    // Adds or refreshes (same type and target) the user's record.
    void add(const std::string& user_id, BrowsingRecord r);
    // Newest first; `has_more` when records follow the page.
    std::vector<BrowsingRecord> page(const std::string& user_id, int64_t page, int64_t limit, bool& has_more);
    bool remove(const std::string& user_id, const std::string& id);
    // All of the user's records, or those of one type.
    int64_t clear(const std::string& user_id, const std::string& type);

    static json to_json(const BrowsingRecord& r);

  private:
    Db& db_;
    const Clock& clock_;
};

// The service's one writer of browsing records (no-op until a store is installed, and for
// requests that ask to skip).
void install_browsing_history(HistoryStore* store);
void record_browsing(const Request& req, const std::string& user_id, BrowsingRecord r);

}  // namespace velnor::ds
