#include "brenk/filemove.h"

#include <gtest/gtest.h>

#include "scratch_folder.h"

#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;
using brenk::filemove::move_by_link;
using brenk::filemove::move_no_replace;

namespace {

void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using Move = std::error_code (*)(const fs::path&, const fs::path&) noexcept;

// Both ways of moving keep the same promises.
class FileMoveTest : public ::testing::TestWithParam<Move> {
 protected:
  void SetUp() override { fs::create_directories(dir_ / "archivo"); }
  brenk::testing::ScratchFolder dir_{"brenk-filemove"};
};

TEST_P(FileMoveTest, MovesTheFileUnderItsNewName) {
  write(dir_ / "a.csv", "uno");
  EXPECT_FALSE(GetParam()(dir_ / "a.csv", dir_ / "archivo" / "01-a.csv"));
  EXPECT_FALSE(fs::exists(dir_ / "a.csv"));
  EXPECT_EQ(read(dir_ / "archivo" / "01-a.csv"), "uno");
}

TEST_P(FileMoveTest, NeverReplacesATakenName) {
  write(dir_ / "a.csv", "nuevo");
  write(dir_ / "archivo" / "01-a.csv", "archivado");
  EXPECT_EQ(GetParam()(dir_ / "a.csv", dir_ / "archivo" / "01-a.csv").value(), EEXIST);
  EXPECT_EQ(read(dir_ / "a.csv"), "nuevo");
  EXPECT_EQ(read(dir_ / "archivo" / "01-a.csv"), "archivado");
}

TEST_P(FileMoveTest, MissingFileOrFolderIsReported) {
  EXPECT_EQ(GetParam()(dir_ / "nada.csv", dir_ / "archivo" / "nada.csv").value(), ENOENT);
  write(dir_ / "a.csv", "uno");
  EXPECT_EQ(GetParam()(dir_ / "a.csv", dir_ / "falta" / "a.csv").value(), ENOENT);
  EXPECT_EQ(read(dir_ / "a.csv"), "uno");
}

INSTANTIATE_TEST_SUITE_P(BothWays, FileMoveTest, ::testing::Values(&move_no_replace, &move_by_link));

}  // namespace
