/*
 * Writes a line to stderr with the local time of day in front, flushing at once through std::endl.
 */
#include "log.hpp"

#include <ctime>
#include <iostream>

namespace velnor::ds {

void log_line(const std::string& line) {
    std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%H:%M:%S", &local);
    std::cerr << "[devservice " << stamp << "] " << line << std::endl;
}

}  // namespace velnor::ds
