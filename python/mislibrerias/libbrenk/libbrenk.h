// The accounting link's functions behind mislibrerias.libbrenk: the settings
// holder over configsql.ini, the connection data of the Sage 50 installation,
// the ODBC connection, the fiscal-year choice and the archiving of processed
// files. Each runs on the caller's thread and needs the GIL; windows and
// blocking calls release it while they wait.
//
// Program ends are SystemExit (brenk::py::exit_program) and pass through
// every function here untouched, as does KeyboardInterrupt.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

namespace libbrenk {

inline const char* kSettingsFile = "configsql.ini";
inline const char* kSection = "SQL";

// The module's import name, set once at import: how the functions reach the
// module's own class (the main program may call it or subclass it).
extern std::string module_name;

// confsage50's constructor: the settings holder over configsql.ini
// (brenk/py/settings_holder.h), the password's default from ajustes.ini
// (accounting_settings.h), then `datos` filled by actualizar().
void construct_holder(pybind11::object self);
// confsage50.actualizar(): every option of the model, as the parser has it
// now, into the existing `datos`; the password in clear.
void actualizar(pybind11::object self);
// confsage50(): a fresh holder, built through the module's class.
pybind11::object new_holder();

// Deletes configsql.ini, so that the next holder starts a first run; a file
// already gone is no error.
void delete_settings_file();

// (datos, connection); may show windows, end the program, write or delete
// configsql.ini.
pybind11::tuple conexiondatosini(pybind11::object fichero);
pybind11::dict conexiondatosreg(const std::string& creg);

// An open pyodbc.Connection, or the program ends.
pybind11::object conexionsql(pybind11::object datos);

pybind11::object SAGE50year(pybind11::object cursor, pybind11::object comunes, pybind11::object database_year,
                            pybind11::object lduda, pybind11::object ltabla);
pybind11::list extraregsql(pybind11::object cursor);

void moverprocesados(pybind11::object listacsv, const std::string& carpeta);

}  // namespace libbrenk
