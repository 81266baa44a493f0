// Clipboard plug-in ("clipboard"). Only writing text is granted.
//
// write_text {text} -> null   (also accepts {data: text})
#include "framework/plugins/common.h"
#include "framework/plugins/factories.h"

namespace velnor::plugins {
namespace {

class ClipboardPlugin final : public fw::Plugin {
  public:
    explicit ClipboardPlugin(const PluginEnv& env) : env_(env) {}
    std::string name() const override { return "clipboard"; }
    void register_operations(fw::Registry& r, fw::EventSink&) override {
        add_op(r, "clipboard", "write_text", {},
               [this](const fw::CallContext&, const Json& args, fw::Reply reply) {
                   // A missing or null "text" falls back to "data", but a "text" of another type
                   // throws at once. When both are absent the error names "data".
                   auto text = arg_opt_string(args, "text");
                   if (!text) text = arg_string(args, "data");
                   if (!env_.clipboard) throw OpError("the clipboard is not available");
                   // The null check comes before this hand-over because add_op turns exceptions
                   // into refusals only while the handler itself runs. The text is copied into the
                   // job, and the plug-in must outlive it because the job reads env_.
                   on_main(env_, [this, text = *text, reply] {
                       env_.clipboard->write_text(text);
                       reply(fw::Outcome::success());
                   });
               });
    }

  private:
    PluginEnv env_;
};

}  // namespace

std::unique_ptr<fw::Plugin> make_clipboard_plugin(const PluginEnv& env) {
    return std::make_unique<ClipboardPlugin>(env);
}

}  // namespace velnor::plugins
