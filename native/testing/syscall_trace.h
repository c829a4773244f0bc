// The order of a child's system calls, recorded by strace, for the native
// libraries' test programs on Linux: that a new file reaches the disk
// before the rename that puts it in place shows nowhere but there.
//
// traced_child() runs the running test again as a child in a role (see
// child_process.h) under strace, which scripts/deps.sh installs, and
// returns the record's lines; flushed_before_rename() reads them.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"

namespace brenk::testing {

// The calls that open, write, flush, close and rename files, of the child
// and of every thread or process it starts.
inline std::vector<std::string> traced_child(const std::string& role, const std::filesystem::path& record) {
  // A sanitizer build's leak check cannot run in a traced program: off.
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string asan_options = std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0";
  ChildProcess child(role, this_program(),
                     {"env", asan_options, "strace", "-f", "-qq", "-s", "4096", "-o", record.string(), "-e",
                      "trace=openat,write,pwrite64,writev,fsync,fdatasync,close,rename,renameat,renameat2"});
  EXPECT_EQ(child.wait(), 0) << "the traced child failed (strace comes with scripts/deps.sh)";
  std::ifstream in(record);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// One line of the record: "<pid> <call>(<arguments>) = <result>".
struct TracedCall {
  std::string call, arguments, result;
  // The quoted texts among the arguments, as strace writes them.
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (std::size_t at = arguments.find('"'); at != std::string::npos; at = arguments.find('"', at + 1)) {
      std::string text;
      for (++at; at < arguments.size() && arguments[at] != '"'; ++at) {
        if (arguments[at] == '\\' && at + 1 < arguments.size()) text += arguments[at++];
        text += arguments[at];
      }
      out.push_back(text);
    }
    return out;
  }
  // The first argument, a descriptor for the calls that take one.
  std::string descriptor() const { return arguments.substr(0, arguments.find(',')); }
};

inline std::optional<TracedCall> parse_traced_call(const std::string& line) {
  const auto name = line.find_first_not_of(' ', line.find(' '));
  const auto open = line.find('(', name);
  const auto equals = line.rfind(" = ");
  if (name == std::string::npos || open == std::string::npos || equals == std::string::npos || equals < open)
    return std::nullopt;
  const auto close = line.find_last_of(')', equals);
  if (close == std::string::npos || close < open) return std::nullopt;
  return TracedCall{line.substr(name, open - name), line.substr(open + 1, close - open - 1),
                    line.substr(line.find_first_not_of(' ', equals + 3))};
}

// Whether the file that was renamed onto `destination` had been flushed
// (fsync or fdatasync on a descriptor of it, after its last write) before
// that rename; false when nothing was renamed onto it.
inline bool flushed_before_rename(const std::vector<std::string>& trace, const std::string& destination) {
  std::map<std::string, std::string> open_files;  // descriptor -> file
  std::map<std::string, bool> flushed;            // file -> flushed since its last write
  for (const std::string& line : trace) {
    const auto traced = parse_traced_call(line);
    if (!traced) continue;
    const std::string& call = traced->call;
    const auto texts = traced->texts();
    const bool done = traced->result.rfind("-1", 0) != 0;
    if (call == "openat" && done && !texts.empty()) {
      open_files[traced->result] = texts[0];
    } else if ((call == "write" || call == "pwrite64" || call == "writev") && open_files.count(traced->descriptor())) {
      flushed[open_files[traced->descriptor()]] = false;
    } else if ((call == "fsync" || call == "fdatasync") && done && open_files.count(traced->descriptor())) {
      flushed[open_files[traced->descriptor()]] = true;
    } else if (call == "close") {
      open_files.erase(traced->descriptor());
    } else if (call.starts_with("rename") && done && texts.size() >= 2 && texts[1] == destination) {
      return flushed[texts[0]];
    }
  }
  return false;
}

}  // namespace brenk::testing
