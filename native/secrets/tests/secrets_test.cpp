#include "brenk/secrets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <barrier>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include "scratch_folder.h"
#endif

namespace fs = std::filesystem;
using namespace brenk::secrets;

namespace {

// Values protected on each platform ("elsewhere"), to be read on the other.
const std::string kLinuxValue = "sbx1:r8QiQHmaSI9JYg7WSxUNgBkggKk6trmILRM3jbWHPpFly4HJJYAN9Ya4R45xSj+dJw==";
const std::string kWindowsValue =
    "dpapi1:AQAAAFdpbmUgQ3J5cHQzMiBvawABAAAAV2luZSBDcnlwdDMyIG9rAAAAAAACAAAAAAADZgAAqAAAABAAAABXaW5lIENyeXB0MzIgb2sAAAAAAA"
    "SAAACgAAAAEAAAAMFCwuQvLsS9sYU6Px2AAFEQAAAAks4UdLqa1g2l43xANOao0hQAAACLrxqFBbcShtxa6OPRD8jeGqNoyg==";

#ifndef _WIN32
// The KeyError that `use` raises, or nothing when it raises none.
std::optional<KeyError> key_error(const std::function<void()>& use) {
  try {
    use();
  } catch (const KeyError& e) {
    return e;
  }
  return std::nullopt;
}

// Each test gets its own data folder, so each has its own key.
class Secrets : public ::testing::Test {
 protected:
  void SetUp() override { use_folder("a"); }
  void use_folder(const std::string& name) { ::setenv("XDG_DATA_HOME", (dir_ / name).c_str(), 1); }
  brenk::testing::ScratchFolder dir_{"secrets-test"};
};
#else
// The user's own master key, which Windows keeps.
class Secrets : public ::testing::Test {};
#endif

TEST_F(Secrets, RoundTripOfTextsThatGoIntoIniFiles) {
  for (std::string clear : {std::string(""), std::string("s3cr%t \"quoted\"\nline two"),
                            std::string("Razón Social ñ €"), std::string(5000, 'x')}) {
    std::string stored = protect(clear).value;
    EXPECT_TRUE(is_protected(stored));
    EXPECT_EQ(stored.find_first_of("%\"'\r\n"), std::string::npos) << stored;
    EXPECT_EQ(stored.find(clear.empty() ? "\x01" : clear), std::string::npos);
    auto back = reveal(stored);
    ASSERT_TRUE(back.value) << back.error;
    EXPECT_EQ(*back.value, clear);
  }
}

TEST_F(Secrets, SameValueProtectsDifferentlyEachTime) {
  EXPECT_NE(protect("token").value, protect("token").value);
}

TEST_F(Secrets, ClearValueFromAnEarlierRunPassesUnchanged) {
  for (std::string clear : {"", "plain-token", "sbx1", " sbx1:leading blank", "dpapi1", "dpapi1:miclave"}) {
    auto back = reveal(clear);
    ASSERT_TRUE(back.value);
    EXPECT_EQ(*back.value, clear);
  }
}

// Neither platform takes the other's protected value for a clear one.
TEST_F(Secrets, OtherPlatformsValueReadsAsAbsentWithoutLeakingIt) {
#ifdef _WIN32
  const std::string& foreign = kLinuxValue;
#else
  const std::string& foreign = kWindowsValue;
#endif
  EXPECT_TRUE(is_protected(foreign));
  auto back = reveal(foreign);
  EXPECT_FALSE(back.value);
  EXPECT_EQ(back.closed, Revealed::Closed::other_platform);
  EXPECT_FALSE(back.error.empty());
  EXPECT_EQ(back.error.find("elsewhere"), std::string::npos);
  EXPECT_EQ(back.error.find(foreign.substr(foreign.find(':') + 1, 12)), std::string::npos);
}

#ifndef _WIN32
TEST_F(Secrets, OtherUsersValueReadsAsAbsentWithoutLeakingIt) {
  const std::string clear = "the-other-users-secret";
  std::string stored = protect(clear).value;
  use_folder("b");
  auto no_key = reveal(stored);
  EXPECT_FALSE(no_key.value);
  EXPECT_EQ(no_key.closed, Revealed::Closed::no_key);
  protect("make a key for b");
  auto wrong_key = reveal(stored);
  EXPECT_FALSE(wrong_key.value);
  EXPECT_EQ(wrong_key.closed, Revealed::Closed::other_key);
  for (const auto& r : {no_key, wrong_key}) {
    EXPECT_FALSE(r.error.empty());
    EXPECT_EQ(r.error.find(clear), std::string::npos);
    EXPECT_EQ(r.error.find(stored.substr(kPrefix.size(), 12)), std::string::npos);
  }
}

#endif

// Damage that keeps the protected form: a changed letter near the end, a
// shortened value, and on Linux another value's nonce.
TEST_F(Secrets, DamagedValueOfProtectedFormReadsAsAbsent) {
  std::string stored = protect("a secret long enough to shorten").value;
  std::string flipped = stored;
  char& c = flipped[stored.size() - 8];
  c = c == 'A' ? 'B' : 'A';
  std::string shortened = stored.substr(0, stored.size() - 4);
  while (!is_protected(shortened)) shortened.pop_back();
  std::vector<std::string> damaged{flipped, shortened};
#ifndef _WIN32
  damaged.push_back(protect("x").value.substr(0, kPrefix.size() + 32) + stored.substr(kPrefix.size() + 32));
#endif
  for (const std::string& bad : damaged) {
    ASSERT_TRUE(is_protected(bad)) << bad;
    auto back = reveal(bad);
    EXPECT_FALSE(back.value) << bad;
    EXPECT_EQ(back.closed, Revealed::Closed::other_key) << bad;
    EXPECT_FALSE(back.error.empty());
  }
}

// Only the whole form is a protected value: a text that merely begins with
// the prefix, as a person may type it, is a clear one.
TEST_F(Secrets, TextThatCannotBeAProtectedValueIsClear) {
  const std::string body = protect("x").value.substr(kPrefix.size());
  const std::string p(kPrefix);
  for (const std::string& clear : {
           p,                                    // nothing after the prefix
           p + "miclave",                        // typed by hand
           p + "!!!not base64 at all!!!",        // not base64
           p + std::string(52, 'A'),             // base64 of 39 bytes: shorter than a nonce and a tag
           p + body.substr(0, body.size() - 1),  // padding cut off
           p + body + "\n",                     // something after it
           " " + p + body,                       // something before it
       }) {
    EXPECT_FALSE(is_protected(clear)) << clear;
    auto back = reveal(clear);
    ASSERT_TRUE(back.value) << clear;
    EXPECT_EQ(*back.value, clear);
  }
}

#ifdef _WIN32
// A DPAPI blob opens only whole in its cipher text and signature, the second
// half of the value. Its head (provider, master key, description) is not all
// checked: a letter changed there may still open, but never to another value.
TEST_F(Secrets, ValueDamagedInItsBodyReadsAsAbsent) {
  const std::string clear(100, 'y');
  const std::string stored = protect(clear).value;
  const std::size_t padding = stored.size() - stored.find_last_not_of('=') - 1;
  const std::size_t body = kPrefix.size() + (stored.size() - kPrefix.size()) / 2;
  int refused = 0;
  // The last letter before the padding carries unused bits: left alone.
  for (std::size_t at = kPrefix.size(); at + padding + 1 < stored.size(); ++at) {
    std::string bad = stored;
    bad[at] = bad[at] == 'A' ? 'B' : 'A';
    ASSERT_TRUE(is_protected(bad)) << at;
    auto back = reveal(bad);
    if (at >= body) {
      EXPECT_FALSE(back.value) << "letter " << at << " of " << stored.size();
    }
    if (back.value) {
      EXPECT_EQ(*back.value, clear) << "letter " << at;
    } else {
      ++refused;
      EXPECT_NE(back.error.find("does not open"), std::string::npos) << back.error;
    }
  }
  EXPECT_GT(refused, 0);
}
#else
TEST_F(Secrets, KeyFileIsCreatedOnFirstUseForTheOwnerOnly) {
  EXPECT_FALSE(fs::exists(key_path()));
  protect("x");
  struct stat st {};
  ASSERT_EQ(::stat(key_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600);
  EXPECT_EQ(st.st_size, 32);
  auto before = fs::last_write_time(key_path());
  protect("y");
  EXPECT_EQ(fs::last_write_time(key_path()), before);
}

void write_key(const fs::path& path, const std::string& bytes, mode_t mode) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
  ::chmod(path.c_str(), mode);
}

mode_t mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return st.st_mode & 07777;
}

