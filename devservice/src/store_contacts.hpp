// Contacts: for now only who has blocked whom (a blocked user cannot message the blocker).
#pragma once

#include <string>

#include "clock.hpp"
#include "db.hpp"

namespace velnor::ds {

class ContactStore {
  public:
    ContactStore(Db& db, const Clock& clock);

    void set_blocked(const std::string& user_id, const std::string& blocked_id, bool blocked);
    bool has_blocked(const std::string& user_id, const std::string& blocked_id);

  private:
    Db& db_;
    const Clock& clock_;
};

}  // namespace velnor::ds
