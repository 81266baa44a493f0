// A small method + path router. Patterns are "/"-separated; a segment ":name" captures one segment.
// Where several patterns match a path, a literal segment wins over a capture at the first place
// they differ ("/messages/favorites" before "/messages/:id"), whatever the order they were added.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "http_types.hpp"

namespace velnor::ds {

enum class Access { Public, Authenticated };

class Router {
  public:
    using Handler = std::function<Response(Request&)>;

    // `default_body_limit`: the body limit of routes that name none.
    explicit Router(size_t default_body_limit = kDefaultBodyLimit)
        : default_body_limit_(default_body_limit) {}

    // `body_limit` (0: the router's default) bounds the request body; the server refuses a longer
    // one with 413 while reading it.
    void add(std::string method, std::string pattern, Access access, Handler handler,
             size_t body_limit = 0);

    struct Match {
        const Handler* handler = nullptr;
        Access access = Access::Public;
        std::string pattern;
        bool path_known = false;  // the path exists under another method
        size_t body_limit = 0;
    };
    // Fills req.params on success.
    Match find(Request& req) const;
    // The body limit for a request line: the route's, else the router's default.
    size_t body_limit(const std::string& method, const std::string& path) const;
    // Every route as "METHOD pattern", in the order added.
    std::vector<std::pair<std::string, std::string>> list() const;

  private:
    struct Route {
        std::string method;
        std::string pattern;
        std::vector<std::string> segments;
        Access access;
        Handler handler;
        size_t body_limit;
    };
    std::vector<Route> routes_;
    size_t default_body_limit_;
};

std::vector<std::string> split_path(std::string_view path);

}  // namespace velnor::ds
