#include "brenk/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <barrier>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "scratch_folder.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "syscall_trace.h"
#endif

namespace fs = std::filesystem;
namespace files = brenk::files;

namespace {

class Files : public ::testing::Test {
 protected:
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  brenk::testing::ScratchFolder dir_{"brenk-files"};
};

std::string content_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write(const fs::path& path, const std::string& content) { std::ofstream(path, std::ios::binary) << content; }

// Threads rewrite one file at once: each rewrite completes (no writer takes
// another's new file for a leftover), the file holds one of them whole, and
// nothing stays behind.
TEST_F(Files, ConcurrentRewritesOfOneFileEachComplete) {
  constexpr int kThreads = 8, kRounds = 100;
  const fs::path file = dir_ / "config.ini";
  std::vector<std::string> contents;
  for (int t = 0; t < kThreads; ++t) contents.push_back(std::string(20000 + t, static_cast<char>('a' + t)));
  std::set<std::string> whole(contents.begin(), contents.end());
  std::barrier start(kThreads);
  std::vector<std::string> errors(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int round = 0; round < kRounds; ++round) {
        try {
          files::rewrite(file, contents[t]);
        } catch (const std::exception& e) {
          errors[t] = e.what();
          return;
        }
      }
    });
  for (auto& t : threads) t.join();
  for (const auto& e : errors) EXPECT_EQ(e, "");
  EXPECT_TRUE(whole.count(content_of(file)));
  EXPECT_EQ(names(), std::vector<std::string>{"config.ini"});
}

// A name without a folder, as the modules give theirs, is the working
// folder's file, made and then replaced.
TEST_F(Files, ANameAloneIsTheWorkingFoldersFile) {
  struct Back {
    fs::path to;
    ~Back() { fs::current_path(to); }
  } back{fs::current_path()};
  fs::current_path(dir_);
  files::rewrite("config.ini", "one");
  EXPECT_EQ(content_of("config.ini"), "one");
  files::rewrite("config.ini", "two");
  EXPECT_EQ(content_of(dir_ / "config.ini"), "two");
  EXPECT_EQ(names(), std::vector<std::string>{"config.ini"});
}

TEST_F(Files, RefusalsNameTheFile) {
  std::vector<std::pair<fs::path, int>> cases{{dir_ / "none" / "c.ini", ENOENT}};
#ifndef _WIN32
  fs::create_symlink("b.ini", dir_ / "a.ini");
  fs::create_symlink("a.ini", dir_ / "b.ini");
  cases.emplace_back(dir_ / "a.ini", ELOOP);
#endif
  const std::vector<std::string> before = names();
  for (const auto& [path, code] : cases) {
    try {
      files::rewrite(path, "x");
      ADD_FAILURE() << path;
    } catch (const files::Error& e) {
      EXPECT_EQ(e.code(), code) << e.what();
      EXPECT_EQ(e.file(), path);
      EXPECT_NE(std::string(e.what()).find(path.string()), std::string::npos);
    }
  }
  EXPECT_EQ(names(), before);
}

// A whole file as it stands, every byte kept; no file, a folder and a
// missing folder refused with the file named.
TEST_F(Files, ReadGivesTheWholeFileAsItStands) {
  const fs::path file = dir_ / "config.ini", empty = dir_ / "empty.ini", folder = dir_ / "folder.ini";
  const char head[] = "\xEF\xBB\xBF[api]\r\nclient_id = \0x\r\n";  // a mark, CR LF, a NUL
  const std::string bytes = std::string(head, sizeof head - 1) + std::string(200000, 'v');
  write(file, bytes);
  write(empty, "");
  fs::create_directory(folder);
  EXPECT_EQ(files::read(file), bytes);
  EXPECT_EQ(files::read(empty), "");
#ifndef _WIN32
  fs::create_symlink("config.ini", dir_ / "link.ini");
  EXPECT_EQ(files::read(dir_ / "link.ini"), bytes);
#endif
  for (const auto& [path, code] : std::vector<std::pair<fs::path, int>>{
           {dir_ / "none.ini", ENOENT}, {dir_ / "none" / "c.ini", ENOENT}, {folder, EISDIR}}) {
    try {
      files::read(path);
      ADD_FAILURE() << path;
    } catch (const files::Error& e) {
      EXPECT_EQ(e.code(), code) << e.what();
      EXPECT_EQ(e.file(), path);
      EXPECT_NE(std::string(e.what()).find(path.string()), std::string::npos);
    }
  }
}

