#include "brenk/secrets.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using namespace brenk::secrets;

namespace {

// Each test gets its own data folder, so each has its own key.
class Secrets : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("secrets-test-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    use_folder("a");
  }
  void TearDown() override { fs::remove_all(dir_); }
  void use_folder(const std::string& name) { ::setenv("XDG_DATA_HOME", (dir_ / name).c_str(), 1); }
  fs::path dir_;
};

TEST_F(Secrets, RoundTripOfTextsThatGoIntoIniFiles) {
  for (std::string clear : {std::string(""), std::string("s3cr%t \"quoted\"\nline two"),
                            std::string("Razón Social ñ €"), std::string(5000, 'x')}) {
    std::string stored = protect(clear);
    EXPECT_TRUE(is_protected(stored));
    EXPECT_EQ(stored.find_first_of("%\"'\r\n"), std::string::npos) << stored;
    EXPECT_EQ(stored.find(clear.empty() ? "\x01" : clear), std::string::npos);
    auto back = reveal(stored);
    ASSERT_TRUE(back.value) << back.error;
    EXPECT_EQ(*back.value, clear);
  }
}

TEST_F(Secrets, SameValueProtectsDifferentlyEachTime) {
  EXPECT_NE(protect("token"), protect("token"));
}

TEST_F(Secrets, ClearValueFromAnEarlierRunPassesUnchanged) {
  for (std::string clear : {"", "plain-token", "sbx1", " sbx1:leading blank"}) {
    auto back = reveal(clear);
    ASSERT_TRUE(back.value);
    EXPECT_EQ(*back.value, clear);
  }
}

TEST_F(Secrets, OtherUsersValueReadsAsAbsentWithoutLeakingIt) {
  const std::string clear = "the-other-users-secret";
  std::string stored = protect(clear);
  use_folder("b");
  auto no_key = reveal(stored);
  EXPECT_FALSE(no_key.value);
  protect("make a key for b");
  auto wrong_key = reveal(stored);
  EXPECT_FALSE(wrong_key.value);
  for (const auto& r : {no_key, wrong_key}) {
    EXPECT_FALSE(r.error.empty());
    EXPECT_EQ(r.error.find(clear), std::string::npos);
    EXPECT_EQ(r.error.find(stored.substr(kPrefix.size(), 12)), std::string::npos);
  }
}

TEST_F(Secrets, DamagedValueReadsAsAbsent) {
  std::string stored = protect("abc");
  for (std::string bad : {std::string(kPrefix), std::string(kPrefix) + "!!!not base64",
                          stored.substr(0, stored.size() - 4), stored.substr(0, stored.size() - 6) + "AAAA"}) {
    EXPECT_FALSE(reveal(bad).value) << bad;
  }
}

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

}  // namespace
