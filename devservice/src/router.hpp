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

    void add(std::string method, std::string pattern, Access access, Handler handler);

    struct Match {
        const Handler* handler = nullptr;
        Access access = Access::Public;
        std::string pattern;
        bool path_known = false;  // the path exists under another method
    };
    // Fills req.params on success.
    Match find(Request& req) const;

  private:
    struct Route {
        std::string method;
        std::string pattern;
        std::vector<std::string> segments;
        Access access;
        Handler handler;
    };
    std::vector<Route> routes_;
};

std::vector<std::string> split_path(std::string_view path);

}  // namespace velnor::ds
