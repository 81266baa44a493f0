/*
 * Stores grants under the pair of plug-in and operation and answers whether a call may run. A call
 * is refused unless a grant exists, its window and web-view labels match and its scoped argument,
 * if it has one, lies inside the scope. The lookups share find(), so a missing grant reads as a
 * refusal everywhere.
 */
#include "config/permissions.h"

#include <algorithm>

namespace velnor::config {

// A second grant for the same pair replaces the first; their lists are not merged.
void PermissionSet::grant(const std::string& plugin, const std::string& operation, Grant g) {
    grants_[{plugin, operation}] = std::move(g);
}

// The pointer refers into the map and survives the adding of other pairs, because map nodes do not
// move.
const Grant* PermissionSet::find(const std::string& plugin, const std::string& operation) const {
    auto it = grants_.find({plugin, operation});
    return it == grants_.end() ? nullptr : &it->second;
}

bool PermissionSet::is_granted(const std::string& plugin, const std::string& operation) const {
    return find(plugin, operation) != nullptr;
}

bool PermissionSet::url_in_scope(const std::string& plugin, const std::string& operation,
                                 const std::string& url) const {
    const Grant* g = find(plugin, operation);
    return g && std::any_of(g->urls.begin(), g->urls.end(),
                            [&](const UrlPattern& p) { return p.matches(url); });
}

std::optional<std::string> PermissionSet::check(const std::string& plugin,
                                                const std::string& operation,
                                                const fw::ScopeArg& scope,
                                                const fw::CallContext& caller,
                                                const fw::Json& args) const {
    const std::string name = plugin + "." + operation;
    const Grant* g = find(plugin, operation);
    auto any = [](const std::vector<Glob>& globs, const std::string& label) {
        return std::any_of(globs.begin(), globs.end(),
                           [&](const Glob& p) { return p.matches(label); });
    };
    // Both labels must match, and an empty glob list matches nothing, so a grant without windows
    // or web views refuses callers.
    if (!g || !any(g->windows, caller.window_label) || !any(g->webviews, caller.webview_label)) {
        return name + " not allowed: not granted to window '" + caller.window_label + "'";
    }
    // An operation without a scoped argument is accepted here, before args is looked at.
    if (scope.kind == fw::ScopeKind::None) return std::nullopt;

    const std::string command = "plugin:" + plugin + "|" + operation;
    if (!args.is_object() || !args.contains(scope.key)) {
        return fw::invalid_args_text(scope.key, command, "missing field `" + scope.key + "`");
    }
    const auto& v = args.at(scope.key);
    if (!v.is_string()) {
        return fw::invalid_args_text(scope.key, command, "invalid type: expected a string");
    }
    const std::string value = v.get<std::string>();
    bool inside = false;
    if (scope.kind == fw::ScopeKind::Url) {
        inside = url_in_scope(plugin, operation, value);
    } else {
        // Kinds other than None and Url are tested as paths.
        inside = std::any_of(g->paths.begin(), g->paths.end(),
                             [&](const PathPattern& p) { return p.matches(value); });
    }
    if (!inside) return name + " not allowed: '" + value + "' is outside the allowed scope";
    return std::nullopt;
}

}  // namespace velnor::config
