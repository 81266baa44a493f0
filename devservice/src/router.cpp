/*
 * Resolves a method and path to a handler by comparing path segments with every registered
 * pattern. Patterns are split once when added, and the request path is split by the same function,
 * so both follow the same rules. One pass tracks two winners, the best pattern for the path and
 * the best that also allows the method; comparing them separates an unknown path from a refused
 * method.
 */
#include "router.hpp"

namespace velnor::ds {

std::vector<std::string> split_path(std::string_view path) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i <= path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string_view::npos) j = path.size();
        // Empty pieces are dropped, so "/a//b/" and "a/b" both give "a", "b".
        if (j > i) out.emplace_back(path.substr(i, j - i));
        i = j + 1;
    }
    return out;
}

void Router::add(std::string method, std::string pattern, Access access, Handler handler,
                 size_t body_limit) {
    Route r{std::move(method), pattern, split_path(pattern), access, std::move(handler),
            body_limit ? body_limit : default_body_limit_};
    routes_.push_back(std::move(r));
}

Router::Match Router::find(Request& req) const {
    Match m;
    auto segs = split_path(req.path);
    const Route* best = nullptr;       // most literal pattern that matches path and method
    const Route* best_path = nullptr;  // most literal pattern that matches the path
    // Both patterns must have the same number of segments, which the size test in the loop
    // ensures. Equal patterns give false, so the route added first stays.
    auto more_literal = [](const Route& a, const Route* b) {
        if (!b) return true;
        for (size_t i = 0; i < a.segments.size(); ++i) {
            bool la = a.segments[i].empty() || a.segments[i][0] != ':';
            bool lb = b->segments[i].empty() || b->segments[i][0] != ':';
            if (la != lb) return la;
        }
        return false;
    };
    for (const auto& r : routes_) {
        if (r.segments.size() != segs.size()) continue;
        bool same = true;
        for (size_t i = 0; i < segs.size() && same; ++i) {
            const auto& p = r.segments[i];
            if ((p.empty() || p[0] != ':') && p != segs[i]) same = false;
        }
        if (!same) continue;
        if (more_literal(r, best_path)) best_path = &r;
        bool method_ok = r.method == req.method || (req.method == "HEAD" && r.method == "GET");
        if (method_ok && more_literal(r, best)) best = &r;
    }
    m.body_limit = best ? best->body_limit : default_body_limit_;
    if (!best_path) return m;
    // With GET "/messages/favorites" and DELETE "/messages/:id", DELETE on "/messages/favorites"
    // returns no handler but path_known set.
    m.path_known = true;
    // A path whose best pattern lacks this method is refused, not handed to a looser pattern.
    if (!best || more_literal(*best_path, best)) return m;
    std::map<std::string, std::string> params;
    for (size_t i = 0; i < segs.size(); ++i) {
        const auto& p = best->segments[i];
        if (!p.empty() && p[0] == ':') params[p.substr(1)] = segs[i];
    }
    req.params = std::move(params);
    // Points into routes_, so a Match must not be used after a later add(), which may move the
    // routes.
    m.handler = &best->handler;
    m.access = best->access;
    m.pattern = best->pattern;
    return m;
}

size_t Router::body_limit(const std::string& method, const std::string& path) const {
    // find() writes params into its request, so a throwaway one is used.
    Request probe;
    probe.method = method;
    probe.path = path;
    return find(probe).body_limit;
}

std::vector<std::pair<std::string, std::string>> Router::list() const {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& r : routes_) out.emplace_back(r.method, r.pattern);
    return out;
}

}  // namespace velnor::ds
