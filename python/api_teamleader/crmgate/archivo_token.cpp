/*
 * Keeps the access and refresh tokens in an SQLite file and offers that file to Python through
 * objects modelled on sqlite3. Tokens pass through protect_secret before they are written and
 * through open_secret when they are read. leer_tokens reads the pair, RefreshHold locks the file
 * during a refresh and stores the new pair, and guardar_tokens_nuevos starts a new file. Database
 * waits run with the GIL released, so values are converted from or to Python before or after them.
 */
#include "archivo_token.h"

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

// Raises the sqlite3 exception class that fits an SQLite result code; codes not listed, such as
// 14, become OperationalError. It imports a Python module, so the GIL must be held.
[[noreturn]] void lanzar_sqlite(int codigo, const std::string& texto) {
  auto sqlite3 = py::module_::import("sqlite3");
  const char* clase = "OperationalError";
  switch (codigo) {
    case 11:  // SQLITE_CORRUPT
    case 26:  // SQLITE_NOTADB
      clase = "DatabaseError";
      break;
    case 19:  // SQLITE_CONSTRAINT
      clase = "IntegrityError";
      break;
    case 21:  // SQLITE_MISUSE
      clase = "ProgrammingError";
      break;
    default:
      break;
  }
  brenk::py::raise_error(sqlite3.attr(clase).ptr(), texto);
}

