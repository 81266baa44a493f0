// Opener plug-in ("opener").
//
// open_path {path} -> null. Opens an existing file or folder inside the application cache
//           folder with its default application (checked by the set, resolved again here).
// open_url  {url}  -> always refused: the set has no URL scope for it, and this handler refuses
//           too should one ever be added by mistake.
#include <filesystem>

#include "framework/plugins/common.h"
#include "framework/plugins/factories.h"

namespace velnor::plugins {
namespace {

class OpenerPlugin final : public fw::Plugin {
  public:
    explicit OpenerPlugin(const PluginEnv& env) : env_(env) {}
    std::string name() const override { return "opener"; }
    void register_operations(fw::Registry& r, fw::EventSink&) override {
        add_op(r, "opener", "open_path", {fw::ScopeKind::Path, "path"},
               [this](const fw::CallContext&, const Json& args, fw::Reply reply) {
                   auto path = arg_string(args, "path");
                   if (env_.app_cache_dir.empty())
                       throw OpError("the application cache folder is unknown");
                   auto resolved = confine_path(env_.app_cache_dir, path);
                   std::error_code ec;
                   if (!std::filesystem::exists(resolved, ec))
                       throw OpError("no such file: " + path);
                   if (!env_.opener) throw OpError("opening files is not available");
                   on_main(env_, [this, resolved, reply] {
                       std::string err = env_.opener->open_path(resolved.string());
                       reply(err.empty() ? fw::Outcome::success() : fw::Outcome::failure(err));
                   });
               });
        add_op(r, "opener", "open_url", {fw::ScopeKind::Url, "url"},
               [](const fw::CallContext&, const Json&, fw::Reply reply) {
                   reply(fw::Outcome::failure("opener.open_url is not allowed in this shell"));
               });
    }

  private:
    PluginEnv env_;
};

}  // namespace

std::unique_ptr<fw::Plugin> make_opener_plugin(const PluginEnv& env) {
    return std::make_unique<OpenerPlugin>(env);
}

}  // namespace velnor::plugins
