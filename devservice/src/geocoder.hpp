// The geocoding services' stand-in (routes_geocoder.cpp): answers /geocoder/..., else nullopt.
// A test hook makes every reply of one instance answer a forced status and body.
#pragma once
#include <mutex>
#include <optional>

#include "routes.hpp"

namespace velnor::ds {

class Geocoder {
  public:
    std::optional<Response> handle(const Request& req);
    void add_hooks(Routes r);

  private:
    std::mutex mutex_;
    unsigned forced_status_ = 0;
    std::string forced_body_;
};

}  // namespace velnor::ds
