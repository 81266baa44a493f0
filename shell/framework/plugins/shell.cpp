// Shell plug-in ("shell"). The permission set grants none of its operations; should a call get
// through anyway, each refuses: the web content never starts programs or opens URLs here.
#include "framework/plugins/common.h"
#include "framework/plugins/factories.h"

namespace velnor::plugins {
namespace {

class ShellPlugin final : public fw::Plugin {
  public:
    std::string name() const override { return "shell"; }
    void register_operations(fw::Registry& r, fw::EventSink&) override {
        for (const char* op : {"open", "execute", "spawn", "stdin_write", "kill"}) {
            std::string text = std::string("shell.") + op + " is not allowed in this shell";
            r.add_operation("shell", op, {},
                            [text](const fw::CallContext&, const Json&, fw::Reply reply) {
                                reply(fw::Outcome::failure(text));
                            });
        }
    }
};

}  // namespace

std::unique_ptr<fw::Plugin> make_shell_plugin(const PluginEnv&) {
    return std::make_unique<ShellPlugin>();
}

}  // namespace velnor::plugins
