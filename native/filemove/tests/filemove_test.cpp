/*
 * Checks that a move carries the content over, leaves a taken name alone and reports missing files
 * or folders. The shared cases are written once against a function pointer with a name and run for
 * each way the platform instantiates: one on Windows, two on Linux. Each case works in a scratch
 * folder with an `archivo` subfolder as the destination. Windows adds a case of its own for a file
 * held open by another handle.
 */
#include "brenk/filemove.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "scratch_folder.h"

#ifdef _WIN32
#include <windows.h>

#include "brenk/files.h"
#endif

namespace fs = std::filesystem;
using brenk::filemove::move_no_replace;

namespace {

void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A way of moving, by its name.
struct Way {
  const char* name;
  // The noexcept is part of the pointer's type, so only functions that promise not to throw fit
  // here.
  std::error_code (*move)(const fs::path&, const fs::path&) noexcept;
  std::error_code operator()(const fs::path& from, const fs::path& to) const { return move(from, to); }
};
// GoogleTest finds this by argument lookup and prints the name in place of the struct's raw bytes.
void PrintTo(const Way& way, std::ostream* out) { *out << way.name; }
// The result becomes part of the test's name, so a Way's name may hold only letters, digits and
// underscores.
std::string name_of(const ::testing::TestParamInfo<Way>& info) { return info.param.name; }

// Every way of moving keeps the same promises.
class FileMoveTest : public ::testing::TestWithParam<Way> {
 protected:
  void SetUp() override { fs::create_directories(dir_ / "archivo"); }
  brenk::testing::ScratchFolder dir_{"brenk-filemove"};
};

TEST_P(FileMoveTest, MovesTheFileUnderItsNewName) {
  write(dir_ / "a.csv", "uno");
  // An error code converts to true when it holds an error, so EXPECT_FALSE means the move
  // succeeded.
  EXPECT_FALSE(GetParam()(dir_ / "a.csv", dir_ / "archivo" / "01-a.csv"));
  EXPECT_FALSE(fs::exists(dir_ / "a.csv"));
  EXPECT_EQ(read(dir_ / "archivo" / "01-a.csv"), "uno");
}

TEST_P(FileMoveTest, NeverReplacesATakenName) {
  // The two texts differ, so a replacement or a lost source would show in the reads below.
  write(dir_ / "a.csv", "nuevo");
  write(dir_ / "archivo" / "01-a.csv", "archivado");
  EXPECT_EQ(GetParam()(dir_ / "a.csv", dir_ / "archivo" / "01-a.csv"), std::errc::file_exists);
  EXPECT_EQ(read(dir_ / "a.csv"), "nuevo");
  EXPECT_EQ(read(dir_ / "archivo" / "01-a.csv"), "archivado");
}

TEST_P(FileMoveTest, MissingFileOrFolderIsReported) {
  EXPECT_EQ(GetParam()(dir_ / "nada.csv", dir_ / "archivo" / "nada.csv"), std::errc::no_such_file_or_directory);
  write(dir_ / "a.csv", "uno");
  // The source exists this time, so the code can only come from the missing folder `falta`.
  EXPECT_EQ(GetParam()(dir_ / "a.csv", dir_ / "falta" / "a.csv"), std::errc::no_such_file_or_directory);
  EXPECT_EQ(read(dir_ / "a.csv"), "uno");
}

#ifdef _WIN32
INSTANTIATE_TEST_SUITE_P(Windows, FileMoveTest, ::testing::Values(Way{"MoveFileExW", &move_no_replace}), name_of);

// Another program holds the file open as most programs do (sharing it for
// reading and writing, not for deletion): the move fails as in use, both
// names stay as they were, and once the program lets go the file moves.
class FileInUse : public FileMoveTest {};

// TEST_F runs this once, without a parameter, so it calls move_no_replace directly; GetParam() has
// no value here.
TEST_F(FileInUse, MovesOnceItIsLetGo) {
  write(dir_ / "a.csv", "uno");
  brenk::files::Handle other(CreateFileW((dir_ / "a.csv").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                         nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(other);
  const std::error_code in_use = move_no_replace(dir_ / "a.csv", dir_ / "archivo" / "01-a.csv");
  EXPECT_EQ(in_use, std::errc::device_or_resource_busy) << in_use.message();
  EXPECT_NE(in_use, std::errc::file_exists);
  EXPECT_NE(in_use, std::errc::no_such_file_or_directory);
  EXPECT_EQ(read(dir_ / "a.csv"), "uno");
  EXPECT_FALSE(fs::exists(dir_ / "archivo" / "01-a.csv"));
  other.close();
  EXPECT_FALSE(move_no_replace(dir_ / "a.csv", dir_ / "archivo" / "01-a.csv"));
  EXPECT_EQ(read(dir_ / "archivo" / "01-a.csv"), "uno");
}
#else
// The link way is listed by itself because move_no_replace reaches it only where renameat2 answers
// EINVAL.
INSTANTIATE_TEST_SUITE_P(Linux, FileMoveTest,
                         ::testing::Values(Way{"renameat2", &move_no_replace},
                                           Way{"link", &brenk::filemove::move_by_link}),
                         name_of);
#endif

}  // namespace
