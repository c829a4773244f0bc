// The swap of this platform: on Linux the hard link and one rename, on
// Windows two moves with the put-back.
#include "brenk/exeswap.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "child_process.h"
#include "platform.h"

#ifdef _WIN32
#include <windows.h>

#include "brenk/files.h"
#else
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>

#include "syscall_trace.h"
#endif

namespace fs = std::filesystem;
using brenk::exeswap::replace_executable;
using brenk::exeswap::SwapError;
using brenk::testing::ChildProcess;
using brenk::testing::kWindows;

namespace {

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

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A file that the file system refuses to move while this lives: on Linux
// the immutable flag (no rename, no link, no mode change, even for root;
// not to be had without the privilege), on Windows a handle of another
// program's that shares the file for reading and writing but not for
// deletion, as most programs open a file.
class Pinned {
 public:
  explicit Pinned(const fs::path& file) : file_(file) {
#ifdef _WIN32
    handle_ = brenk::files::Handle(CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                               OPEN_EXISTING, 0, nullptr));
    pinned_ = bool(handle_);
#else
    pinned_ = set_immutable(true);
#endif
  }
  ~Pinned() {
#ifndef _WIN32
    if (pinned_) set_immutable(false);
#endif
  }
  Pinned(const Pinned&) = delete;
  Pinned& operator=(const Pinned&) = delete;
  bool pinned() const { return pinned_; }
  // The system's words for the refusal.
  static std::string reason() {
#ifdef _WIN32
    return std::error_code(ERROR_SHARING_VIOLATION, std::system_category()).message();
#else
    return std::strerror(EPERM);
#endif
  }

 private:
#ifdef _WIN32
  brenk::files::Handle handle_;
#else
  bool set_immutable(bool on) {
    int fd = open(file_.c_str(), O_RDONLY);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    done = done && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    close(fd);
    return done;
  }
#endif
  fs::path file_;
  bool pinned_ = false;
};

// The folder of a swap. A child process of the test (child_process.h) has
// the role "<part>|<folder>": its part, in its parent's folder.
struct Swap : ::testing::Test {
  fs::path root = fs::temp_directory_path() / ("exeswap_test_" + std::to_string(getpid()));
  fs::path exe = root / "app.exe", fresh = root / "bak" / "app.exe", backup = root / "bak" / "app.bak";
  const std::string old_build = std::string(100000, 'o'), new_build = std::string(120000, 'n');

