// What the test hooks change in the request path: forced replies and per-route request counts.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "http_types.hpp"

namespace velnor::ds {

// A reply installed through the test hooks in place of a route's own.
struct ForcedReply {
    std::string method;  // empty = any
    unsigned status = 500;
    std::string message;
    std::string error_code;
    std::optional<json> body;  // sent verbatim instead of the envelope
    int remaining = -1;        // -1 = until cleared
    bool drop = false;         // close the connection without a reply
    bool after_route = false;  // the route runs first (its work is done), then this replaces
                               // its reply: a reply lost on the way back
};

struct Interception {
    Response reply;
    bool after_route = false;
};

class TestControls {
  public:
    // Counts the request and gives the forced reply for it, if one is installed (using it up).
    std::optional<Interception> intercept(const std::string& method, const std::string& path);

    void force(const std::string& path, const ForcedReply& reply) { forced_[path] = reply; }
    void clear(const std::string& path) { forced_.erase(path); }
    void clear_all() { forced_.clear(); }

    // "METHOD /path" → count.
    const std::map<std::string, int64_t>& counts() const { return counts_; }
    int64_t count(const std::string& path, const std::string& method) const;
    void reset_counts() { counts_.clear(); }

  private:
    std::map<std::string, ForcedReply> forced_;  // by path
    std::map<std::string, int64_t> counts_;
};

}  // namespace velnor::ds
