#include "token_file.h"

#include <pybind11/stl.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <memory>

#include "brenk/py/console.h"
#include "brenk/py/stored_secrets.h"
#include "brenk/sqlite.h"

namespace py = pybind11;
namespace fs = std::filesystem;
namespace sql = brenk::sqlite;

namespace crmgate {

[[noreturn]] void raise_sqlite_error(int code, const std::string& text) {
  auto sqlite3 = py::module_::import("sqlite3");
  const char* type = "OperationalError";
  switch (code) {
    case 11:  // SQLITE_CORRUPT
    case 26:  // SQLITE_NOTADB
      type = "DatabaseError";
      break;
    case 19:  // SQLITE_CONSTRAINT
      type = "IntegrityError";
      break;
    case 21:  // SQLITE_MISUSE
      type = "ProgrammingError";
      break;
    default:
      break;
  }
  brenk::py::raise_error(sqlite3.attr(type).ptr(), text);
}

namespace {

// How long a statement waits for a lock that another process (the
// authorisation child, a second copy of the program) holds on the file.
constexpr std::chrono::seconds kBusyWait{5};

// Runs a step on the file without the interpreter's lock, since it may wait
// for a lock that another process holds, turning the wrapper's failures into
// the host's sqlite3 exceptions.
template <typename Step>
void unlocked_sql(Step&& step) {
  try {
    brenk::py::unlocked(std::forward<Step>(step));
  } catch (const sql::Error& e) {
    raise_sqlite_error(e.code(), e.what());
  }
}

py::object to_python(const sql::Value& v) {
  return std::visit(
      [](const auto& x) -> py::object {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return py::none();
        } else if constexpr (std::is_same_v<T, std::vector<unsigned char>>) {
          return py::bytes(reinterpret_cast<const char*>(x.data()), x.size());
        } else {
          return py::cast(x);
        }
      },
      v);
}

sql::Value from_python(py::handle v) {
  if (v.is_none()) return std::monostate{};
  if (py::isinstance<py::bool_>(v) || py::isinstance<py::int_>(v)) return v.cast<std::int64_t>();
  if (py::isinstance<py::float_>(v)) return v.cast<double>();
  if (py::isinstance<py::str>(v)) return v.cast<std::string>();
  if (py::isinstance<py::bytes>(v)) {
    std::string b = v.cast<std::string>();
    return std::vector<unsigned char>(b.begin(), b.end());
  }
  throw py::type_error("tipo de parámetro no admitido: " + std::string(py::str(v.get_type().attr("__name__"))));
}

bool changes_data(const std::string& sql) {
  std::size_t start = sql.find_first_not_of(" \t\r\n");
  std::string word;
  for (std::size_t i = start; i < sql.size() && std::isalpha(static_cast<unsigned char>(sql[i])); ++i)
    word += static_cast<char>(std::toupper(static_cast<unsigned char>(sql[i])));
  return word == "INSERT" || word == "UPDATE" || word == "DELETE" || word == "REPLACE";
}

// Whether SQL text holds nothing but blanks and comments, read as the host's
// sqlite3 reads what follows a statement.
bool only_blanks_and_comments(const std::string& rest) {
  for (std::size_t i = 0; i < rest.size();) {
    char c = rest[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
      ++i;
    } else if (rest.compare(i, 2, "--") == 0) {
      i = rest.find('\n', i);
      if (i == std::string::npos) return true;
    } else if (rest.compare(i, 2, "/*") == 0) {
      i = rest.find("*/", i + 2);
      if (i == std::string::npos) return true;  // a comment left open runs to the end
      i += 2;
    } else {
      return false;
    }
  }
  return true;
}

// The host's sqlite3 refuses a text of more than one statement, before it
// runs any of it. Thrown as the wrapper's error (SQLITE_MISUSE, a
// ProgrammingError), so it may come from where the GIL is released.
void require_one_statement(const sql::Statement& st) {
  if (!only_blanks_and_comments(st.tail())) throw sql::Error("You can only execute one statement at a time.", 21);
}

py::tuple as_tuple(const sql::Row& row) {
  py::tuple t(row.size());
  for (std::size_t i = 0; i < row.size(); ++i) t[i] = to_python(row[i]);
  return t;
}

// A token column that holds no value (NULL) holds no token.
bool lacks_token(const py::tuple& row) { return row[1].is_none() || row[2].is_none(); }

// A stored token in clear; none when it is protected for another user.
std::optional<std::string> open_token(py::handle stored, const char* what) {
  if (!py::isinstance<py::str>(stored)) return std::string(py::str(stored));
  return brenk::py::open_secret(stored.cast<std::string>(), std::string("el ") + what + " del fichero de tokens");
}

}  // namespace

Connection::Connection(const std::string& path) : db_(std::make_shared<sql::Database>(path, kBusyWait)) {}

std::shared_ptr<sql::Database> Connection::db() const {
  if (!db_) raise_sqlite_error(21, "Cannot operate on a closed database.");
  return db_;
}

Cursor Connection::cursor() {
  db();
  return Cursor(shared_from_this());
}

Cursor Connection::execute(const std::string& sql, py::sequence parameters) {
  Cursor cur(shared_from_this());
  cur.execute(sql, parameters);
  return cur;
}

void Connection::commit() {
  auto d = db();
  unlocked_sql([&] {
    if (!d->autocommit()) d->exec("COMMIT");
  });
}

void Connection::close() { db_.reset(); }

