// conexiondatosini and conexiondatosreg: the connection data of the Sage 50
// installation (first-run windows, the terminal's files, configsql.ini) and
// of the registry.
#include <pybind11/pybind11.h>

#include "brenk/py/console.h"
#include "brenk/py/paths.h"
#include "brenk/py/settings_file.h"
#include "brenk/py/stored_secrets.h"
#include "brenk/py/toggle_pictures.h"
#include "brenk/tk_py.h"
#include "dialogs.h"
#include "libbrenk.h"
#include "registry.h"
#include "sage_terminal.h"
#include "accounting_settings.h"

namespace py = pybind11;
namespace tk = brenk::tk;

namespace libbrenk {
namespace {

// What the first run finds or the user enters.
struct FirstRun {
  std::string address;
  std::string login;
  std::string password;
  std::string terminal;
};

// A missing key and a value that is not text both give an empty text, so callers cannot tell them
// from a field left blank.
std::string input_text(const tk::Event& event, const std::string& key) {
  const tk::Value* v = event.value(key);
  const std::string* text = v ? std::get_if<std::string>(v) : nullptr;
  return text ? *text : std::string();
}

// A first-run window closed: configsql.ini goes, so the next start begins a
// new first run, and the program ends.
[[noreturn]] void abandon_first_run(const std::string& message) {
  // Deleted before the pop-up waits, so the file is already gone if the program is ended while the
  // message is still showing.
  delete_settings_file();
  brenk::tkpy::popup_error({message}, {{"title", "ERROR GRAVE"}, {"keep_on_top", true}});
  brenk::py::exit_program();
}

// The folder named in the terminal's config.ini, as a path to join a file
// name to: without one separator at its end.
std::string without_trailing_separator(std::string folder) {
  // Taken from the host's os.path: on Windows both the backslash and "/" count, while on POSIX
  // systems altsep is None and just "/" does.
  auto os_path = py::module_::import("os").attr("path");
  std::string separators = py::str(os_path.attr("sep"));
  if (!os_path.attr("altsep").is_none()) separators += py::str(os_path.attr("altsep")).cast<std::string>();
  if (!folder.empty() && separators.find(folder.back()) != std::string::npos) folder.pop_back();
  return folder;
}

// The terminal window until its folder holds an acceptable config.ini; the
// server folder line of that file.
struct TerminalChoice {
  std::string folder;
  std::string server_folder;
  bool advanced = false;
};

TerminalChoice choose_terminal(const std::string& default_folder) {
  TerminalChoice choice;
  tk::Window window = dialogs::terminal_window(default_folder);
  for (;;) {
    tk::Event event = brenk::tkpy::read(window);
    if (event.name == dialogs::kToggleKey) {
      choice.advanced = !choice.advanced;
      window.update(dialogs::kToggleKey,
                    {{"image_data", choice.advanced ? brenk::py::toggle_on_png() : brenk::py::toggle_off_png()}});
    } else if (event.closed()) {
      abandon_first_run("Sin datos de Conexion SLQ, Contacte con su soporte ");
    } else if (event.name == "OK") {
      const std::string folder = input_text(event, "terminal");
      const std::string config = folder + brenk::py::platform_path("\\config.ini");
      try {
        auto lines = sage::config_lines(config);
        // The value is dropped: the call is here so that a file without a usable [COMUNES] line
        // fails into the catch below. folder is set last, after both lookups.
        sage::line_after(lines, "[COMUNES]", config);
        choice.server_folder = sage::line_after(lines, "[SERVIDOR]", config);
        choice.folder = folder;
        break;
      } catch (py::error_already_set& e) {
        // Failures that is_failure accepts keep the window open for another folder; other Python
        // exceptions go on to the caller.
        if (!brenk::py::is_failure(e)) throw;
        brenk::tkpy::popup_error({sage::over_limit(e).value_or("no existe el terminal de SAGE50")},
                             {{"title", "AVISO"}, {"keep_on_top", true}});
      }
    }
  }
  window.close();
  return choice;
}

// The first-run windows and the Sage 50 server's file.
FirstRun first_run(const brenk::py::SystemSettings& settings) {
  const std::string default_password = settings.text("password_defecto");
  TerminalChoice terminal = choose_terminal(settings.text("terminal_defecto"));
  FirstRun found;
  found.address = sage::server_address(without_trailing_separator(terminal.server_folder) +
                                       brenk::py::platform_path("\\cfgclisrv.xml"));
  // Login and password stand as they are unless the advanced toggle was on; then server_window
  // starts from the same values and its fields replace them and the address.
  found.login = "sa";
  found.password = default_password;
  found.terminal = terminal.folder;
  if (terminal.advanced) {
    tk::Window window = dialogs::server_window(found.address, default_password);
    tk::Event event;
    for (;;) {
      event = brenk::tkpy::read(window);
      // abandon_first_run does not return, so the fields read after the loop come from the OK
      // event; event is declared outside the loop for them.
      if (event.closed()) abandon_first_run("Sin datos de Conexion SQL, Contacte con su soporte ");
      if (event.name == "OK") break;
    }
    found.address = input_text(event, "direccion_servidor");
    found.login = input_text(event, "nombre_usuario");
    found.password = input_text(event, "password");
    window.close();
  }
  return found;
}

// Into the holder's parser and configsql.ini, the password protected.
void save_first_run(py::object holder, const FirstRun& found) {
  py::object parser = holder.attr("configparser");
  // comunes is written empty so that settle_comunes fills it from the terminal's config.ini. The
  // password goes through protect_secret, the other entered values through ini_escape.
  auto set = [&](const char* option, const std::string& value) { parser.attr("set")(kSection, option, value); };
  set("direccion_servidor", brenk::py::ini_escape(found.address));
  set("nombre_usuario", brenk::py::ini_escape(found.login));
  set("password", brenk::py::protect_secret(found.password));
  set("terminal", brenk::py::ini_escape(found.terminal));
  set("comunes", "");
  brenk::py::write_settings(parser, holder.attr("ficheroini"));
}

// `comunes` against the terminal's config.ini; only `datos` changes.
void settle_comunes(py::object datos) {
  py::str comunes = datos["comunes"];
  const std::string config = py::str(datos["terminal"]).cast<std::string>() + brenk::py::platform_path("\\config.ini");
  std::string from_terminal;
  try {
    from_terminal = sage::line_after(sage::config_lines(config), "[COMUNES]", config);
  } catch (py::error_already_set& e) {
    if (!brenk::py::is_failure(e)) throw;
    // An unreadable terminal ends the program when there is no comunes to fall back on. With one
    // stored, it is kept and datos stays as it was.
    if (py::len(comunes) == 0) {
      brenk::tkpy::popup_error({"No existe terminal de SAGE50\nNO ha expecificado comunes correcto", py::str(e.value())},
                           {{"keep_on_top", true}});
      brenk::py::exit_program("No existe el terminal de SAGE50\nNO ha expecificado comunes correcto");
    }
    return;
  }
  // Two or more characters count as a value of our own and win over the terminal's, with a notice
  // that closes itself if they differ; a shorter text is replaced by the terminal's.
  if (py::len(comunes) > 1) {
    const std::string ours = comunes;
    if (from_terminal != ours)
      brenk::tkpy::popup({"Comunes en configsql.ini es diferente el TERMINAL SAGE, USANDO EL definido en CONFIGSQL.INI ",
                      "Definido en terminal " + from_terminal, "USARE puesto configsql.ini " + ours},
                     {{"title", "AVISO"},
                      {"keep_on_top", true},
                      {"auto_close", true},
                      {"auto_close_duration", 5}});
  } else {
    datos["comunes"] = from_terminal;
  }
}

// The company group's name, by the last four characters of `comunes`.
void name_group(py::object datos, py::object connection) {
  py::str comunes = datos["comunes"];
  // "COMU0001" gives "0001"; a text of fewer than four characters is used whole.
  py::object code = comunes[py::slice(py::int_(-4), py::none(), py::none())];
  py::object cursor = connection.attr("cursor")();
  py::object row = cursor.attr("execute")("SELECT NOMBRE FROM EUROWINSYS.dbo.gruposemp WHERE codigo = ?", code)
                       .attr("fetchone")();
  py::object name;
  if (!row.is_none()) {
    try {
      name = row[py::int_(0)];
    } catch (py::error_already_set& e) {
      if (!brenk::py::is_failure(e)) throw;
    }
  }
  cursor.attr("close")();
  // Tests for a null handle, not for Python truth: name stays null when there was no row or its
  // first column could not be read, while a None or empty column value passes.
  if (!name) {
    brenk::tkpy::popup_error({"Error acceso Grupo Empresa " + comunes.cast<std::string>()}, {{"keep_on_top", true}});
    brenk::py::exit_program();
  }
  datos["NomComunes"] = name;
}

}  // namespace

// The steps build on one another: the first run fills configsql.ini, actualizar follows it before
// datos is taken, settle_comunes completes comunes, and name_group needs both that value and the
// open connection. datos is one shared Python object, so their changes are in the returned tuple.
py::tuple conexiondatosini(py::object /*fichero*/) {
  py::object holder = new_holder();
  if (py::bool_(holder.attr("lnuevo"))) {
    FirstRun found = first_run(load_settings());
    save_first_run(holder, found);
    holder.attr("actualizar")();
  }
  py::object datos = holder.attr("datos");
  settle_comunes(datos);

  py::object connection;
  try {
    connection = conexionsql(datos);
  } catch (py::error_already_set& e) {
    if (!brenk::py::is_failure(e)) throw;
    brenk::py::say("datos invalidos");
    const std::string text = "No se pudo abrir la conexión con la contabilidad (servidor " +
                             py::str(datos["direccion_servidor"]).cast<std::string>() + ", usuario " +
                             py::str(datos["nombre_usuario"]).cast<std::string>() + ")";
    // raise_from sets a ConnectionError with the original failure as its cause, and the new
    // error_already_set picks it up to throw. The text names server and user but leaves the
    // password out.
    py::raise_from(e, PyExc_ConnectionError, text.c_str());
    throw py::error_already_set();
  }
  name_group(datos, connection);
  return py::make_tuple(datos, connection);
}

// The server address is read from the registry under creg as instancia; login, password and driver
// are filled in here. The dict has no comunes or terminal, which settle_comunes would need.
py::dict conexiondatosreg(const std::string& creg) {
  std::string address = registry::read_text(creg, "instancia");
  py::dict datos;
  datos["direccion_servidor"] = address;
  datos["nombre_usuario"] = "sa";
  datos["password"] = load_settings().text("password_defecto");
  datos["driver_servidor"] = "ODBC Driver 11 for SQL Server";
  return datos;
}

}  // namespace libbrenk