  void SetUp() override {
    if (!brenk::testing::child_role().empty()) return;
    fs::remove_all(root);
    fs::create_directories(root / "bak");
    write(exe, old_build, fs::perms(0750));
    write(fresh, new_build, fs::perms(0644));  // a download: no execute bits
  }
  void TearDown() override {
    if (brenk::testing::child_role().empty()) fs::remove_all(root);
  }
  // The role of a child that does `part` in this test's folder.
  std::string role(const std::string& part) const { return part + "|" + root.string(); }
  // In a child: its part, with the parent's folder taken; "" in the parent.
  std::string child_part() {
    const std::string role = brenk::testing::child_role();
    const auto bar = role.find('|');
    if (bar == std::string::npos) return role;
    root = role.substr(bar + 1);
    exe = root / "app.exe", fresh = root / "bak" / "app.exe", backup = root / "bak" / "app.bak";
    return role.substr(0, bar);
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
  if (!kWindows) {
    EXPECT_EQ(fs::status(exe).permissions(), fs::perms(0750));  // the previous one's bits
  }
}

TEST_F(Swap, MissingExecutableChangesNothing) {
  fs::remove(exe);
  try {
    replace_executable(exe, fresh, backup);
    FAIL() << "swapped without an executable";
  } catch (const SwapError& e) {
    EXPECT_TRUE(has(e.what(), exe.string())) << e.what();
  }
  EXPECT_EQ(content(fresh), new_build);
  EXPECT_FALSE(fs::exists(exe));
}

// A kill after each step: the executable is whole, the previous one or the
// new one; on Windows a kill between the two moves leaves it only under
// `backup`.
TEST_F(Swap, KilledAfterEachStep) {
  if (const std::string step = child_part(); !step.empty()) {
    replace_executable(exe, fresh, backup, [&](const std::string& s) {
      if (s == step) brenk::testing::kill_this_process();
    });
    return;
  }
  const std::vector<std::string> all = steps();
  ASSERT_FALSE(all.empty());
  for (const std::string& step : all) {
    SCOPED_TRACE("killed after \"" + step + "\"");
    ASSERT_EQ(ChildProcess(role(step)).wait(), brenk::testing::kKilled);
    if (kWindows && step == "previous moved") {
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

// The file system refuses every move of the new file: the running
// executable stays, whole (on Windows put back after the first move).
TEST_F(Swap, RefusedReplacementKeepsTheRunningExecutable) {
  Pinned pinned(fresh);
  if (!pinned.pinned()) GTEST_SKIP() << "no immutable files here";
  try {
    replace_executable(exe, fresh, backup);
    FAIL() << "swapped a file that may not move";
  } catch (const SwapError& e) {
    EXPECT_TRUE(has(e.what(), Pinned::reason())) << e.what();
    if (kWindows) {
      EXPECT_TRUE(has(e.what(), "repuesto")) << e.what();
    }
  }
  EXPECT_EQ(content(exe), old_build);
  if (!kWindows) {
    EXPECT_EQ(fs::status(exe).permissions(), fs::perms(0750));
  }
}

#ifdef _WIN32
// The new one does not move and the previous one cannot go back: the error
// says where the previous one lies.
TEST_F(Swap, FailedPutBackIsReported) {
  Pinned pinned(fresh);
  std::optional<Pinned> backup_pinned;
  try {
    replace_executable(exe, fresh, backup, [&](const std::string& s) {
      if (s == "previous moved") backup_pinned.emplace(backup);
    });
    FAIL() << "swapped a file that may not move";
  } catch (const SwapError& e) {
    EXPECT_TRUE(has(e.what(), "tampoco")) << e.what();
    EXPECT_TRUE(has(e.what(), backup.string())) << e.what();
  }
  EXPECT_EQ(content(backup), old_build);
}

// Another program holds the previous executable open as most programs do:
// it cannot move, and nothing changes.
TEST_F(Swap, PreviousHeldOpenChangesNothing) {
  Pinned pinned(exe);
  try {
    replace_executable(exe, fresh, backup);
    FAIL() << "moved a file held open";
  } catch (const SwapError& e) {
    EXPECT_TRUE(has(e.what(), Pinned::reason())) << e.what();
  }
  EXPECT_EQ(content(exe), old_build);
  EXPECT_EQ(content(fresh), new_build);
  EXPECT_FALSE(fs::exists(backup));
}

// The running executable's file is open as the loader maps it (shared for
// reading and deletion only), here by a handle of the kind and by a copy of
// this program that runs: it may not be replaced in place, and the swap
// moves it away and puts the new one in its place.
TEST_F(Swap, RunningExecutableMovesAwayButCannotBeReplaced) {
  if (child_part() == "idle") {
    Sleep(60000);
    return;
  }
  const fs::path program = brenk::testing::this_program();
  for (const bool running : {false, true}) {
    SCOPED_TRACE(running ? "a running copy of this program" : "a handle as the loader's");
    std::optional<brenk::files::Handle> loader;
    std::optional<ChildProcess> copy;
    if (running) {
      fs::copy_file(program, exe, fs::copy_options::overwrite_existing);
      copy.emplace("idle", exe);
    } else {
      loader.emplace(CreateFileW(exe.c_str(), GENERIC_READ | GENERIC_EXECUTE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, 0, nullptr));
      ASSERT_TRUE(*loader);
    }
    const std::string previous = content(exe);
    write(root / "other.exe", "other", fs::perms(0644));
    EXPECT_FALSE(MoveFileExW((root / "other.exe").c_str(), exe.c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(content(exe), previous);

    replace_executable(exe, fresh, backup);
    EXPECT_EQ(content(exe), new_build);
    EXPECT_EQ(content(backup), previous);
    if (copy) copy->kill();
    loader.reset();
    SetUp();
  }
}
#else
// The new file reaches the disk before the rename that puts it in place.
TEST_F(Swap, NewExecutableIsFlushedBeforeItTakesTheName) {
  if (child_part() == "swap") {
    replace_executable(exe, fresh, backup);
    return;
  }
  const auto trace = brenk::testing::traced_child(role("swap"), root / "trace");
  ASSERT_EQ(content(exe), new_build) << "the traced swap did not run";
  EXPECT_TRUE(brenk::testing::flushed_before_rename(trace, exe.string()));
}
#endif

}  // namespace
