// The order of a child's system calls, recorded by strace, for the native
// libraries' test programs on Linux: that a new file reaches the disk
// before the rename that puts it in place shows nowhere but there.
//
// traced_child() runs the running test again as a child in a role (see
// child_process.h) under strace, which scripts/deps.sh installs, and
// returns the record's lines; flushed_before_rename() reads them.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "child_process.h"

namespace brenk::testing {

// The calls that open, write, flush, close and rename files, of the child
// and of every thread or process it starts.
inline std::vector<std::string> traced_child(const std::string& role, const std::filesystem::path& record) {
  ChildProcess child(role, this_program(),
                     {"strace", "-f", "-qq", "-s", "4096", "-o", record.string(), "-e",
                      "trace=openat,write,pwrite64,writev,fsync,fdatasync,close,rename,renameat,renameat2"});
  EXPECT_EQ(child.wait(), 0) << "the traced child failed (strace comes with scripts/deps.sh)";
  std::ifstream in(record);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Whether the file that was renamed onto `destination` had been flushed
// (fsync or fdatasync on a descriptor of it, after its last write) before
// that rename; false when nothing was renamed onto it.
inline bool flushed_before_rename(const std::vector<std::string>& trace, const std::string& destination) {
  static const std::string quoted = R"re("((?:[^"\\]|\\.)*)")re";
  static const std::regex open(R"(^\d+ +openat\([^,]+, )" + quoted + R"(, .*\) += (\d+)$)");
  static const std::regex write(R"(^\d+ +(?:write|pwrite64|writev)\((\d+),)");
  static const std::regex flush(R"(^\d+ +(?:fsync|fdatasync)\((\d+)\) += 0$)");
  static const std::regex close(R"(^\d+ +close\((\d+)\))");
  static const std::regex rename(R"(^\d+ +rename(?:at2?)?\((?:[^,]+, )?)" + quoted + R"(, (?:[^,]+, )?)" + quoted +
                                 R"((?:, [^)]+)?\) += 0$)");
  std::map<std::string, std::string> open_files;  // descriptor -> file
  std::map<std::string, bool> flushed;            // file -> flushed since its last write
  std::smatch m;
  for (const std::string& line : trace) {
    if (std::regex_search(line, m, open)) {
      open_files[m[2]] = m[1];
    } else if (std::regex_search(line, m, write)) {
      if (open_files.count(m[1])) flushed[open_files[m[1]]] = false;
    } else if (std::regex_search(line, m, flush)) {
      if (open_files.count(m[1])) flushed[open_files[m[1]]] = true;
    } else if (std::regex_search(line, m, close)) {
      open_files.erase(m[1]);
    } else if (std::regex_search(line, m, rename) && m[2] == destination) {
      return flushed[m[1]];
    }
  }
  return false;
}

}  // namespace brenk::testing
