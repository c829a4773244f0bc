#include "brenk/sqlite.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

namespace fs = std::filesystem;
using brenk::sqlite::Database;
using brenk::sqlite::Error;
using brenk::sqlite::Statement;
using brenk::sqlite::Value;

namespace {

class SqliteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("brenk-sqlite-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(SqliteTest, OpeningCreatesTheFileButNotItsFolder) {
  { Database db(dir_ / "new.db"); }
  EXPECT_TRUE(fs::exists(dir_ / "new.db"));
  EXPECT_THROW(Database(dir_ / "missing" / "x.db"), Error);
}

TEST_F(SqliteTest, BoundValuesRoundTripVerbatim) {
  Database db(dir_ / "t.db");
  db.exec("CREATE TABLE t (a, b, c)");
  Statement insert(db, "INSERT INTO t VALUES (?, ?, ?)");
  const std::string tricky = "x'); DROP TABLE t; --\n\xc3\xb1";
  insert.bind(1, tricky);
  insert.bind(2, Value{});
  insert.bind(3, std::int64_t{42});
  EXPECT_FALSE(insert.step());

  Statement select(db, "SELECT * FROM t");
  auto rows = select.rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(std::get<std::string>(rows[0][0]), tricky);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(rows[0][1]));
  EXPECT_EQ(std::get<std::int64_t>(rows[0][2]), 42);
}

TEST_F(SqliteTest, OnlyTheFirstStatementIsPreparedAndTheRestIsKept) {
  Database db(dir_ / "t.db");
  db.exec("CREATE TABLE t (a)");
  Statement two(db, "INSERT INTO t VALUES (1); DROP TABLE t");
  EXPECT_EQ(two.tail(), " DROP TABLE t");
  EXPECT_EQ(Statement(db, "SELECT a FROM t").tail(), "");
}

TEST_F(SqliteTest, ErrorsCarrySqliteCodes) {
  {
    std::ofstream(dir_ / "junk.db") << std::string(4096, 'x');
  }
  Database junk(dir_ / "junk.db");  // opening succeeds; the first statement fails
  try {
    Statement s(junk, "SELECT * FROM AUTH");
    FAIL() << "a file that is not a database was read";
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), 26);  // SQLITE_NOTADB
  }

  Database db(dir_ / "empty.db");
  try {
    Statement s(db, "SELECT * FROM AUTH");
    FAIL() << "a missing table was read";
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), 1);  // SQLITE_ERROR: no such table
    EXPECT_NE(std::string(e.what()).find("AUTH"), std::string::npos);
  }
}

TEST_F(SqliteTest, ClosingRollsBackAnOpenTransaction) {
  {
    Database db(dir_ / "t.db");
    db.exec("CREATE TABLE t (a)");
    db.exec("BEGIN");
    EXPECT_FALSE(db.autocommit());
    db.exec("INSERT INTO t VALUES (1)");
  }
  Database db(dir_ / "t.db");
  Statement count(db, "SELECT count(*) FROM t");
  ASSERT_TRUE(count.step());
  EXPECT_EQ(std::get<std::int64_t>(count.column(0)), 0);
}

}  // namespace
