// The resolved permission set: which plug-in operations the web content may call, from which
// windows, and with which URL or path scope. Compiled in; nothing changes it at run time.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/patterns.h"
#include "framework/plugin.h"

namespace velnor::config {

// One granted operation.
struct Grant {
    std::vector<Glob> windows;
    std::vector<Glob> webviews;
    // The scope the operation's URL or path argument must match, for operations that take one.
    // Empty lists refuse every value.
    std::vector<UrlPattern> urls;
    std::vector<PathPattern> paths;
};

class PermissionSet {
  public:
    void grant(const std::string& plugin, const std::string& operation, Grant g);
    bool is_granted(const std::string& plugin, const std::string& operation) const;

    // Checks one call. nullopt when it may run, else the refusal text. `scope` is how the
    // plug-in declared the operation's scoped argument.
    std::optional<std::string> check(const std::string& plugin, const std::string& operation,
                                     const fw::ScopeArg& scope, const fw::CallContext& caller,
                                     const fw::Json& args) const;

    // Whether a URL lies inside the URL scope of a granted operation (whoever asks). The HTTP
    // plug-in checks every redirect with it.
    bool url_in_scope(const std::string& plugin, const std::string& operation,
                      const std::string& url) const;

    std::size_t size() const { return grants_.size(); }
    const Grant* find(const std::string& plugin, const std::string& operation) const;

  private:
    std::map<std::pair<std::string, std::string>, Grant> grants_;
};

}  // namespace velnor::config
