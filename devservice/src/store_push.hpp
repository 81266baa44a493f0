// Push tokens of the mobile apps: one per account and device.
#pragma once

#include <string>
#include <vector>

#include "clock.hpp"
#include "db.hpp"

namespace velnor::ds {

struct PushTokenRow {
    std::string user_id;
    std::string device_id;
    std::string platform;
    std::string token;
    std::string session_id;
    int64_t updated_at = 0;
};

class PushTokenStore {
  public:
    PushTokenStore(Db& db, const Clock& clock);

    void save(const PushTokenRow& row);
    // Removes the tokens registered under the session or for the device; gives the count.
    int remove(const std::string& user_id, const std::string& session_id, const std::string& device_id);
    std::vector<PushTokenRow> of_user(const std::string& user_id);

  private:
    Db& db_;
    const Clock& clock_;
};

}  // namespace velnor::ds
