/*
 * Builds the accounting link's windows and either leaves them to the caller or turns the user's
 * answer into a bool. terminal_window and server_window return an open window whose caller reads
 * and closes it, finding the fields by the keys set here, so a renamed key must change in the
 * reading code too. The three questions go through answer, which reads one event, closes the
 * window and gives the button's name.
 */
#include "dialogs.h"

#include <pybind11/pybind11.h>

#include "brenk/py/toggle_pictures.h"
#include "brenk/tk_py.h"

namespace py = pybind11;
namespace tk = brenk::tk;

namespace libbrenk::dialogs {
namespace {

const std::string kBig = "Mambo 15";
const std::string kSmall = "Mambo 12";

// The one event of a window that is read once, then closed.
std::string answer(tk::Window window) {
  tk::Event event = brenk::tkpy::read(window);
  window.close();
  // Closing gives an empty text, equal to neither "Si" nor "No". The callers' comparisons decide
  // what that means: == "Si" takes it as a refusal, != "No" as consent.
  return event.closed() ? std::string() : event.name;
}

}  // namespace

tk::Window terminal_window(const std::string& default_folder) {
  // Used for both halves of the toggle's button_color, so the button blends into the window and
  // just its picture shows.
  const std::string background = tk::theme_background_color();
  tk::Layout layout = {
      {tk::Text("Ubicacion Terminal SAGE50:", {{"font", kBig}})},
      {tk::Input(default_folder, {{"key", "terminal"}, {"font", kBig}}),
       tk::FolderBrowse("Seleccionar Ubicacion",
                        {{"initial_folder", default_folder}, {"target", "terminal"}})},
      {tk::Text(" ")},
      {tk::HorizontalSeparator()},
      {tk::Text(" Opciones Avanzadas configuracion  ", {{"font", kSmall}}),
       tk::Button("", {{"key", kToggleKey},
                       {"image_data", brenk::py::toggle_off_png()},
                       {"button_color", background + "," + background},
                       {"border_width", 0}})},
      {tk::HorizontalSeparator()},
      {tk::Text(" ")},
      {tk::Button("OK", {{"font", kSmall}, {"expand_x", true}})},
  };
  return tk::Window("Configuracion SAGE50c", std::move(layout), {{"finalize", true}, {"keep_on_top", true}});
}

// The login starts as "sa", the same value first_run uses without this window, so OK with nothing
// edited gives the same connection data.
tk::Window server_window(const std::string& address, const std::string& password) {
  const tk::Pair label{20, 1};
  tk::Layout layout = {
      {tk::Text("Direccion_servidor: ", {{"size", label}, {"font", kBig}}),
       tk::Input(address, {{"key", "direccion_servidor"}, {"font", kBig}})},
      {tk::Text("Nombre_usuario: ", {{"size", label}, {"font", kBig}}),
       tk::Input("sa", {{"key", "nombre_usuario"}, {"font", kBig}})},
      {tk::Text("Password: ", {{"size", label}, {"font", kBig}}),
       tk::Input(password, {{"key", "password"}, {"font", kBig}, {"password_char", "*"}})},
      {tk::Button("OK", {{"font", kSmall}, {"expand_x", true}})},
  };
  return tk::Window("Configuracion SAGE50c 2/2", std::move(layout), {{"finalize", true}, {"keep_on_top", true}});
}

bool verification_retry(const std::string& driver, const std::string& server, const std::string& login,
                        const std::string& error) {
  tk::Layout layout = {
      {tk::Text("Conexion Erronea: \nDRIVER={" + driver + "};\nSERVER=" + server + ";\nUID=" + login + "\n",
                {{"size", tk::Pair{80, 5}}})},
      {tk::Text(error, {{"size", tk::Pair{80, 10}}})},
      {tk::Yes("Si", {{"size", 10}}), tk::No("No", {{"size", 10}})},
  };
  return answer(tk::Window("Verifique configuracion", std::move(layout), {{"keep_on_top", true}})) == "Si";
}

bool year_confirmed(const std::string& year) {
  tk::Layout layout = {
      {tk::Text("¿SEGURO QUE QUIERE USAR ESTE AÑO ?" + year)},
      {tk::Yes("Si", {{"size", 10}}), tk::No("No", {{"size", 10}})},
  };
  // "No" makes SAGE50year end the program; another answer lets it go on with the year.
  return answer(tk::Window("¿Continuo?", std::move(layout), {{"disable_close", true}})) != "No";
}

bool move_retry(const std::string& name) {
  tk::Layout layout = {
      {tk::Text("No es posible BORRAR\n" + name + "\n!!!ESTA EN USO!!!!", {{"size", tk::Pair{40, 5}}})},
      {tk::Yes("Reintentar", {{"size", 10}}), tk::No("No", {{"size", 10}})},
  };
  // Retrying is the default: moverprocesados repeats the same move until it succeeds, and ends the
  // program on "No".
  return answer(tk::Window("¿Continuo?", std::move(layout), {{"keep_on_top", true}})) != "No";
}

}  // namespace libbrenk::dialogs
