/*
 * Turns the C API's result codes into exceptions and its column values into owned C++ values. A
 * Database opens the connection and lends its raw handle to each Statement, which prepares one
 * statement, takes bound values, and is then stepped row by row or drained by rows(). Most
 * failures go through fail(), which reads the message from the connection.
 */
#include "brenk/sqlite.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <utility>

namespace brenk::sqlite {

namespace {

// Must run before another call on the connection replaces its message. The mask keeps the primary
// code: 517, a busy variant, becomes 5.
[[noreturn]] void fail(sqlite3* db, int rc) {
  throw Error(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc), rc & 0xff);
}

}  // namespace

Database::Database(const std::filesystem::path& file, std::chrono::milliseconds busy_wait) {
  // SQLite takes a UTF-8 name; path::c_str() is wide on Windows.
  const std::u8string name = file.u8string();
  int rc = sqlite3_open(reinterpret_cast<const char*>(name.c_str()), &db_);
  if (rc != SQLITE_OK) {
    std::string what = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    // SQLite usually hands out a handle even when opening fails, and the destructor does not run
    // after a throwing constructor, so it is closed here. The message belongs to the connection
    // and is copied first.
    sqlite3_close(db_);
    db_ = nullptr;
    throw Error(what, rc & 0xff);
  }
  sqlite3_extended_result_codes(db_, 0);
  if (busy_wait.count() > 0) sqlite3_busy_timeout(db_, static_cast<int>(std::min<std::int64_t>(busy_wait.count(), INT32_MAX)));
}

Database::~Database() { sqlite3_close_v2(db_); }

void Database::exec(const std::string& sql) {
  int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) fail(db_, rc);
}

bool Database::autocommit() const { return sqlite3_get_autocommit(db_) != 0; }

Statement::Statement(Database& db, const std::string& sql) : db_(db.handle()) {
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size() + 1), &stmt_, &tail);
  if (rc != SQLITE_OK) fail(db_, rc);
  // Empty text or a lone comment prepares without an error but yields no statement.
  if (!stmt_) throw Error("el texto no contiene ninguna sentencia SQL", SQLITE_MISUSE);
  if (tail) tail_ = tail;
}

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)), tail_(std::move(other.tail_)) {}

Statement::~Statement() { sqlite3_finalize(stmt_); }

// Bind before the first step(): SQLite refuses a bind on a statement already stepped, and no
// method here resets one. Text and blobs are copied by SQLite, so the value may go away
// afterwards.
void Statement::bind(int index, const Value& value) {
  int rc = std::visit(
      [&](const auto& v) -> int {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return sqlite3_bind_null(stmt_, index);
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          return sqlite3_bind_int64(stmt_, index, v);
        } else if constexpr (std::is_same_v<T, double>) {
          return sqlite3_bind_double(stmt_, index, v);
        } else if constexpr (std::is_same_v<T, std::string>) {
          return sqlite3_bind_text64(stmt_, index, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        } else {
          return sqlite3_bind_blob64(stmt_, index, v.data(), v.size(), SQLITE_TRANSIENT);
        }
      },
      value);
  if (rc != SQLITE_OK) fail(db_, rc);
}

bool Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  // Stop at false: stepping a finished statement starts it again, so an INSERT would insert twice.
  if (rc == SQLITE_DONE) return false;
  fail(db_, rc);
}

int Statement::column_count() const { return sqlite3_column_count(stmt_); }

Value Statement::column(int index) const {
  switch (sqlite3_column_type(stmt_, index)) {
    case SQLITE_INTEGER:
      return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, index));
    case SQLITE_FLOAT:
      return sqlite3_column_double(stmt_, index);
    case SQLITE_TEXT: {
      // The text is fetched before its length, so the count is that of the UTF-8 form; using it
      // keeps embedded NULs.
      auto text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
      return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index)));
    }
    case SQLITE_BLOB: {
      auto data = static_cast<const unsigned char*>(sqlite3_column_blob(stmt_, index));
      return std::vector<unsigned char>(data, data + sqlite3_column_bytes(stmt_, index));
    }
    default:
      return std::monostate{};
  }
}

// Starts after the current row, so one already reached with step() is not included.
std::vector<Row> Statement::rows() {
  std::vector<Row> out;
  while (step()) {
    Row row;
    for (int i = 0; i < column_count(); ++i) row.push_back(column(i));
    out.push_back(std::move(row));
  }
  return out;
}

bool Statement::read_only() const { return sqlite3_stmt_readonly(stmt_) != 0; }

}  // namespace brenk::sqlite
