#include "brenk/files.h"

#include <gtest/gtest.h>

#include "scratch_folder.h"
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <barrier>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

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

TEST_F(Files, LinkLoopAndMissingFolderAreRefusedNamingTheFile) {
  fs::create_symlink("b.ini", dir_ / "a.ini");
  fs::create_symlink("a.ini", dir_ / "b.ini");
  for (auto [path, code] : {std::pair{dir_ / "a.ini", ELOOP}, std::pair{dir_ / "none" / "c.ini", ENOENT}}) {
    try {
      files::rewrite(path, "x");
      ADD_FAILURE() << path;
    } catch (const files::Error& e) {
      EXPECT_EQ(e.code(), code);
      EXPECT_EQ(e.file(), path);
      EXPECT_NE(std::string(e.what()).find(path.string()), std::string::npos);
    }
  }
  EXPECT_EQ(names(), (std::vector<std::string>{"a.ini", "b.ini"}));
}

}  // namespace
