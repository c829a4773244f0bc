/*
 * Takes a fresh list of names on every call and counts those the platform's own comparison
 * accepts.
 */
#include <algorithm>

#include "brenk/processes.h"

namespace brenk::processes {

std::size_t count_running(std::string_view name) {
  const std::vector<std::string> names = executable_names();
  return static_cast<std::size_t>(
      std::count_if(names.begin(), names.end(), [&](const std::string& n) { return same_executable_name(n, name); }));
}

}  // namespace brenk::processes