TEST_F(Secrets, KeyOfTheWrongLengthIsRefusedAsDamagedAndKept) {
  for (std::size_t size : {0, 31, 33, 64}) {
    const std::string bytes(size, 'k');
    write_key(key_path(), bytes, 0600);
    for (auto use : {+[] { protect("x"); }, +[] { reveal(std::string(kPrefix) + std::string(56, 'A')); }}) {
      auto e = key_error(use);
      ASSERT_TRUE(e) << "a key of " << size << " bytes was used";
      EXPECT_EQ(e->kind(), KeyError::Kind::unusable);
      EXPECT_EQ(e->fault(), KeyError::Fault::damaged);
      EXPECT_NE(std::string(e->what()).find("damaged"), std::string::npos) << e->what();
    }
    std::ifstream in(key_path(), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes);  // never replaced
  }
}

TEST_F(Secrets, KeyReadableByOthersIsMadeOwnerOnly) {
  EXPECT_FALSE(protect("make the key").key_mended);
  for (mode_t loose : {0640, 0604, 0644, 0660}) {
    ::chmod(key_path().c_str(), loose);
    auto stored = protect("value");
    EXPECT_TRUE(stored.key_mended);
    EXPECT_EQ(mode_of(key_path()), 0600u) << std::oct << loose;
    ::chmod(key_path().c_str(), loose);
    auto back = reveal(stored.value);
    EXPECT_TRUE(back.key_mended);
    EXPECT_EQ(back.value, std::optional<std::string>("value"));
    EXPECT_EQ(mode_of(key_path()), 0600u) << std::oct << loose;
    EXPECT_FALSE(reveal(stored.value).key_mended);
  }
}

