/*
 * Turns pattern texts into matchers and decides whether a label, URL or path falls under one.
 * Parsing throws ConfigError on bad text, while matching answers false for a candidate it cannot
 * read. A URL goes through parse_url() first, so scheme, port, host labels and path are compared
 * separately and not as raw text. Label globs and URL paths share wild_match(); folder patterns
 * compare resolved paths instead.
 */
#include "config/patterns.h"

#include <glib.h>

#include <algorithm>
#include <regex>

#include "framework/confine.h"

namespace velnor::config {

namespace fs = std::filesystem;

namespace {

// Classic wildcard match; `star_crosses` tells whether `*` may match '/'.
bool wild_match(std::string_view pat, std::string_view s, bool globstar_only_crosses) {
    // Backtracking matcher over a small alphabet of tokens: "**", "*", "?", literal.
    std::size_t p = 0, i = 0;
    std::size_t star_p = std::string_view::npos, star_i = 0;
    bool star_cross = false;
    while (i < s.size()) {
        if (p < pat.size() && pat[p] == '*') {
            bool dbl = p + 1 < pat.size() && pat[p + 1] == '*';
            star_cross = !globstar_only_crosses || dbl;
            p += dbl ? 2 : 1;
            star_p = p;
            star_i = i;
            continue;
        }
        if (p < pat.size() && (pat[p] == s[i] || (pat[p] == '?' && s[i] != '/'))) {
            ++p;
            ++i;
            continue;
        }
        // On a mismatch the latest star swallows one more character, s[star_i], and matching
        // resumes just after that star.
        if (star_p != std::string_view::npos && (star_cross || s[star_i] != '/')) {
            p = star_p;
            i = ++star_i;
            continue;
        }
        return false;
    }
    while (p < pat.size() && pat[p] == '*') ++p;
    return p == pat.size();
}

// Keeps empty pieces, so `a..b` gives `a`, an empty text and `b`; UrlPattern::parse() depends on
// this to refuse empty labels.
std::vector<std::string> split(std::string_view s, char sep) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        auto pos = s.find(sep, start);
        out.emplace_back(s.substr(start, pos == std::string_view::npos ? pos : pos - start));
        if (pos == std::string_view::npos) break;
        start = pos + 1;
    }
    return out;
}

bool is_host_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// Lower case only: parse_url() lowers a candidate's scheme, so a pattern in upper case could never
// equal it.
bool valid_scheme(std::string_view s) {
    if (s.empty() || !(s[0] >= 'a' && s[0] <= 'z')) return false;
    return std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    });
}

}  // namespace

Glob Glob::parse(std::string_view text) {
    if (text.empty()) throw ConfigError("empty glob pattern");
    for (char c : text) {
        if (c == '[' || c == ']' || c == '{' || c == '}' || c == '\\')
            throw ConfigError("glob pattern `" + std::string(text) + "` does not parse");
    }
    Glob g;
    g.text_ = std::string(text);
    return g;
}

// Passing false lets a single star run across '/' as well, since labels have no segments.
bool Glob::matches(std::string_view candidate) const { return wild_match(text_, candidate, false); }

// Returns -1 for a scheme without a known port; UrlPattern::parse() then insists on an explicit
// one.
int default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    return -1;
}

std::optional<ParsedUrl> parse_url(std::string_view url) {
    for (unsigned char c : url) {
        // Runs before GLib sees the text; an embedded NUL, for one, would cut short what c_str()
        // hands over.
        if (c <= 0x20 || c >= 0x7f || c == '\\') return std::nullopt;
    }
    std::string text(url);
    GError* err = nullptr;
    // The flag leaves percent escapes in the path as written, so the path glob does not take `%2F`
    // for a slash.
    GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_ENCODED, &err);
    if (!uri) {
        g_clear_error(&err);
        return std::nullopt;
    }
    ParsedUrl out;
    const char* scheme = g_uri_get_scheme(uri);
    const char* host = g_uri_get_host(uri);
    bool ok = scheme && host && *host && g_uri_get_userinfo(uri) == nullptr;
    if (ok) {
        out.scheme = scheme;
        std::transform(out.scheme.begin(), out.scheme.end(), out.scheme.begin(),
                       [](unsigned char c) { return static_cast<char>(g_ascii_tolower(c)); });
        out.host = host;
        int port = g_uri_get_port(uri);
        out.port = port > 0 ? port : default_port(out.scheme);
        const char* path = g_uri_get_path(uri);
        out.path = path && *path ? path : "/";
    }
    // The scheme, host and path pointers belong to uri, so their texts must be copied into out
    // before this release.
    g_uri_unref(uri);
    if (!ok) return std::nullopt;
    const std::string& h = out.host;
    // GLib has already split off the port, so a colon left in the host belongs to an IPv6 literal.
    if (h.find(':') != std::string::npos) {
        // IPv6 literal: compared as written, lowercase hex only.
        if (!std::all_of(h.begin(), h.end(), [](char c) {
                return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == ':' || c == '.';
            }))
            return std::nullopt;
    } else {
        // Canonical host names only: a trailing dot, an empty label, upper case or escapes are
        // other spellings of a name, and a scope must never pass a spelling it did not list.
        if (!std::all_of(h.begin(), h.end(), is_host_char)) return std::nullopt;
        if (h.front() == '.' || h.back() == '.' || h.find("..") != std::string::npos)
            return std::nullopt;
    }
    return out;
}

