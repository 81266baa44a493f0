// Search: each user's own keyword history, the lookups of people and groups by name, and the
// LIKE patterns they bind.
#pragma once

#include <string>
#include <vector>

#include "clock.hpp"
#include "db.hpp"

namespace velnor::ds {

// A pattern for `LIKE ? ESCAPE '\'` that matches `keyword` anywhere, with %, _ and \ literal.
std::string like_contains(const std::string& keyword);

class SearchStore {
  public:
    static constexpr size_t kKept = 20;

    SearchStore(Db& db, const Clock& clock);

    // Moves the keyword to the front of the user's history and keeps the newest `kKept`.
    void record(const std::string& user_id, const std::string& keyword);
    std::vector<std::string> list(const std::string& user_id, int64_t limit);
    void clear(const std::string& user_id);

    // Active users other than `except_id` whose username or nickname holds the keyword.
    std::vector<std::string> users_matching(const std::string& keyword, const std::string& except_id);
    // Group conversations `member_id` is an active member of whose name holds the keyword.
    std::vector<std::string> groups_matching(const std::string& keyword, const std::string& member_id);

  private:
    Db& db_;
    const Clock& clock_;
};

}  // namespace velnor::ds