// A value protected under another data folder's key, to be read here.
std::string protect_elsewhere() {
  const std::string here = ::getenv("XDG_DATA_HOME");
  ::setenv("XDG_DATA_HOME", (here + "-elsewhere").c_str(), 1);
  std::string stored = protect("elsewhere").value;
  ::setenv("XDG_DATA_HOME", here.c_str(), 1);
  return stored;
}

// Runs `body` in a child process as the user nobody; true when it ended well.
bool as_nobody(const std::function<bool()>& body) {
  pid_t pid = ::fork();
  if (pid == 0) {
    const passwd* nobody = ::getpwnam("nobody");
    bool ok = nobody && ::setgid(nobody->pw_gid) == 0 && ::setuid(nobody->pw_uid) == 0 && body();
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(Secrets, KeyReadableByOthersThatCannotBeMendedIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the key file to another user";
  protect("make the key");
  ::chmod(key_path().c_str(), 0644);  // root's key, readable by nobody, who may not change it
  fs::permissions(dir_, fs::perms::all);
  fs::permissions(dir_ / "a", fs::perms::all);
  fs::permissions(key_path().parent_path(), fs::perms::all);
  EXPECT_TRUE(as_nobody([] {
    auto e = key_error([] { protect("x"); });
    return e && e->kind() == KeyError::Kind::unusable && e->fault() == KeyError::Fault::readable_by_others &&
           e->error() == std::errc::operation_not_permitted &&
           std::string(e->what()).find(key_path().string()) != std::string::npos;
  }));
  EXPECT_EQ(mode_of(key_path()), 0644u);
}

TEST_F(Secrets, KeyThisUserMayNotReadIsUnreadable) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to keep the key file from another user";
  protect("make the key");  // root's, owner-only
  fs::permissions(dir_, fs::perms::all);
  fs::permissions(dir_ / "a", fs::perms::all);
  fs::permissions(key_path().parent_path(), fs::perms::all);
  EXPECT_TRUE(as_nobody([] {
    auto e = key_error([] { reveal(std::string(kPrefix) + std::string(56, 'A')); });
    return e && e->kind() == KeyError::Kind::unusable && e->fault() == KeyError::Fault::unreadable &&
           e->error() == std::errc::permission_denied;
  }));
  EXPECT_EQ(mode_of(key_path()), 0600u);
}

// A folder in the key's place is as unusable as a damaged key, and is kept;
// so is anything else that is not a plain file.
TEST_F(Secrets, FolderInPlaceOfTheKeyIsUnusable) {
  fs::create_directories(key_path());
  for (auto use : {+[] { protect("x"); }, +[] { reveal(protect_elsewhere()); }}) {
    auto e = key_error(use);
    ASSERT_TRUE(e) << "a folder served as the key";
    EXPECT_EQ(e->kind(), KeyError::Kind::unusable) << e->what();
    EXPECT_EQ(e->fault(), KeyError::Fault::folder) << e->what();
  }
  EXPECT_TRUE(fs::is_directory(key_path()));
  fs::remove(key_path());
  fs::create_symlink("/dev/null", key_path());
  auto device = key_error([] { protect("x"); });
  ASSERT_TRUE(device) << "a device served as the key";
  EXPECT_EQ(device->fault(), KeyError::Fault::not_a_file) << device->what();
  EXPECT_TRUE(fs::is_symlink(key_path()));
}

// No key and none to be made is another failure than a key that cannot be
// used: nothing is lost, so the caller may go on in the clear.
TEST_F(Secrets, KeyThatCannotBeMadeIsNotCreated) {
  const char* home = ::getenv("HOME");
  const std::string saved_home = home ? home : "";
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("HOME");
  auto no_folder = key_error([] { protect("x"); });
  if (home) ::setenv("HOME", saved_home.c_str(), 1);
  ASSERT_TRUE(no_folder) << "protected without a data folder";
  EXPECT_EQ(no_folder->kind(), KeyError::Kind::not_created) << no_folder->what();
  EXPECT_EQ(no_folder->fault(), KeyError::Fault::no_data_folder);
  // A data folder below a plain file: no key can stand there, nor be made.
  std::ofstream(dir_ / "plain") << "not a folder";
  ::setenv("XDG_DATA_HOME", (dir_ / "plain" / "data").c_str(), 1);
  EXPECT_FALSE(reveal(std::string(kPrefix) + std::string(56, 'A')).value);
  auto below_file = key_error([] { protect("x"); });
  ASSERT_TRUE(below_file) << "protected below a plain file";
  EXPECT_EQ(below_file->kind(), KeyError::Kind::not_created) << below_file->what();
  EXPECT_EQ(below_file->fault(), KeyError::Fault::not_made);
  EXPECT_EQ(below_file->error(), std::errc::not_a_directory);
  if (::geteuid() != 0) return;
  // A data folder that this user may not write into.
  fs::create_directories(dir_ / "root-only");
  fs::permissions(dir_, fs::perms::all);
  ::setenv("XDG_DATA_HOME", (dir_ / "root-only").c_str(), 1);
  EXPECT_TRUE(as_nobody([] {
    auto e = key_error([] { protect("x"); });
    return e && e->kind() == KeyError::Kind::not_created && e->fault() == KeyError::Fault::not_made && e->error() &&
           !reveal(std::string(kPrefix) + std::string(56, 'A')).value;
  }));
  EXPECT_FALSE(fs::exists(key_path()));
}

// What a creation killed between linking the key into place and removing
// its own name leaves: a second name of the key. Reading the key removes
// it; another user's file of that name, and other files, stay.
TEST_F(Secrets, ReadingTheKeyRemovesTheSecondCopyAKilledCreationLeft) {
  const std::string stored = protect("value").value;
  const fs::path folder = key_path().parent_path();
  const fs::path ours = folder / ".secretbox.key.0123456789abcdef.tmp";
  const fs::path unrelated = folder / ".secretbox.key.tmp";
  fs::create_hard_link(key_path(), ours);
  std::ofstream(unrelated) << "not ours";
  fs::path theirs;
  if (::geteuid() == 0) {
    theirs = folder / ".secretbox.key.fedcba9876543210.tmp";
    std::ofstream(theirs) << "another user's";
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_TRUE(nobody);
    ASSERT_EQ(::chown(theirs.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  }
  EXPECT_EQ(reveal(stored).value, std::optional<std::string>("value"));
  EXPECT_FALSE(fs::exists(ours));
  EXPECT_EQ(fs::hard_link_count(key_path()), 1u);
  EXPECT_TRUE(fs::exists(unrelated));
  if (!theirs.empty()) {
    EXPECT_TRUE(fs::exists(theirs));
  }

  fs::create_hard_link(key_path(), ours);
  protect("another");
  EXPECT_FALSE(fs::exists(ours));
}

// Eight threads protect at once on a first run, two hundred times: every
// value opens with the one key that stands afterwards.
TEST_F(Secrets, ThreadsRacingOnAFirstRunShareOneKey) {
  constexpr int kThreads = 8, kRounds = 200;
  int failed = 0;
  for (int round = 0; round < kRounds; ++round) {
    use_folder("round" + std::to_string(round));
    std::vector<std::string> stored(kThreads);
    std::vector<std::string> errors(kThreads);
    std::barrier start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        start.arrive_and_wait();
        try {
          stored[t] = protect("value " + std::to_string(t)).value;
        } catch (const std::exception& e) {
          errors[t] = e.what();
        }
      });
    for (auto& t : threads) t.join();
    for (int t = 0; t < kThreads; ++t) {
      auto back = errors[t].empty() ? reveal(stored[t]) : Revealed{};
      if (back.value != std::optional<std::string>("value " + std::to_string(t))) ++failed;
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(key_path().parent_path()), fs::directory_iterator{}), 1)
        << "a temporary key file stayed behind";
  }
  EXPECT_EQ(failed, 0) << "of " << kThreads * kRounds << " values";
}

