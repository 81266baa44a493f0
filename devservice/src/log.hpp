// One line to the service log (stderr), stamped with the time of day.
#pragma once

#include <string>

namespace velnor::ds {

void log_line(const std::string& line);

}  // namespace velnor::ds
