// Glob, URL and path patterns of the permission set, and how candidates are matched against them.
//
// Every pattern is parsed when the application context is built; a pattern that does not parse
// throws ConfigError, which ends start-up.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace velnor::config {

struct ConfigError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A glob over labels: `*` matches any run of characters, `?` one character.
// Brackets and braces are not part of the syntax and make the pattern fail to parse.
class Glob {
  public:
    static Glob parse(std::string_view text);
    bool matches(std::string_view candidate) const;
    const std::string& text() const { return text_; }

  private:
    std::string text_;
};

// A URL pattern: scheme://host[:port]/path-glob.
//   host: an exact lowercase host, or labels where a label may be `*` (one label) and a leading
//         `*.` means one or more labels (any subdomain).
//   port: absent = the scheme's default port; `*` = any port.
//   path: a glob over the path where `**` crosses slashes and `*` stays within one segment.
class UrlPattern {
  public:
    static UrlPattern parse(std::string_view text);
    bool matches(std::string_view url) const;
    const std::string& text() const { return text_; }

  private:
    std::string text_;
    std::string scheme_;
    std::vector<std::string> host_labels_;  // "*" for one label; leading "**" for one or more
    std::optional<int> port_;               // nullopt: any
    std::string path_;
};

// A URL broken into what the scopes compare, or nullopt when it is not a plain absolute
// hierarchical URL with a canonical host (no userinfo, lowercase, no trailing dot, ASCII only).
struct ParsedUrl {
    std::string scheme;
    std::string host;
    int port = -1;  // effective port (default port of the scheme when absent)
    std::string path;
};
std::optional<ParsedUrl> parse_url(std::string_view url);
int default_port(std::string_view scheme);

// A path pattern: an absolute folder followed by `/**` (the folder and everything below it).
// `$APPCACHE` at the start stands for the application cache folder.
class PathPattern {
  public:
    static PathPattern parse(std::string_view text, const std::filesystem::path& app_cache);
    // Resolves the candidate (symbolic links, `.` and `..`) and tests the result.
    bool matches(std::string_view candidate) const;
    const std::filesystem::path& base() const { return base_; }

  private:
    std::filesystem::path base_;  // resolved
};

// Version texts of the form MAJOR.MINOR.PATCH with an optional -pre/+build part.
bool is_valid_version(std::string_view text);

}  // namespace velnor::config