namespace {

// How long a statement waits for a lock that another process (the
// authorisation child, a second copy of the program) holds on the file.
constexpr std::chrono::seconds kEsperaOcupado{5};

// Runs `f`, turning wrapper failures into the host's sqlite3 exceptions.
template <typename F>
auto con_errores(F&& f) {
  // When `f` releases the GIL, its guard is destroyed as the exception leaves `f`, so the GIL is
  // held again when the handler raises the Python error.
  try {
    return f();
  } catch (const sql::Error& e) {
    lanzar_sqlite(e.code(), e.what());
  }
}

// NULL becomes None and a blob becomes bytes; the other kinds of value go through pybind's own
// conversion.
py::object a_python(const sql::Value& v) {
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

// A bool is stored as an integer, True as 1. An int that doesn't fit in 64 bits makes the cast
// throw, and a type not listed raises TypeError.
sql::Value de_python(py::handle v) {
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

// Looks at the first word alone, in either case: " insert into t" counts, "CREATE TABLE t"
// doesn't. For blank text `inicio` is npos, so the loop never runs and the answer is false.
bool cambia_datos(const std::string& sentencia) {
  std::size_t inicio = sentencia.find_first_not_of(" \t\r\n");
  std::string palabra;
  for (std::size_t i = inicio; i < sentencia.size() && std::isalpha(static_cast<unsigned char>(sentencia[i])); ++i)
    palabra += static_cast<char>(std::toupper(static_cast<unsigned char>(sentencia[i])));
  return palabra == "INSERT" || palabra == "UPDATE" || palabra == "DELETE" || palabra == "REPLACE";
}

// Whether SQL text holds nothing but blanks and comments, read as the host's
// sqlite3 reads what follows a statement.
bool nada_mas(const std::string& resto) {
  for (std::size_t i = 0; i < resto.size();) {
    char c = resto[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
      ++i;
    } else if (resto.compare(i, 2, "--") == 0) {
      // Leaves `i` on the line break, which the blank branch then passes over.
      i = resto.find('\n', i);
      if (i == std::string::npos) return true;
    } else if (resto.compare(i, 2, "/*") == 0) {
      i = resto.find("*/", i + 2);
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
void una_sentencia(const sql::Statement& st) {
  // The tail is what remains after the first statement: for "SELECT 1; SELECT 2" it holds the
  // second SELECT, and the call throws.
  if (!nada_mas(st.tail())) throw sql::Error("You can only execute one statement at a time.", 21);
}

// A connection: owns the database until close(). Like the host's sqlite3,
// a change opens a transaction that commit() ends; closing without commit
// discards it.
class Connection {
 public:
  explicit Connection(const std::string& fichero)
      : db_(std::make_shared<sql::Database>(fichero, kEsperaOcupado)) {}

  // Hands out a shared pointer, not a reference: while a statement runs without the GIL, another
  // thread may call close(), and the database must outlive that statement.
  std::shared_ptr<sql::Database> db() const {
    if (!db_) lanzar_sqlite(21, "Cannot operate on a closed database.");
    return db_;
  }
  void commit() {
    auto d = db();
    con_errores([&] {
      py::gil_scoped_release sin_gil;  // a lock held elsewhere is waited for
      // In autocommit mode no transaction is open and COMMIT would fail, so a commit with nothing
      // pending does nothing.
      if (!d->autocommit()) d->exec("COMMIT");
      return 0;
    });
  }
  // Drops this object's share; the database itself closes once no running call holds it. A second
  // close is harmless.
  void close() { db_.reset(); }

 private:
  std::shared_ptr<sql::Database> db_;
};

// Holds all rows of its last statement in memory, with `next_` marking the first one not yet
// handed out. Rows already read therefore stay available after the connection is closed, though a
// new execute() then raises.
class Cursor {
 public:
  explicit Cursor(std::shared_ptr<Connection> con) : con_(std::move(con)) {}

  void execute(const std::string& sentencia, py::sequence parametros) {
    if (closed_) lanzar_sqlite(21, "Cannot operate on a closed cursor.");
    auto db = con_->db();
    // The old result goes first, so a statement that fails leaves no earlier rows to be fetched as
    // if they were its own.
    rows_.clear();
    next_ = 0;
    // Parameters are Python objects and must be converted here, before the GIL is released below.
    std::vector<sql::Value> valores;
    for (py::handle p : parametros) valores.push_back(de_python(p));
    con_errores([&] {
      py::gil_scoped_release sin_gil;  // a lock held elsewhere is waited for
      // Preparing the statement runs nothing, so the check for a second one comes before BEGIN and
      // before any change.
      sql::Statement st(*db, sentencia);
      una_sentencia(st);
      // Only data changes open a transaction, as the host's sqlite3 does.
      if (!st.read_only() && db->autocommit() && cambia_datos(sentencia)) db->exec("BEGIN");
      // SQLite numbers its parameters from 1, hence i + 1.
      for (std::size_t i = 0; i < valores.size(); ++i) st.bind(static_cast<int>(i + 1), valores[i]);
      rows_ = st.rows();
      return 0;
    });
  }
  // Goes on from where fetchone() stopped: after one fetchone() on three rows it returns two, and
  // a second call returns an empty list.
  py::list fetchall() {
    py::list out;
    for (; next_ < rows_.size(); ++next_) out.append(fila(rows_[next_]));
    return out;
  }
  py::object fetchone() {
    if (next_ >= rows_.size()) return py::none();
    return fila(rows_[next_++]);
  }
  void close() {
    closed_ = true;
    rows_.clear();
  }

 private:
  static py::tuple fila(const sql::Row& row) {
    py::tuple t(row.size());
    for (std::size_t i = 0; i < row.size(); ++i) t[i] = a_python(row[i]);
    return t;
  }
  std::shared_ptr<Connection> con_;
  std::vector<sql::Row> rows_;
  std::size_t next_ = 0;
  bool closed_ = false;
};

// A file that can't be opened gives "" instead of an exception, so callers must test for a str
// before they use the result as a connection.
py::object sql_connection(const std::string& fuente) {
  try {
    return py::cast(std::make_shared<Connection>(fuente));
  } catch (const sql::Error&) {
    return py::str("");
  }
}

// Without `campos` the table gets the standard columns of kCamposAuth. It calls cursor(),
// execute() and commit() by name, so it relies on those methods and not on the C++ type.
void sql_creardb(py::object con, py::object campos) {
  std::string lista = campos.is_none() ? kCamposAuth : campos.cast<std::string>();
  con.attr("cursor")().attr("execute")(std::string(kCrear) + lista);
  con.attr("commit")();
}

// A token column that holds no value (NULL) holds no token.
bool falta_token(const py::tuple& fila) { return fila[1].is_none() || fila[2].is_none(); }

// A value that is not text is returned as its str() without being opened, so a number 42 reads as
// "42". Text that can't be opened throws invalid_argument, which sql_leer turns into None.
std::string abrir(py::handle valor, const char* que) {
  if (!py::isinstance<py::str>(valor)) return py::str(valor);
  auto revelado = brenk::py::open_secret(valor.cast<std::string>(), std::string("el ") + que + " del fichero de tokens");
  if (!revelado) throw std::invalid_argument("no abre");
  return *revelado;
}

py::object sql_leer(py::object con) {
  py::object cur = con.attr("cursor")();
  cur.attr("execute")(kLeer);
  py::list filas = cur.attr("fetchall")();
  // With no row the connection is left open for the caller; once there is a row it is closed
  // below, even if the tokens then turn out to be missing or unreadable.
  if (filas.empty()) return py::none();
  cur.attr("close")();
  con.attr("close")();
  py::tuple fila = filas[0];
  if (falta_token(fila)) return py::none();
  try {
    return py::make_tuple(abrir(fila[1], "token de acceso"), abrir(fila[2], "token de refresco"));
  } catch (const std::invalid_argument&) {
    // A token protected for another user reads as absent, never as garbage.
    return py::none();
  }
}

}  // namespace

void bind_archivo_token(py::module_& m) {
  py::class_<Connection, std::shared_ptr<Connection>>(m, "Connection", "Conexión al fichero de tokens.")
      .def("cursor", [](std::shared_ptr<Connection> c) {
        // Called for its check alone: asking a closed connection for a cursor raises at once, not
        // at the first execute().
        c->db();
        return Cursor(c);
      })
      .def("execute",
           [](std::shared_ptr<Connection> c, const std::string& s, py::sequence p) {
             Cursor cur(c);
             cur.execute(s, p);
             return cur;
           },
           py::arg("sql"), py::arg("parameters") = py::tuple())
      .def("commit", &Connection::commit)
      .def("close", &Connection::close);
  py::class_<Cursor>(m, "Cursor", "Cursor sobre el fichero de tokens.")
      .def("execute",
           [](py::object self, const std::string& s, py::sequence p) {
             // Returning the same Python object lets calls be chained, as in
             // con.cursor().execute(...).fetchall().
             self.cast<Cursor&>().execute(s, p);
             return self;
           },
           py::arg("sql"), py::arg("parameters") = py::tuple())
      .def("fetchall", &Cursor::fetchall)
      .def("fetchone", &Cursor::fetchone)
      .def("close", &Cursor::close);

  m.def("sql_connection", &sql_connection, py::arg("fuente"),
        "Abre el fichero de tokens (lo crea vacío si falta); \"\" cuando no se puede abrir.");
  m.def("sql_creardb", &sql_creardb, py::arg("con"), py::arg("campos") = py::none(),
        "Crea la tabla AUTH si falta y confirma.");
  m.def("sql_leer", &sql_leer, py::arg("con"),
        "(access_token, refresh_token) en claro de la primera fila, o None si no hay fila.");
}

// Gives the first row's pair in clear, or nothing when there is no row or a token is absent or
// can't be opened. It works through Python objects, so the GIL must be held.
std::optional<std::pair<std::string, std::string>> leer_tokens(const std::string& fichero) {
  py::object con = sql_connection(fichero);
  // Turns the "" of sql_connection back into an error; code 14 comes out as OperationalError.
  if (py::isinstance<py::str>(con)) lanzar_sqlite(14, "unable to open database file");
  py::object par = sql_leer(con);
  if (par.is_none()) {
    // sql_leer leaves the connection open when there was no row. In its other None cases it is
    // closed already, and closing again does no harm.
    con.attr("close")();
    return std::nullopt;
  }
  return std::make_pair(par[py::int_(0)].cast<std::string>(), par[py::int_(1)].cast<std::string>());
}

// Another holder may keep the lock for a whole refresh, so the wait is that time plus the usual 5
// s: a 30 s refresh gives 35 s.
RefreshHold::RefreshHold(std::string fichero, std::chrono::milliseconds refresh_time)
    : fichero_(std::move(fichero)), wait_(refresh_time + kEsperaOcupado) {
  std::error_code ec;
  // Opening a database can create its file, so a missing one is left alone and nothing is held;
  // store() then opens the database itself.
  if (!fs::is_regular_file(fichero_, ec)) return;
  con_errores([&] {
    py::gil_scoped_release sin_gil;  // another holder's refresh is waited for
    auto db = std::make_unique<sql::Database>(fichero_, wait_);
    // IMMEDIATE takes the write lock now and not at the first update, so two processes can't both
    // hold the file for a refresh. `db_` is set only after this succeeds.
    db->exec("BEGIN IMMEDIATE");
    db_ = std::move(db);
    return 0;
  });
}

RefreshHold::~RefreshHold() = default;  // closing rolls back, letting the file go

// Gives the file up without storing: closing the database rolls back the transaction that held the
// lock.
void RefreshHold::release() { db_.reset(); }

// Writes both tokens in one transaction, so readers see either the old pair or the new one, never
// a mix. If a statement fails, the transaction is left uncommitted, and release() or the
// destructor discards it.
void RefreshHold::store(const std::string& acceso, const std::string& refresco) {
  // Done before the GIL is released and before any update, so a failure here leaves the stored
  // tokens untouched.
  std::string a = brenk::py::protect_secret(acceso), r = brenk::py::protect_secret(refresco);
  con_errores([&] {
    py::gil_scoped_release sin_gil;
    // Nothing is held when the file was missing at construction or the hold was released, so a
    // transaction is opened here for the COMMIT below.
    if (!db_) {
      db_ = std::make_unique<sql::Database>(fichero_, wait_);
      db_->exec("BEGIN");
    }
    sql::Statement primero(*db_, kActualizarAcceso);
    primero.bind(1, a);
    primero.step();
    sql::Statement segundo(*db_, kActualizarRefresco);
    segundo.bind(1, r);
    segundo.step();
    db_->exec("COMMIT");
    return 0;
  });
  db_.reset();
}

// Starts the token file afresh with a single pair. A failure to open the database or create its
// table is a runtime_error, while one in protecting or inserting the tokens is a FalloInsercion,
// so a caller can tell them apart.
void guardar_tokens_nuevos(const std::string& fichero, const std::string& acceso, const std::string& refresco) {
  fs::path ruta(fichero);
  std::error_code ec;
  // remove() returns false when there was no file, and only then, or on an error, can the folder
  // be missing. create_directory makes one level, so the folder's own parent must exist.
  if (!fs::remove(ruta, ec) || ec) {
    fs::path carpeta = ruta.parent_path();
    if (!carpeta.empty() && !fs::exists(carpeta, ec)) fs::create_directory(carpeta);
  }
  std::unique_ptr<sql::Database> db;
  try {
    db = std::make_unique<sql::Database>(ruta, kEsperaOcupado);
    db->exec(std::string(kCrear) + kCamposAuth);
  } catch (const sql::Error& e) {
    throw std::runtime_error(std::string("token file: ") + e.what());
  }
  try {
    std::string a, r;
    {
      // Protecting the tokens needs the GIL, which the caller need not hold; the block ends before
      // the insert, so the guard doesn't keep it during the database work.
      py::gil_scoped_acquire gil;
      a = brenk::py::protect_secret(acceso);
      r = brenk::py::protect_secret(refresco);
    }
    db->exec("BEGIN");
    sql::Statement insertar(*db, kInsertar);
    insertar.bind(1, a);
    insertar.bind(2, r);
    insertar.step();
    db->exec("COMMIT");
  } catch (py::error_already_set& e) {
    // This handler must stay ahead of the next: error_already_set derives from std::exception, so
    // the general one would turn a Ctrl-C into a failed insert.
    if (!brenk::py::is_failure(e)) throw;  // a Ctrl-C is no failed insert
    throw FalloInsercion("No se puede hacer insert en temp");
  } catch (const std::exception&) {
    throw FalloInsercion("No se puede hacer insert en temp");
  }
}

}  // namespace crmgate
