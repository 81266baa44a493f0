/*
 * Resolves absolute paths component by component through their symbolic links, and accepts a
 * candidate only if its resolved form lies in the resolved folder.
 */
#include "framework/confine.h"

#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <string>
#include <vector>

namespace velnor::fw {

namespace fs = std::filesystem;

std::optional<fs::path> resolve_path(const fs::path& path) {
    if (!path.is_absolute()) return std::nullopt;
    std::deque<std::string> pending;
    for (const auto& part : path.relative_path()) pending.push_back(part.string());
    fs::path out = "/";
    int links = 0;
    while (!pending.empty()) {
        std::string c = std::move(pending.front());
        pending.pop_front();
        if (c.empty() || c == ".") continue;
        if (c == "..") {
            // The parent of "/" is "/", so surplus ".." parts stay at the root.
            out = out.parent_path();
            continue;
        }
        fs::path next = out / c;
        struct stat st {};
        if (::lstat(next.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            // Ends link cycles: the 41st link gives nullopt.
            if (++links > 40) return std::nullopt;
            std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 4096) + 1,
                               '\0');
            ssize_t n = ::readlink(next.c_str(), target.data(), target.size());
            if (n < 0) return std::nullopt;
            target.resize(static_cast<std::size_t>(n));
            fs::path t(target);
            std::vector<std::string> parts;
            for (const auto& part : t.relative_path()) parts.push_back(part.string());
            // The target's parts go ahead of what is left, relative to the link's folder. For
            // /a/l/x with l pointing to ../b, out is /a and pending becomes "..", "b", "x", giving
            // /b/x.
            pending.insert(pending.begin(), parts.begin(), parts.end());
            if (t.is_absolute()) out = "/";
            continue;
        }
        // A component lstat cannot find is kept as written, so a file yet to be created still
        // resolves.
        out = std::move(next);
    }
    return out;
}

bool is_within(const fs::path& folder, const fs::path& path) {
    auto f = folder.begin();
    auto p = path.begin();
    for (; f != folder.end(); ++f, ++p) {
        if (f->empty() && std::next(f) == folder.end()) break;  // trailing separator
        // Compares whole components, so /srvx is not within /srv.
        if (p == path.end() || *f != *p) return false;
    }
    return true;
}

std::optional<fs::path> resolve_within(const fs::path& folder, const fs::path& candidate) {
    auto real_folder = resolve_path(folder);
    auto real = resolve_path(candidate);
    if (!real_folder || !real || !is_within(*real_folder, *real)) return std::nullopt;
    return real;
}

}  // namespace velnor::fw
