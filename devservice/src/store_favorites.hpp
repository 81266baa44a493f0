// Favourites: each user's own kept records (chat messages, articles, moments), newest first.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "clock.hpp"
#include "db.hpp"
#include "http_types.hpp"

namespace velnor::ds {

struct FavoriteQuery {
    int64_t page = 1;
    int64_t limit = 20;
    std::string type;     // empty: every type
    std::string keyword;  // empty: no filter; else a case-insensitive part of the record's text
};

class FavoriteStore {
  public:
    FavoriteStore(Db& db, const Clock& clock);

    // Stores the record under a new id and gives it back as the service answers it.
    json add(const std::string& user_id, json record);
    // One page and whether another follows.
    std::pair<std::vector<json>, bool> list(const std::string& user_id, const FavoriteQuery& q);
    // False when the user has no such favourite (someone else's counts as none).
    bool remove(const std::string& user_id, const std::string& id);
    // How many of the user's favourites of that target were removed.
    int64_t remove_by_target(const std::string& user_id, const std::string& target_type,
                             const std::string& target_id);
    // Whether the user keeps a favourite of that target.
    bool has_target(const std::string& user_id, const std::string& target_type, const std::string& target_id);

  private:
    Db& db_;
    const Clock& clock_;
};

}  // namespace velnor::ds
