// Record ids: 24 lower-case hexadecimal digits, the first 8 the creation second, so ids of one
// kind sort roughly by age.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velnor::ds {

std::string new_id(int64_t now_seconds);
// 24 hexadecimal digits (either case).
bool is_id(std::string_view s);
// The id in its stored (lower-case) form, or empty when `s` is not an id.
std::string id_or_empty(std::string_view s);

}  // namespace velnor::ds
