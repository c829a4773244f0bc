// The swap of this build's implementation: the hard link and one rename, or
// (BRENK_SWAP_BY_RENAMES) two renames with the put-back.
#include "brenk/exeswap.h"

#include <gtest/gtest.h>
#include <unistd.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#endif

#ifdef __linux__
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#endif

#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;
using brenk::exeswap::replace_executable;
using brenk::exeswap::SwapError;

namespace {

#ifdef BRENK_SWAP_BY_RENAMES
constexpr bool kByRenames = true;
#else
constexpr bool kByRenames = false;
#endif

std::string content(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write(const fs::path& p, const std::string& data, fs::perms mode) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << data;
  fs::permissions(p, mode);
}

// The file system's immutable flag: no rename, no link, no mode change, even
// for root. False where it cannot be set (no privilege, no support).
bool set_immutable(const fs::path& p, bool on) {
#ifdef __linux__
  int fd = open(p.c_str(), O_RDONLY);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
  done = done && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  close(fd);
  return done;
#else
  (void)p;
  (void)on;
  return false;
#endif
}

struct Swap : ::testing::Test {
  fs::path root = fs::temp_directory_path() / ("exeswap_test_" + std::to_string(getpid()));
  fs::path exe = root / "app", fresh = root / "bak" / "app", backup = root / "bak" / "app.bak";
  const std::string old_build = std::string(100000, 'o'), new_build = std::string(120000, 'n');

  void SetUp() override {
    fs::remove_all(root);
    fs::create_directories(root / "bak");
    write(exe, old_build, fs::perms(0750));
    write(fresh, new_build, fs::perms(0644));  // a download: no execute bits
  }
  void TearDown() override {
    for (const auto& p : {exe, fresh, backup}) set_immutable(p, false);
    fs::remove_all(root);
  }
  // The steps a swap reports, in order.
  std::vector<std::string> steps() {
    std::vector<std::string> seen;
    replace_executable(exe, fresh, backup, [&](const std::string& s) { seen.push_back(s); });
    SetUp();
    return seen;
  }
};

TEST_F(Swap, NewInPlacePreviousKept) {
  write(backup, "stale", fs::perms(0644));  // left by an earlier update
  replace_executable(exe, fresh, backup);
  EXPECT_EQ(content(exe), new_build);
  EXPECT_EQ(content(backup), old_build);
  EXPECT_FALSE(fs::exists(fresh));
  if (!kByRenames) {
    EXPECT_EQ(fs::status(exe).permissions(), fs::perms(0750));  // the previous one's bits
  }
}

TEST_F(Swap, MissingExecutableChangesNothing) {
  fs::remove(exe);
  try {
    replace_executable(exe, fresh, backup);
    FAIL() << "swapped without an executable";
  } catch (const SwapError& e) {
    EXPECT_NE(std::string(e.what()).find(exe.string()), std::string::npos) << e.what();
  }
  EXPECT_EQ(content(fresh), new_build);
  EXPECT_FALSE(fs::exists(exe));
}

#ifndef _WIN32
// A kill after each step: the executable is whole, the previous one or the
// new one; by renames a kill between the two leaves it only under `backup`.
TEST_F(Swap, KilledAfterEachStep) {
  const std::vector<std::string> all = steps();
  ASSERT_FALSE(all.empty());
  for (std::size_t k = 0; k < all.size(); ++k) {
    SCOPED_TRACE("killed after \"" + all[k] + "\"");
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      try {
        replace_executable(exe, fresh, backup, [&](const std::string& s) {
          if (s == all[k]) kill(getpid(), SIGKILL);
        });
      } catch (...) {
      }
      _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    if (kByRenames && all[k] == "previous moved") {
      EXPECT_FALSE(fs::exists(exe));
      EXPECT_EQ(content(backup), old_build);
    } else {
      ASSERT_TRUE(fs::exists(exe));
      std::string now = content(exe);
      EXPECT_TRUE(now == old_build || now == new_build) << now.size() << " bytes";
      // The next update (a new download) goes through.
      if (!fs::exists(fresh)) write(fresh, new_build, fs::perms(0644));
      EXPECT_NO_THROW(replace_executable(exe, fresh, backup));
      EXPECT_EQ(content(exe), new_build);
    }
    SetUp();
  }
}
#endif

// The file system refuses every change to the new file, its rename among them.
TEST_F(Swap, RefusedReplacementKeepsTheRunningExecutable) {
  if (!set_immutable(fresh, true)) GTEST_SKIP() << "no immutable files here";
  try {
    replace_executable(exe, fresh, backup);
    FAIL() << "swapped an immutable file";
  } catch (const SwapError& e) {
    EXPECT_NE(std::string(e.what()).find(std::strerror(EPERM)), std::string::npos) << e.what();
    if (kByRenames) {
      EXPECT_NE(std::string(e.what()).find("repuesto"), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(content(exe), old_build);
  EXPECT_EQ(fs::status(exe).permissions(), fs::perms(0750));
}

#ifdef BRENK_SWAP_BY_RENAMES
TEST_F(Swap, FailedPutBackIsReported) {
  if (!set_immutable(fresh, true)) GTEST_SKIP() << "no immutable files here";
  try {
    replace_executable(exe, fresh, backup, [&](const std::string& s) {
      if (s == "previous moved") set_immutable(backup, true);
    });
    FAIL() << "swapped an immutable file";
  } catch (const SwapError& e) {
    EXPECT_NE(std::string(e.what()).find("tampoco"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find(backup.string()), std::string::npos) << e.what();
  }
  EXPECT_EQ(content(backup), old_build);
}
#endif

}  // namespace
