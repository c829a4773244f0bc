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
// without the GIL, before "database is locked" is raised.
//
// Needs the GIL.
#pragma once

#include <pybind11/pybind11.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace crmgate {

inline const char* kCrear = "CREATE TABLE  IF NOT EXISTS AUTH ";
inline const char* kCamposAuth =
    " (\n"
    "            id              TINYINT PRIMARY KEY,\n"
    "            access_token          text ,\n"
    "            refresh_token         text\n"
    "             )";
inline const char* kLeer = "SELECT * FROM AUTH;";
inline const char* kInsertar = "INSERT INTO AUTH (access_token, refresh_token) VALUES (?, ?)";
inline const char* kActualizarAcceso = "UPDATE AUTH SET access_token = ?";
inline const char* kActualizarRefresco = "UPDATE AUTH SET refresh_token = ?";

// Defines Connection, Cursor and the three sql_ functions in `m`.
void bind_archivo_token(pybind11::module_& m);

// Opens the file, reads the tokens (sql_leer) and returns them in clear;
// none when the table holds no row or a token does not open for this user.
// Errors of the file (a missing table among them) raise.
std::optional<std::pair<std::string, std::string>> leer_tokens(const std::string& fichero);

// Writes both tokens, protected, into every row: two updates, one commit.
void actualizar_tokens(const std::string& fichero, const std::string& acceso, const std::string& refresco);

// The authorisation web app's write: deletes the file (creating its folder
// when it is missing), creates it with the table and inserts one row of the
// protected tokens. Raises std::runtime_error when the file or the table
// cannot be made, FalloInsercion when the row cannot be stored. Called
// without the GIL; takes it only to protect the tokens.
struct FalloInsercion : std::runtime_error {
  using std::runtime_error::runtime_error;
};
void guardar_tokens_nuevos(const std::string& fichero, const std::string& acceso, const std::string& refresco);

// Raises the host's sqlite3 exception for a failure of the wrapper.
[[noreturn]] void lanzar_sqlite(int codigo, const std::string& texto);

}  // namespace crmgate
