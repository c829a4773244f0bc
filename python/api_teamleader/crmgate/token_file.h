// The token file: an SQLite database holding table AUTH with one row of the
// access and refresh tokens, each stored protected (brenk/secrets.h).
//
// sql_connection / sql_creardb / sql_leer are the module functions; the
// connection they pass around is a small DB-API-like object of our own
// (cursor(), execute, commit, close) over brenk::sqlite. SQLite failures
// raise the host's sqlite3 exceptions (OperationalError for a missing table,
// DatabaseError for a file that is not a database, ProgrammingError for a
// closed connection or a text of more than one statement, which runs none of
// it), so callers can tell them apart. A token column that holds NULL holds
// no token: sql_leer reads such a row as none.
//
// A lock that another process holds on the file (the authorisation child
// writing it, a second copy of the program) is waited for up to five seconds,
// without the GIL, before "database is locked" is raised; a refresh waits
// longer for another holder's refresh (RefreshHold).
//
// Needs the GIL.
#pragma once

#include <pybind11/pybind11.h>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "brenk/sqlite.h"

namespace crmgate {

inline const char* kCreate = "CREATE TABLE  IF NOT EXISTS AUTH ";
inline const char* kAuthColumns =
    " (\n"
    "            id              TINYINT PRIMARY KEY,\n"
    "            access_token          text ,\n"
    "            refresh_token         text\n"
    "             )";
inline const char* kSelect = "SELECT * FROM AUTH;";
inline const char* kInsert = "INSERT INTO AUTH (access_token, refresh_token) VALUES (?, ?)";
inline const char* kUpdateAccess = "UPDATE AUTH SET access_token = ?";
inline const char* kUpdateRefresh = "UPDATE AUTH SET refresh_token = ?";

class Cursor;

// A connection (crmgate.Connection): owns the database until close(). Like
// the host's sqlite3, a change opens a transaction that commit() ends;
// closing without commit discards it. Held by shared pointer, since its
// cursors keep it.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  explicit Connection(const std::string& path);

  // The open database; ProgrammingError once the connection is closed.
  std::shared_ptr<brenk::sqlite::Database> db() const;
  Cursor cursor();
  // A new cursor that has run the statement.
  Cursor execute(const std::string& sql, pybind11::sequence parameters);
  void commit();
  void close();

 private:
  std::shared_ptr<brenk::sqlite::Database> db_;
};

// A cursor (crmgate.Cursor): runs one statement at a time, as the host's
// sqlite3 does, and hands its rows out as tuples.
class Cursor {
 public:
  explicit Cursor(std::shared_ptr<Connection> con);

  // Runs the statement with its parameters bound; returns the cursor.
  Cursor& execute(const std::string& sql, pybind11::sequence parameters);
  pybind11::list fetchall();
  pybind11::object fetchone();
  void close();

 private:
  std::shared_ptr<Connection> con_;
  std::vector<brenk::sqlite::Row> rows_;
  std::size_t next_ = 0;
  bool closed_ = false;
};

// The module's functions on the token file.
pybind11::object sql_connection(const std::string& fuente);
void sql_creardb(pybind11::object con, pybind11::object campos);
pybind11::object sql_leer(pybind11::object con);

// Opens the file, reads the tokens (sql_leer) and returns them in clear;
// none when the table holds no row or a token does not open for this user.
// Errors of the file (a missing table among them) raise.
std::optional<std::pair<std::string, std::string>> read_tokens(const std::string& path);

// The token file held against other writers for the length of one refresh,
// from before its request is sent until its new pair is stored. Holders of
// one file (two crmgate objects, two processes in one working directory)
// then refresh one after the other, and each finds in the file the pair that
// the one before it stored; with refresh tokens that work once, a holder
// that refreshed at the same moment as another would otherwise find the
// spent pair still there. Readers are not held back (SQLite's reserved lock
// keeps out writers only).
//
// The constructor waits without the GIL for another holder's refresh to end,
// up to `refresh_time` (the longest a refresh takes) and the usual wait on a
// lock of the file, and raises the host's sqlite3.OperationalError ("database
// is locked") past it; a missing file is neither created nor held. The file
// is let go unchanged by release() or the destructor.
class RefreshHold {
 public:
  RefreshHold(std::string path, std::chrono::milliseconds refresh_time);
  ~RefreshHold();
  RefreshHold(const RefreshHold&) = delete;
  RefreshHold& operator=(const RefreshHold&) = delete;

  // Writes both tokens, protected, into every row (two updates, one commit)
  // and lets the file go. A file that was missing is opened now, and fails
  // for want of the table.
  void store(const std::string& access, const std::string& refresh);
  void release();

 private:
  std::string path_;
  std::chrono::milliseconds wait_;
  std::unique_ptr<brenk::sqlite::Database> db_;
};

// The authorisation web app's write: deletes the file (creating its folder
// when it is missing), creates it with the table and inserts one row of the
// protected tokens. Raises std::runtime_error when the file or the table
// cannot be made, InsertError when the row cannot be stored. Called
// without the GIL; takes it only to protect the tokens.
struct InsertError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
void store_new_tokens(const std::string& path, const std::string& access, const std::string& refresh);

// Raises the host's sqlite3 exception for a failure of the wrapper.
[[noreturn]] void raise_sqlite_error(int code, const std::string& text);

}  // namespace crmgate
