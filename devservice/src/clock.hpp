// The service's one clock. Tests hand in their own seconds so expiry can be stepped through.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <utility>

namespace velnor::ds {

class Clock {
  public:
    // Empty: the system clock.
    explicit Clock(std::function<int64_t()> seconds = {}) : seconds_(std::move(seconds)) {}

    int64_t seconds() const {
        if (seconds_) return seconds_();
        return std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    }
    // A stepped clock has whole seconds only.
    int64_t millis() const {
        if (seconds_) return seconds_() * 1000;
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    }

  private:
    std::function<int64_t()> seconds_;
};

}  // namespace velnor::ds
