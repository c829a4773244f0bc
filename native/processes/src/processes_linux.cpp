/*
 * Walks /proc, where a folder named in digits alone is a process, and gathers at most one file
 * name from each. Names stay raw bytes from reading to comparison.
 */
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <memory>

#include "brenk/processes.h"

namespace brenk::processes {
namespace {

std::string base_name(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

struct CloseDir {
  void operator()(DIR* dir) const { closedir(dir); }
};

}  // namespace

std::vector<std::string> executable_names() {
  std::vector<std::string> names;
  std::unique_ptr<DIR, CloseDir> proc(opendir("/proc"));
  if (!proc) return names;
  while (dirent* entry = readdir(proc.get())) {
    std::string pid = entry->d_name;
    if (pid.empty() || !std::all_of(pid.begin(), pid.end(), [](unsigned char c) { return std::isdigit(c); }))
      continue;
    std::string dir = "/proc/" + pid;
    char target[4096];
    // readlink writes no terminating NUL, so the path's length comes from n alone.
    ssize_t n = readlink((dir + "/exe").c_str(), target, sizeof target - 1);
    if (n > 0) {
      std::string path(target, static_cast<std::size_t>(n));
      const std::string deleted = " (deleted)";  // the file was replaced meanwhile
      // "/opt/app (deleted)", 18 characters, loses the last 10 and leaves "/opt/app", so a copy
      // still running from a replaced file keeps counting under its name.
      if (path.size() > deleted.size() && path.ends_with(deleted)) path.resize(path.size() - deleted.size());
      names.push_back(base_name(path));
      continue;
    }
    // A process whose executable may not be looked at: its command line.
    std::ifstream cmdline(dir + "/cmdline", std::ios::binary);
    std::string first;
    // Arguments are separated by NULs, so this reads just the first; an empty command line, as
    // kernel threads have, adds no name.
    if (cmdline && std::getline(cmdline, first, '\0') && !first.empty()) names.push_back(base_name(first));
  }
  return names;
}

// One file name is one byte sequence.
bool same_executable_name(std::string_view a, std::string_view b) { return a == b; }

}  // namespace brenk::processes
