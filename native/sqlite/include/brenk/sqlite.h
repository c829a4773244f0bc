// A small RAII wrapper over the SQLite 3 C API: one database connection and
// its prepared statements, with values passed only as bound parameters.
//
// A Database owns one sqlite3* opened with the library's default options
// (read-write, created when missing); it is closed in the destructor, which
// rolls back a transaction left open. Given a busy wait, a statement that
// meets a lock another connection holds retries for up to that long before
// it fails with SQLITE_BUSY ("database is locked"); without one it fails at
// once. The wait blocks the calling thread. A Statement owns one sqlite3_stmt* and
// must not outlive the Database it was prepared on. Every failing call
// throws Error with SQLite's own message and result code; nothing is retried
// or rolled back on the caller's behalf.
//
// Thread rule: a Database and its Statements are used by one thread at a
// time. Several processes may open the same file; SQLite's file locking is
// the only locking.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace brenk::sqlite {

class Error : public std::runtime_error {
 public:
  Error(const std::string& what, int code) : std::runtime_error(what), code_(code) {}
  int code() const { return code_; }  // SQLite's primary result code

 private:
  int code_;
};

// One column value as SQLite stored it.
using Value = std::variant<std::monostate, std::int64_t, double, std::string, std::vector<unsigned char>>;
using Row = std::vector<Value>;

class Database;

class Statement {
 public:
  Statement(Database& db, const std::string& sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&&) = delete;

  // Parameters count from 1.
  void bind(int index, const Value& value);
  // Advances to the next row; false when the statement is done.
  bool step();
  int column_count() const;
  Value column(int index) const;
  // Runs the rest of the statement and collects its rows.
  std::vector<Row> rows();
  bool read_only() const;
  // The text after the first statement, which is not prepared ("" when the
  // text held one statement alone).
  const std::string& tail() const { return tail_; }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
  std::string tail_;
};

class Database {
 public:
  explicit Database(const std::filesystem::path& file, std::chrono::milliseconds busy_wait = {});
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Runs SQL without parameters or results (one or more statements).
  void exec(const std::string& sql);
  // True when no transaction is open.
  bool autocommit() const;
  sqlite3* handle() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

}  // namespace brenk::sqlite