// The same between processes: each child protects at once and hands its
// value back through a pipe.
TEST_F(Secrets, ProcessesRacingOnAFirstRunShareOneKey) {
  constexpr int kProcesses = 8, kRounds = 50;
  int failed = 0;
  for (int round = 0; round < kRounds; ++round) {
    use_folder("round" + std::to_string(round));
    int go[2], back[2];
    ASSERT_EQ(::pipe(go), 0);
    ASSERT_EQ(::pipe(back), 0);
    std::vector<pid_t> children;
    for (int c = 0; c < kProcesses; ++c) {
      pid_t pid = ::fork();
      if (pid == 0) {
        ::close(go[1]);
        char byte;
        (void)!::read(go[0], &byte, 1);  // released all at once when the parent closes its end
        std::string line;
        try {
          line = protect("value " + std::to_string(c)).value;
        } catch (const std::exception&) {
          line = "error";
        }
        line = std::to_string(c) + " " + line + "\n";
        (void)!::write(back[1], line.data(), line.size());  // one short write: atomic on a pipe
        ::_exit(0);
      }
      children.push_back(pid);
    }
    ::close(go[0]);
    ::close(back[1]);
    ::close(go[1]);
    std::string all;
    char buf[4096];
    for (ssize_t n; (n = ::read(back[0], buf, sizeof buf)) > 0;) all.append(buf, static_cast<std::size_t>(n));
    ::close(back[0]);
    for (pid_t pid : children) ::waitpid(pid, nullptr, 0);
    int seen = 0;
    for (std::size_t at = 0, end; (end = all.find('\n', at)) != std::string::npos; at = end + 1, ++seen) {
      std::string line = all.substr(at, end - at);
      std::size_t blank = line.find(' ');
      auto opened = reveal(line.substr(blank + 1));
      if (opened.value != std::optional<std::string>("value " + line.substr(0, blank))) ++failed;
    }
    EXPECT_EQ(seen, kProcesses);
  }
  EXPECT_EQ(failed, 0) << "of " << kProcesses * kRounds << " values";
}
#endif

}  // namespace
