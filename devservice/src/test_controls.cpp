/*
 * Counts every request passed to intercept, then answers with the forced reply stored for its
 * path, if the method fits.
 */
#include "test_controls.hpp"

namespace velnor::ds {

std::optional<Interception> TestControls::intercept(const std::string& method,
                                                    const std::string& path) {
    counts_[method + " " + path]++;
    auto it = forced_.find(path);
    if (it == forced_.end() || (!it->second.method.empty() && it->second.method != method)) {
        return std::nullopt;
    }
    // Copied because the next line may erase the entry. A `remaining` of 2 serves two replies and
    // is then removed; -1 is never counted down.
    ForcedReply f = it->second;
    if (it->second.remaining > 0 && --it->second.remaining == 0) forced_.erase(it);
    Response r;
    if (f.body) {
        r.status = f.status;
        r.body = f.body->dump();
    } else {
        r = fail(f.status, f.message.empty() ? default_text_for(f.status) : f.message,
                 f.error_code);
    }
    if (f.drop) r.headers.emplace_back("X-Devservice-Drop", "1");
    return Interception{std::move(r), f.after_route};
}

int64_t TestControls::count(const std::string& path, const std::string& method) const {
    int64_t n = 0;
    for (const auto& [key, c] : counts_) {
        // Keys look like "GET /path", so the first space splits them; an empty method sums over
        // all methods.
        auto space = key.find(' ');
        if (key.substr(space + 1) == path && (method.empty() || key.substr(0, space) == method)) {
            n += c;
        }
    }
    return n;
}

}  // namespace velnor::ds