Cursor::Cursor(std::shared_ptr<Connection> con) : con_(std::move(con)) {}

Cursor& Cursor::execute(const std::string& sql, py::sequence parameters) {
  if (closed_) raise_sqlite_error(21, "Cannot operate on a closed cursor.");
  auto db = con_->db();
  rows_.clear();
  next_ = 0;
  std::vector<sql::Value> values;
  for (py::handle p : parameters) values.push_back(from_python(p));
  unlocked_sql([&] {
    sql::Statement st(*db, sql);
    require_one_statement(st);
    // Only data changes open a transaction, as the host's sqlite3 does.
    if (!st.read_only() && db->autocommit() && changes_data(sql)) db->exec("BEGIN");
    for (std::size_t i = 0; i < values.size(); ++i) st.bind(static_cast<int>(i + 1), values[i]);
    rows_ = st.rows();
  });
  return *this;
}

py::list Cursor::fetchall() {
  py::list out;
  for (; next_ < rows_.size(); ++next_) out.append(as_tuple(rows_[next_]));
  return out;
}

py::object Cursor::fetchone() {
  if (next_ >= rows_.size()) return py::none();
  return as_tuple(rows_[next_++]);
}

void Cursor::close() {
  closed_ = true;
  rows_.clear();
}

py::object sql_connection(const std::string& fuente) {
  try {
    return py::cast(std::make_shared<Connection>(fuente));
  } catch (const sql::Error&) {
    return py::str("");
  }
}

void sql_creardb(py::object con, py::object campos) {
  std::string columns = campos.is_none() ? kAuthColumns : campos.cast<std::string>();
  con.attr("cursor")().attr("execute")(std::string(kCreate) + columns);
  con.attr("commit")();
}

py::object sql_leer(py::object con) {
  py::object cur = con.attr("cursor")();
  cur.attr("execute")(kSelect);
  py::list rows = cur.attr("fetchall")();
  if (rows.empty()) return py::none();
  cur.attr("close")();
  con.attr("close")();
  py::tuple row = rows[0];
  if (lacks_token(row)) return py::none();
  // A token protected for another user reads as absent, never as garbage.
  auto access = open_token(row[1], "token de acceso");
  if (!access) return py::none();
  auto refresh = open_token(row[2], "token de refresco");
  if (!refresh) return py::none();
  return py::make_tuple(*access, *refresh);
}


std::optional<std::pair<std::string, std::string>> read_tokens(const std::string& path) {
  py::object con = sql_connection(path);
  if (py::isinstance<py::str>(con)) raise_sqlite_error(14, "unable to open database file");
  py::object pair = sql_leer(con);
  if (pair.is_none()) {
    con.attr("close")();
    return std::nullopt;
  }
  return std::make_pair(pair[py::int_(0)].cast<std::string>(), pair[py::int_(1)].cast<std::string>());
}

RefreshHold::RefreshHold(std::string path, std::chrono::milliseconds refresh_time)
    : path_(std::move(path)), wait_(refresh_time + kBusyWait) {
  std::error_code ec;
  if (!fs::is_regular_file(path_, ec)) return;
  unlocked_sql([&] {  // waits for another holder's refresh
    auto db = std::make_unique<sql::Database>(path_, wait_);
    db->exec("BEGIN IMMEDIATE");
    db_ = std::move(db);
  });
}

RefreshHold::~RefreshHold() = default;  // closing rolls back, letting the file go

void RefreshHold::release() { db_.reset(); }

void RefreshHold::store(const std::string& access, const std::string& refresh) {
  std::string a = brenk::py::protect_secret(access), r = brenk::py::protect_secret(refresh);
  unlocked_sql([&] {
    if (!db_) {
      db_ = std::make_unique<sql::Database>(path_, wait_);
      db_->exec("BEGIN");
    }
    sql::Statement first(*db_, kUpdateAccess);
    first.bind(1, a);
    first.step();
    sql::Statement second(*db_, kUpdateRefresh);
    second.bind(1, r);
    second.step();
    db_->exec("COMMIT");
  });
  db_.reset();
}

void store_new_tokens(const std::string& path, const std::string& access, const std::string& refresh) {
  fs::path file(path);
  std::error_code ec;
  if (!fs::remove(file, ec) || ec) {
    fs::path folder = file.parent_path();
    if (!folder.empty() && !fs::exists(folder, ec)) fs::create_directory(folder);
  }
  std::unique_ptr<sql::Database> db;
  try {
    db = std::make_unique<sql::Database>(file, kBusyWait);
    db->exec(std::string(kCreate) + kAuthColumns);
  } catch (const sql::Error& e) {
    throw std::runtime_error(std::string("fichero de tokens: ") + e.what());
  }
  try {
    std::string a, r;
    {
      py::gil_scoped_acquire gil;
      a = brenk::py::protect_secret(access);
      r = brenk::py::protect_secret(refresh);
    }
    db->exec("BEGIN");
    sql::Statement insert(*db, kInsert);
    insert.bind(1, a);
    insert.bind(2, r);
    insert.step();
    db->exec("COMMIT");
  } catch (py::error_already_set& e) {
    if (!brenk::py::is_failure(e)) throw;  // a Ctrl-C is no failed insert
    throw InsertError("No se puede hacer insert en temp");
  } catch (const std::exception&) {
    throw InsertError("No se puede hacer insert en temp");
  }
}

}  // namespace crmgate
