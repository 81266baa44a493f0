// Debug reports the client's diagnostics panel uploads: kept as they arrived, newest last.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "clock.hpp"
#include "db.hpp"

namespace velnor::ds {

struct DebugReport {
    int64_t id = 0;
    int64_t received_at = 0;  // milliseconds
    std::string body;         // the report as JSON text
};

class DebugReportStore {
  public:
    // The route is open without sign-in, so only the newest kMaxKept reports stay.
    static constexpr int64_t kMaxKept = 500;

    DebugReportStore(Db& db, const Clock& clock);

    DebugReport add(const std::string& body);
    std::optional<DebugReport> last();

  private:
    Db& db_;
    const Clock& clock_;
};

}  // namespace velnor::ds
