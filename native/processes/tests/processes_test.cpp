/*
 * Checks the list against real processes: this program must find itself, then it runs two copies
 * of its own file under a long name and follows the count as they start and are killed. The copies
 * take the idle role, in which the test body just sleeps. Counts that follow a start or a kill are
 * polled, since the process table may lag behind.
 */
#include "brenk/processes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "child_process.h"
#include "platform.h"
#include "scratch_folder.h"

namespace fs = std::filesystem;
using brenk::processes::count_running;
using brenk::testing::ChildProcess;
using brenk::testing::kWindows;

namespace {

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Waits until `name` counts `expected` running copies, or a few seconds.
std::size_t settled_count(const std::string& name, std::size_t expected) {
  std::size_t n = count_running(name);
  // At most 250 waits of 20 ms, about 5 seconds; the last count is returned even when it is wrong,
  // so the failed expectation shows it.
  for (int i = 0; i < 250 && n != expected; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    n = count_running(name);
  }
  return n;
}

}  // namespace

TEST(Processes, ThisProcessIsListedByItsExecutablesFileName) {
  const std::string self = brenk::testing::this_program().filename().string();
  auto names = brenk::processes::executable_names();
  EXPECT_NE(std::find(names.begin(), names.end(), self), names.end()) << self;
  EXPECT_GE(count_running(self), 1u);
}

// Copies of this program under a name longer than Linux's 15-character
// process name count whole; a copy that ends leaves the count; a name in
// other letters' case counts as the platform's file names do.
TEST(Processes, CopiesOfALongNamedExecutableAreCountedWhole) {
  // Must come first: a child going past this point would start copies of its own.
  if (brenk::testing::child_role() == "idle") {
    std::this_thread::sleep_for(std::chrono::seconds(60));
    return;
  }
  brenk::testing::ScratchFolder dir("brenk-processes");
  const fs::path self = brenk::testing::this_program();
  // The process id keeps test runs side by side from counting each other's copies.
  const std::string name = "Brenk_Processes_Test_" + std::to_string(getpid()) + "_Idle" + self.extension().string();
  fs::copy_file(self, dir / name);
  ChildProcess first("idle", dir / name), second("idle", dir / name);
  EXPECT_EQ(settled_count(name, 2), 2u);
  // The first 15 characters are "Brenk_Processes", which must not match the longer name.
  EXPECT_EQ(count_running(name.substr(0, 15)), 0u);
  EXPECT_EQ(count_running(upper(name)), kWindows ? 2u : 0u);
  first.kill();
  EXPECT_EQ(settled_count(name, 1), 1u);
  second.kill();
  EXPECT_EQ(settled_count(name, 0), 0u);
}

TEST(Processes, NamesCompareAsThePlatformsFileNames) {
  using brenk::processes::same_executable_name;
  EXPECT_TRUE(same_executable_name("telbrenk.exe", "telbrenk.exe"));
  EXPECT_FALSE(same_executable_name("telbrenk.exe", "telbrenk.ex"));
  EXPECT_FALSE(same_executable_name("telbrenk", "telbrenk.exe"));
  EXPECT_EQ(same_executable_name("TelBrenk.EXE", "telbrenk.exe"), kWindows);
  EXPECT_EQ(same_executable_name("ÑANDÚ.exe", "ñandú.exe"), kWindows);
}
