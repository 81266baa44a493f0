// OS-information plug-in ("os"). Every operation takes no arguments.
//
// platform -> "linux"; os_type -> "linux"; family -> "unix"; exe_extension -> "";
// arch -> uname's machine ("x86_64", "aarch64", ...); version -> uname's release;
// locale -> BCP-47 tag from LC_ALL / LC_MESSAGES / LANG (e.g. "zh-CN"), null for C/POSIX.
#include <sys/utsname.h>

#include <clocale>
#include <cstdlib>

#include "framework/plugins/common.h"
#include "framework/plugins/factories.h"
#include "framework/plugins/os_info.h"

namespace velnor::plugins {

// Cuts at the first "." or "@", so "de_DE@euro" becomes "de_DE" and then "de-DE". With neither
// present, find_first_of gives npos and the whole string is kept.
std::optional<std::string> bcp47_from_posix_locale(const std::string& posix) {
    // language[_territory][.codeset][@modifier]
    std::string s = posix.substr(0, posix.find_first_of(".@"));
    // Tested after the cut, so "C.UTF-8" also counts as no locale.
    if (s.empty() || s == "C" || s == "POSIX") return std::nullopt;
    for (char& c : s) {
        if (c == '_') c = '-';
    }
    return s;
}

std::optional<std::string> current_locale_tag() {
    // The first variable that is set and not empty decides, even when it yields no tag: LC_ALL=C
    // with LANG=zh_CN.UTF-8 gives none, not "zh-CN".
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(var);
        if (v && *v) return bcp47_from_posix_locale(v);
    }
    // A null second argument only queries the process locale and changes nothing.
    const char* cur = std::setlocale(LC_MESSAGES, nullptr);
    return cur ? bcp47_from_posix_locale(cur) : std::nullopt;
}

namespace {

class OsPlugin final : public fw::Plugin {
  public:
    std::string name() const override { return "os"; }
    void register_operations(fw::Registry& r, fw::EventSink&) override {
        add_sync_op(r, "os", "platform", {}, [](const Json&) -> Json { return "linux"; });
        add_sync_op(r, "os", "os_type", {}, [](const Json&) -> Json { return "linux"; });
        add_sync_op(r, "os", "family", {}, [](const Json&) -> Json { return "unix"; });
        add_sync_op(r, "os", "exe_extension", {}, [](const Json&) -> Json { return ""; });
        add_sync_op(r, "os", "arch", {}, [](const Json&) -> Json { return machine_arch(); });
        add_sync_op(r, "os", "version", {}, [](const Json&) -> Json {
            struct utsname u {};
            // A failed uname answers with an empty string rather than an error, so callers must
            // accept "" as a version.
            if (uname(&u) != 0) return "";
            return fw::lossy_utf8(u.release);
        });
        add_sync_op(r, "os", "locale", {}, [](const Json&) -> Json {
            // No tag becomes JSON null, which keeps it distinct from an empty string.
            auto tag = current_locale_tag();
            return tag ? Json(fw::lossy_utf8(*tag)) : Json(nullptr);
        });
    }
};

}  // namespace

std::unique_ptr<fw::Plugin> make_os_plugin(const PluginEnv&) {
    return std::make_unique<OsPlugin>();
}

}  // namespace velnor::plugins