// A rewrite that would change nothing leaves the file as it is (neither
// written nor replaced: its time stays), and removes its leftovers all the
// same.
TEST_F(Files, AnIdenticalRewriteLeavesTheFileAsItIs) {
  const fs::path file = dir_ / "config.ini";
  write(file, "same");
  fs::last_write_time(file, fs::last_write_time(file) - std::chrono::hours(24));
  const auto long_ago = fs::last_write_time(file);  // as the file system keeps it
  write(dir_ / ".config.ini.0123456789abcdef.tmp", "half");
  EXPECT_TRUE(files::holds(file, "same"));
  for (const char* other : {"sam", "same!", "SAME", ""}) EXPECT_FALSE(files::holds(file, other)) << other;
  EXPECT_FALSE(files::holds(dir_ / "none.ini", ""));
  EXPECT_FALSE(files::holds(dir_, ""));
  files::rewrite(file, "same");
  EXPECT_EQ(fs::last_write_time(file), long_ago);
  EXPECT_EQ(names(), std::vector<std::string>{"config.ini"});
  files::rewrite(file, "new");
  EXPECT_NE(fs::last_write_time(file), long_ago);
  EXPECT_EQ(content_of(file), "new");
}

// What the platform keeps of a file across a rewrite: its permission bits
// on POSIX, its attributes on Windows.
TEST_F(Files, TheFileKeepsWhatThePlatformKeeps) {
  const fs::path file = dir_ / "config.ini";
  write(file, "old");
#ifdef _WIN32
  ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_HIDDEN));
  files::rewrite(file, "new");
  EXPECT_TRUE(GetFileAttributesW(file.c_str()) & FILE_ATTRIBUTE_HIDDEN);
#else
  fs::permissions(file, fs::perms(0640));
  files::rewrite(file, "new");
  EXPECT_EQ(fs::status(file).permissions(), fs::perms(0640));
#endif
  EXPECT_EQ(content_of(file), "new");
  EXPECT_EQ(names(), std::vector<std::string>{"config.ini"});
}

// Only our own new files for the file's name, left by killed rewrites, go;
// anything that merely looks like one stays.
TEST_F(Files, OnlyOurLeftoversOfTheFileGo) {
  const fs::path file = dir_ / "config.ini";
  write(file, "old");
  const std::vector<std::string> leftovers{".config.ini.0123456789abcdef.tmp", ".config.ini.ffffffffffffffff.tmp"};
  std::vector<std::string> kept{".config.ini.00000000000000AB.tmp", ".config.ini.0123456789abcde.tmp",
                                ".config.ini.0123456789abcdef.bak", ".other.ini.0123456789abcdef.tmp",
                                "config.ini.0123456789abcdef.tmp"};
  for (const auto& name : leftovers) write(dir_ / name, "half");
  for (const auto& name : kept) write(dir_ / name, "not ours");
  fs::create_directory(dir_ / ".config.ini.fedcba9876543210.tmp");
  kept.push_back(".config.ini.fedcba9876543210.tmp");
#ifndef _WIN32
  fs::create_symlink("config.ini", dir_ / ".config.ini.0000000000000000.tmp");
  kept.push_back(".config.ini.0000000000000000.tmp");
#endif
  files::rewrite(file, "new");
  kept.push_back("config.ini");
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(names(), kept);
  EXPECT_EQ(content_of(file), "new");
}

