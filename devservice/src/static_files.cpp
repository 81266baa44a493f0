/*
 * Maps decoded request paths to files under one root folder and builds the replies. A path first
 * goes through `resolve`, which yields a canonical path inside the root or nothing; `serve` then
 * reads that file, or falls back to the application's index.html for page addresses. The root is
 * fixed at construction.
 */
#include "static_files.hpp"

#include <fstream>
#include <sstream>

#include "router.hpp"

namespace fs = std::filesystem;

namespace velnor::ds {

namespace {
std::optional<std::string> read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Compares whole path components, not text, so with root /srv/app the path /srv/app2/x is outside
// although it shares the prefix. The root itself counts as inside.
bool is_inside(const fs::path& root, const fs::path& candidate) {
    auto r = root.begin();
    auto c = candidate.begin();
    for (; r != root.end(); ++r, ++c) {
        if (c == candidate.end() || *r != *c) return false;
    }
    return true;
}
}  // namespace

StaticFiles::StaticFiles(fs::path root) {
    std::error_code ec;
    // `resolve` compares canonical paths with this one, so a root reached through a symbolic link
    // must be resolved here too, or no file would match. The weak form also accepts a folder that
    // does not exist yet.
    root_ = fs::weakly_canonical(fs::absolute(root), ec);
    if (ec) root_ = fs::absolute(root);
}

std::optional<fs::path> StaticFiles::resolve(const std::string& decoded_path) const {
    if (decoded_path.find('\0') != std::string::npos) return std::nullopt;
    // On Windows a backslash separates folders, so one segment could hide several.
    if (decoded_path.find('\\') != std::string::npos) return std::nullopt;
    fs::path rel;
    for (const auto& seg : split_path(decoded_path)) {
        if (seg == "." || seg == "..") return std::nullopt;
        rel /= seg;
    }
    fs::path candidate = root_ / rel;
    std::error_code ec;
    // Symbolic links inside the folder must not lead out of it either.
    fs::path real = fs::weakly_canonical(candidate, ec);
    if (ec || !is_inside(root_, real)) return std::nullopt;
    return real;
}

std::optional<Response> StaticFiles::serve(const std::string& decoded_path, bool wants_html) const {
    auto file = resolve(decoded_path);
    std::error_code ec;
    // A folder address, the root included, is answered with the index.html in it.
    if (file && fs::is_directory(*file, ec)) *file /= "index.html";
    if (file && fs::is_regular_file(*file, ec)) {
        if (auto body = read_file(*file)) {
            Response r = text_reply(200, mime_type_for(*file), std::move(*body));
            // Browsers may keep the file but must revalidate it before each reuse, so a new build
            // shows up.
            r.headers.emplace_back("Cache-Control", "no-cache");
            return r;
        }
    }
    // History-mode fallback: page addresses (no file extension in the last segment, or a browser
    // asking for HTML) get the application's index.html.
    auto segs = split_path(decoded_path);
    bool has_ext = !segs.empty() && segs.back().find('.') != std::string::npos;
    // A path `resolve` refused gets no page. Otherwise a missing "/chat/42" gets index.html, while
    // a missing "/app.js" gets it only if the client wants HTML.
    if (!file || (has_ext && !wants_html)) return std::nullopt;
    if (auto body = read_file(root_ / "index.html")) {
        Response r = text_reply(200, "text/html; charset=utf-8", std::move(*body));
        r.headers.emplace_back("Cache-Control", "no-cache");
        return r;
    }
    return std::nullopt;
}

std::string mime_type_for(const fs::path& file) {
    static const std::pair<const char*, const char*> table[] = {
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json; charset=utf-8"},
        {".map", "application/json; charset=utf-8"},
        {".webmanifest", "application/manifest+json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".webp", "image/webp"},
        {".ico", "image/x-icon"},
        {".woff", "font/woff"},
        {".woff2", "font/woff2"},
        {".ttf", "font/ttf"},
        {".wasm", "application/wasm"},
        {".txt", "text/plain; charset=utf-8"},
        {".mp3", "audio/mpeg"},
        {".wav", "audio/wav"},
        {".ogg", "audio/ogg"},
        {".mp4", "video/mp4"},
        {".webm", "video/webm"},
    };
    std::string ext = file.extension().string();
    // `std::tolower` is undefined for negative values, hence the cast; "LOGO.PNG" then matches
    // ".png".
    for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const auto& [e, type] : table) {
        if (ext == e) return type;
    }
    return "application/octet-stream";
}

}  // namespace velnor::ds
