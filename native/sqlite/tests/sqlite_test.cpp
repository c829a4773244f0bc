/*
 * Exercises the wrapper on real database files: creation, bound values, the unprepared tail, error
 * codes, rollback on closing and waiting for locks. The lock tests open several connections to one
 * file in the same process, which SQLite treats as separate lock holders. Time is checked only
 * against lower bounds, so a slow machine does not fail them.
 */
#include "brenk/sqlite.h"

#include <gtest/gtest.h>

#include "scratch_folder.h"

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;
using brenk::sqlite::Database;
using brenk::sqlite::Error;
using brenk::sqlite::Statement;
using brenk::sqlite::Value;

namespace {

class SqliteTest : public ::testing::Test {
 protected:
  brenk::testing::ScratchFolder dir_{"brenk-sqlite"};
};

TEST_F(SqliteTest, OpeningCreatesTheFileButNotItsFolder) {
  { Database db(dir_ / "new.db"); }
  EXPECT_TRUE(fs::exists(dir_ / "new.db"));
  EXPECT_THROW(Database(dir_ / "missing" / "x.db"), Error);
}

TEST_F(SqliteTest, BoundValuesRoundTripVerbatim) {
  Database db(dir_ / "t.db");
  // Columns declared without a type make SQLite store each value as bound, with no conversion that
  // could hide a binding error.
  db.exec("CREATE TABLE t (a, b, c)");
  Statement insert(db, "INSERT INTO t VALUES (?, ?, ?)");
  const std::string tricky = "x'); DROP TABLE t; --\n\xc3\xb1";
  insert.bind(1, tricky);
  insert.bind(2, Value{});
  insert.bind(3, std::int64_t{42});
  // An INSERT returns no rows, so the first step() both runs it and reports that it is done.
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
  // Nothing is stepped here, so neither the INSERT nor the DROP runs; the SELECT below can still
  // be prepared because the table exists.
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
    // Preparing needs the schema, so this is the first read of the file and the constructor throws
    // without a step().
    Statement s(junk, "SELECT * FROM AUTH");
    FAIL() << "a file that is not a database was read";
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), 26);  // SQLITE_NOTADB
  }

  // A newly created file is a valid database without tables, so the failure here concerns the
  // table, not the file.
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
    // Committed on its own before BEGIN, so the table outlives the rollback and the count below
    // finds it empty.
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

// Another connection holds the file locked for a moment: with a busy wait
// a read and a write go through once it lets go; without one they fail at once.
TEST_F(SqliteTest, BusyWaitOutlastsAShortLock) {
  using namespace std::chrono_literals;
  {
    Database setup(dir_ / "t.db");
    setup.exec("CREATE TABLE t (a)");
  }
  for (const char* sql : {"SELECT count(*) FROM t", "INSERT INTO t VALUES (1)"}) {
    Database holder(dir_ / "t.db");
    // An exclusive lock keeps out readers as well as writers, so both the SELECT and the INSERT
    // meet it.
    holder.exec("BEGIN EXCLUSIVE");
    Database patient(dir_ / "t.db", 5s);
    Database hasty(dir_ / "t.db");
    try {
      Statement(hasty, sql).step();
      ADD_FAILURE() << sql << " went through a lock";
    } catch (const Error& e) {
      EXPECT_EQ(e.code(), 5) << e.what();  // SQLITE_BUSY: database is locked
    }
    // From here until join() only this thread uses the holder connection, which keeps to one
    // thread at a time. The join must also come before the end of the round, where the connection
    // is destroyed.
    std::thread release([&] {
      std::this_thread::sleep_for(300ms);
      holder.exec("COMMIT");
    });
    auto start = std::chrono::steady_clock::now();
    EXPECT_NO_THROW(Statement(patient, sql).rows()) << sql;
    // The clock starts after the thread, which may already be sleeping, hence 250 ms for a lock of
    // 300.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms);
    release.join();
  }
}

TEST_F(SqliteTest, BusyWaitEndsWithTheLockError) {
  using namespace std::chrono_literals;
  Database holder(dir_ / "t.db");
  holder.exec("CREATE TABLE t (a)");
  // The lock is held to the end of the test, so the wait has to run out. The table was created
  // first, so that a missing table cannot be the error.
  holder.exec("BEGIN EXCLUSIVE");
  Database patient(dir_ / "t.db", 200ms);
  auto start = std::chrono::steady_clock::now();
  try {
    Statement(patient, "SELECT * FROM t").rows();
    FAIL() << "read through a lock";
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), 5);
    EXPECT_NE(std::string(e.what()).find("locked"), std::string::npos) << e.what();
  }
  EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms);
}

}  // namespace
