#pragma once

#include <optional>
#include <string>

namespace velnor::plugins {

// "zh_CN.UTF-8" -> "zh-CN"; "C" and "POSIX" -> none.
std::optional<std::string> bcp47_from_posix_locale(const std::string& posix);
std::optional<std::string> current_locale_tag();

}  // namespace velnor::plugins