// A new file that a rewrite under way still writes is never taken for a
// leftover: on POSIX that rewrite holds the folder's lock shared, on
// Windows it holds its new file open without sharing it for deletion.
TEST_F(Files, ANewFileInUseStays) {
  const fs::path file = dir_ / "config.ini", in_use = dir_ / ".config.ini.00000000000000ff.tmp";
  write(file, "old");
  write(in_use, "being written");
#ifdef _WIN32
  files::Handle writer(CreateFileW(in_use.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(writer);
#else
  files::Descriptor writer(::open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_EQ(::flock(writer.get(), LOCK_SH), 0);
#endif
  files::rewrite(file, "new");
  EXPECT_EQ(content_of(file), "new");
  EXPECT_EQ(content_of(in_use), "being written");
  writer.close();
  files::rewrite(file, "newer");
  EXPECT_FALSE(fs::exists(in_use));
}

#ifdef _WIN32
// A file that a plain write may not touch, or that another program holds
// open as most programs do (sharing it for reading and writing, not for
// deletion), refuses the rewrite, also one that would change nothing: the
// old content stays whole, no new file stays behind, and the caller learns
// why.
TEST_F(Files, AFileInUseOrReadOnlyRefusesTheRewrite) {
  const fs::path file = dir_ / "config.ini";
  struct Case {
    const char* what;
    std::errc error;
    int code;
  };
  for (const Case& c : {Case{"held open", std::errc::device_or_resource_busy, EBUSY},
                        Case{"read-only", std::errc::permission_denied, EACCES}}) {
    SCOPED_TRACE(c.what);
    write(file, "old");
    files::Handle other;
    if (c.code == EBUSY) {
      other = files::Handle(CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, 0, nullptr));
      ASSERT_TRUE(other);
    } else {
      ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY));
    }
    EXPECT_FALSE(files::holds(file, "old"));
    for (const char* content : {"new", "old"}) {
      try {
        files::rewrite(file, content);
        ADD_FAILURE() << "rewrote a file " << c.what << " with " << content;
      } catch (const files::Error& e) {
        EXPECT_EQ(e.error(), c.error) << e.what();
        EXPECT_EQ(e.code(), c.code) << e.what();
        EXPECT_EQ(e.file(), file);
      }
    }
    EXPECT_EQ(content_of(file), "old");
    EXPECT_EQ(names(), std::vector<std::string>{"config.ini"});
    other.close();
    SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
    files::rewrite(file, "new");
    EXPECT_EQ(content_of(file), "new");
  }
}
#else
TEST_F(Files, CreateLetsTheFirstStandAmongRacingThreads) {
  constexpr int kThreads = 8, kRounds = 50;
  for (int round = 0; round < kRounds; ++round) {
    const fs::path file = dir_ / ("key" + std::to_string(round));
    std::barrier start(kThreads);
    std::vector<int> made(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        start.arrive_and_wait();
        made[t] = files::create(file, std::string(32, static_cast<char>('a' + t)), 0600);
      });
    for (auto& t : threads) t.join();
    ASSERT_EQ(std::count(made.begin(), made.end(), 1), 1);
    int winner = static_cast<int>(std::find(made.begin(), made.end(), 1) - made.begin());
    EXPECT_EQ(content_of(file), std::string(32, static_cast<char>('a' + winner)));
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
  }
  EXPECT_EQ(names().size(), static_cast<std::size_t>(kRounds)) << "a new file stayed behind";
}

// A file this user may not write refuses the rewrite, also one that would
// change nothing. Shown as the user nobody: root may write any file.
TEST_F(Files, AFileThatMayNotBeWrittenRefusesEvenAnIdenticalRewrite) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root becomes another user";
  const fs::path file = dir_ / "config.ini";
  write(file, "old");
  fs::permissions(dir_, fs::perms::all);
  fs::permissions(file, fs::perms(0644));
  for (const char* content : {"new", "old"}) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      int code = 0;
      if (::setgid(65534) != 0 || ::setuid(65534) != 0 || files::holds(file, "old")) ::_exit(1);
      try {
        files::rewrite(file, content);
      } catch (const files::Error& e) {
        code = e.code();
      }
      ::_exit(code == EACCES ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << content << ": " << status;
  }
  EXPECT_EQ(content_of(file), "old");
  EXPECT_EQ(names(), std::vector<std::string>{"config.ini"});
}

// A leftover of another user's is not ours to remove, even for root, who
// may remove anything.
TEST_F(Files, AnotherUsersLeftoverStays) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root makes a file of another user's";
  const fs::path file = dir_ / "config.ini", theirs = dir_ / ".config.ini.0123456789abcdef.tmp",
                 ours = dir_ / ".config.ini.fedcba9876543210.tmp";
  write(file, "old");
  write(theirs, "theirs");
  write(ours, "ours");
  ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
  files::rewrite(file, "new");
  EXPECT_EQ(content_of(theirs), "theirs");
  EXPECT_FALSE(fs::exists(ours));
  EXPECT_EQ(content_of(file), "new");
}

// The new file reaches the disk before the rename that puts it in place.
TEST_F(Files, NewContentIsFlushedBeforeItTakesTheName) {
  const std::string role = brenk::testing::child_role();
  if (role.starts_with("rewrite|")) {
    files::rewrite(role.substr(8), "new");
    return;
  }
  const fs::path file = dir_ / "config.ini";
  write(file, "old");
  const auto trace = brenk::testing::traced_child("rewrite|" + file.string(), dir_ / "trace");
  ASSERT_EQ(content_of(file), "new") << "the traced rewrite did not run";
  EXPECT_TRUE(brenk::testing::flushed_before_rename(trace, file.string()));
}
#endif

}  // namespace
