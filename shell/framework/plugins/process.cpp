// Process plug-in ("process").
//
// relaunch {} -> null. Answers first, then hands over to the shell's relaunch hook, which quits
// the main loop; the shell then calls exec_self() to start again with the same arguments.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "framework/plugins/common.h"
#include "framework/plugins/factories.h"

namespace velnor::plugins {

namespace {
// Atomic because the operation handler sets it while relaunch_requested may read it from another
// thread.
std::atomic<bool> g_relaunch{false};
}  // namespace

bool relaunch_requested() { return g_relaunch.load(); }

// Returns only when execv fails; on success the process image is replaced and no destructors run.
void exec_self() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> parts;
    std::string cur;
    // Arguments end in a null byte, so "a\0\0b\0" gives "a", "" and "b"; empty arguments survive.
    for (char c : all) {
        if (c == '\0') {
            parts.push_back(cur);
            cur.clear();
        } else {
            cur.push_back(c);
        }
    }
    if (!cur.empty()) parts.push_back(cur);
    // These pointers refer into the strings in parts, which must stay alive and unchanged until
    // execv.
    std::vector<char*> argv;
    for (auto& p : parts) argv.push_back(p.data());
    if (argv.empty()) argv.push_back(const_cast<char*>("velnor-app"));
    // execv finds the end of the list by this null pointer.
    argv.push_back(nullptr);
    ::execv("/proc/self/exe", argv.data());
    std::perror("relaunch failed");
}

namespace {

class ProcessPlugin final : public fw::Plugin {
  public:
    explicit ProcessPlugin(const PluginEnv& env) : env_(env) {}
    std::string name() const override { return "process"; }
    void register_operations(fw::Registry& r, fw::EventSink&) override {
        add_op(r, "process", "relaunch", {},
               [this](const fw::CallContext&, const Json&, fw::Reply reply) {
                   if (!env_.relaunch) throw OpError("relaunching is not available");
                   // Set after the hook check, so a refused call leaves the flag false, and before
                   // the hook is scheduled, so it is already true when the main loop quits.
                   g_relaunch = true;
                   reply(fw::Outcome::success());
                   on_main(env_, [this] { env_.relaunch(); });
               });
    }

  private:
    PluginEnv env_;
};

}  // namespace

std::unique_ptr<fw::Plugin> make_process_plugin(const PluginEnv& env) {
    return std::make_unique<ProcessPlugin>(env);
}

}  // namespace velnor::plugins
