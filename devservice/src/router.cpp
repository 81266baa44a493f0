#include "router.hpp"

namespace velnor::ds {

std::vector<std::string> split_path(std::string_view path) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i <= path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string_view::npos) j = path.size();
        if (j > i) out.emplace_back(path.substr(i, j - i));
        i = j + 1;
    }
    return out;
}

void Router::add(std::string method, std::string pattern, Access access, Handler handler) {
    Route r{std::move(method), pattern, split_path(pattern), access, std::move(handler)};
    routes_.push_back(std::move(r));
}

Router::Match Router::find(Request& req) const {
    Match m;
    auto segs = split_path(req.path);
    for (const auto& r : routes_) {
        if (r.segments.size() != segs.size()) continue;
        std::map<std::string, std::string> params;
        bool same = true;
        for (size_t i = 0; i < segs.size() && same; ++i) {
            const auto& p = r.segments[i];
            if (!p.empty() && p[0] == ':') {
                params[p.substr(1)] = segs[i];
            } else if (p != segs[i]) {
                same = false;
            }
        }
        if (!same) continue;
        if (r.method != req.method && !(req.method == "HEAD" && r.method == "GET")) {
            m.path_known = true;
            continue;
        }
        req.params = std::move(params);
        m.handler = &r.handler;
        m.access = r.access;
        m.pattern = r.pattern;
        m.path_known = true;
        return m;
    }
    return m;
}

}  // namespace velnor::ds
