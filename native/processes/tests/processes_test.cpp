#include "brenk/processes.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

long copies(const std::string& name) {
  auto names = brenk::processes::executable_names();
  return std::count(names.begin(), names.end(), name);
}

}  // namespace

TEST(Processes, ThisProcessIsListedByItsExecutablesFileName) {
  EXPECT_GE(copies(fs::read_symlink("/proc/self/exe").filename().string()), 1);
}

// A name longer than the kernel's 15-character process name counts whole,
// and a copy that ends leaves the list.
TEST(Processes, CopiesOfALongNamedExecutableAreCountedWhole) {
  const std::string name = "brenk_processes_test_" + std::to_string(getpid()) + "_sleeper";
  const fs::path exe = fs::temp_directory_path() / name;
  fs::copy_file("/bin/sleep", exe, fs::copy_options::overwrite_existing);
  pid_t child[2];
  for (pid_t& pid : child) {
    pid = fork();
    if (pid == 0) {
      execl(exe.c_str(), name.c_str(), "30", static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  for (int i = 0; i < 100 && copies(name) < 2; ++i) usleep(20000);
  EXPECT_EQ(copies(name), 2);
  EXPECT_EQ(copies(name.substr(0, 15)), 0);
  kill(child[0], SIGKILL);
  waitpid(child[0], nullptr, 0);
  EXPECT_EQ(copies(name), 1);
  kill(child[1], SIGKILL);
  waitpid(child[1], nullptr, 0);
  fs::remove(exe);
}