UrlPattern UrlPattern::parse(std::string_view text) {
    auto fail = [&] {
        return ConfigError("URL pattern `" + std::string(text) + "` does not parse");
    };
    auto sep = text.find("://");
    if (sep == std::string_view::npos) throw fail();
    UrlPattern p;
    p.text_ = std::string(text);
    p.scheme_ = std::string(text.substr(0, sep));
    if (!valid_scheme(p.scheme_)) throw fail();
    std::string_view rest = text.substr(sep + 3);
    auto slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    p.path_ = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
    std::string_view host = authority;
    if (auto colon = authority.rfind(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        std::string_view port = authority.substr(colon + 1);
        if (port == "*") {
            p.port_ = std::nullopt;
        } else {
            // At most five digits, so std::stoi cannot overflow; 99999 gets past this test and
            // fails the range check below.
            if (port.empty() || port.size() > 5 ||
                !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
                throw fail();
            int n = std::stoi(std::string(port));
            if (n < 1 || n > 65535) throw fail();
            p.port_ = n;
        }
    } else {
        int d = default_port(p.scheme_);
        if (d < 0) throw fail();
        p.port_ = d;
    }
    if (host.empty()) throw fail();
    auto labels = split(host, '.');
    for (std::size_t i = 0; i < labels.size(); ++i) {
        const auto& l = labels[i];
        if (l == "*") {
            // A leading star followed by more labels is stored as `**`: `*.example.com` becomes
            // `**`, `example`, `com`. A lone `*` remains a one-label wildcard.
            p.host_labels_.push_back(i == 0 && labels.size() > 1 ? "**" : "*");
            continue;
        }
        if (l.empty() ||
            !std::all_of(l.begin(), l.end(), [](char c) { return is_host_char(c) && c != '.'; }))
            throw fail();
        p.host_labels_.push_back(l);
    }
    if (p.path_.empty() || p.path_[0] != '/') throw fail();
    if (p.path_.find_first_of("[]{}\\") != std::string::npos) throw fail();
    return p;
}

bool UrlPattern::matches(std::string_view url) const {
    auto u = parse_url(url);
    if (!u) return false;
    if (u->scheme != scheme_) return false;
    if (port_ && u->port != *port_) return false;
    // An IPv6 host is compared whole and literally, so a `*` host pattern does not cover it.
    if (u->host.find(':') != std::string::npos) {
        if (host_labels_.size() != 1 || host_labels_[0] != u->host) return false;
    } else {
        auto labels = split(u->host, '.');
        // Labels are compared from the right. For `*.example.com` fixed drops from 3 to 2;
        // `a.b.example.com` has 4 labels, so off is 2 and `example` and `com` are checked. Plain
        // `example.com` has 2 labels, fewer than the 3 needed, and is refused.
        std::size_t fixed = host_labels_.size();
        bool any_prefix = !host_labels_.empty() && host_labels_[0] == "**";
        if (any_prefix) {
            --fixed;
            if (labels.size() < fixed + 1) return false;
        } else if (labels.size() != fixed) {
            return false;
        }
        std::size_t off = labels.size() - fixed;
        for (std::size_t i = 0; i < fixed; ++i) {
            const auto& want = host_labels_[host_labels_.size() - fixed + i];
            if (want != "*" && want != labels[off + i]) return false;
        }
    }
    return wild_match(path_, u->path, true);
}

PathPattern PathPattern::parse(std::string_view text, const fs::path& app_cache) {
    auto fail = [&] {
        return ConfigError("path pattern `" + std::string(text) + "` does not parse");
    };
    constexpr std::string_view kTail = "/**";
    if (text.size() <= kTail.size() || text.substr(text.size() - kTail.size()) != kTail)
        throw fail();
    std::string base(text.substr(0, text.size() - kTail.size()));
    constexpr std::string_view kVar = "$APPCACHE";
    if (base.rfind(kVar, 0) == 0) base = app_cache.string() + base.substr(kVar.size());
    // Checked after the expansion, so an unknown `$` variable fails, and so does a cache folder
    // whose own path holds one of these characters.
    if (base.find_first_of("*?[]{}$") != std::string::npos) throw fail();
    auto resolved = fw::resolve_path(base);
    if (!resolved) throw fail();
    PathPattern p;
    p.base_ = *resolved;
    return p;
}

bool PathPattern::matches(std::string_view candidate) const {
    if (candidate.empty() || candidate.find('\0') != std::string_view::npos) return false;
    // The candidate is resolved anew at each call, whereas base_ was resolved once in parse(). A
    // path that does not resolve counts as outside.
    auto resolved = fw::resolve_path(fs::path(std::string(candidate)));
    return resolved && fw::is_within(base_, *resolved);
}

// Numbers may not have leading zeros: `1.2.3-rc.1+5` passes, `1.02.3` and `1.2` do not.
bool is_valid_version(std::string_view text) {
    static const std::regex re(
        R"(^(0|[1-9]\d*)\.(0|[1-9]\d*)\.(0|[1-9]\d*)(-[0-9A-Za-z-]+(\.[0-9A-Za-z-]+)*)?(\+[0-9A-Za-z-]+(\.[0-9A-Za-z-]+)*)?$)");
    return std::regex_match(std::string(text), re);
}

}  // namespace velnor::config
