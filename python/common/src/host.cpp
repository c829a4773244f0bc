#include "brenk/py/host.h"

#include "brenk/secrets.h"

namespace py = pybind11;

namespace brenk::py {

// The host's own print: it writes to whatever sys.stdout is at the time and
// does nothing when there is none (a windowed program without a console).
void say(const std::string& line) { ::py::module_::import("builtins").attr("print")(line); }

namespace {

// The console line for a key file that others could read until now.
void tell_if_mended(bool mended) {
  if (mended)
    say("El fichero de clave " + secrets::key_path().string() +
        " lo podían leer otros usuarios: ahora solo puede leerlo su dueño");
}

}  // namespace

std::optional<std::string> open_secret(const std::string& stored, const std::string& what) {
  auto revealed = secrets::reveal(stored);
  tell_if_mended(revealed.key_mended);
  if (!revealed.value) say("No se puede leer " + what + ": " + revealed.error);
  return revealed.value;
}

std::string reveal_secret(const std::string& stored, const std::string& what) {
  return open_secret(stored, what).value_or("");
}

std::string protect_secret(const std::string& clear) {
  auto result = secrets::protect(clear);
  tell_if_mended(result.key_mended);
  return result.value;
}

[[noreturn]] void raise_error(PyObject* type, const std::string& text) {
  PyErr_SetString(type, text.c_str());
  throw ::py::error_already_set();
}

[[noreturn]] void exit_program(const std::string& text) {
  PyErr_SetObject(PyExc_SystemExit, ::py::str(text).ptr());
  throw ::py::error_already_set();
}

[[noreturn]] void exit_program() {
  PyErr_SetNone(PyExc_SystemExit);
  throw ::py::error_already_set();
}

void use_file(::py::object file, const std::function<void(const ::py::object&)>& use) {
  try {
    use(file);
  } catch (...) {
    file.attr("close")();
    throw;
  }
  file.attr("close")();
}

std::string ini_escape(const std::string& value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    out += c;
    if (c == '%') out += '%';
  }
  return out;
}

std::string platform_path(const std::string& windows_path) {
  auto os_path = ::py::module_::import("os").attr("path");
  std::string sep = ::py::str(os_path.attr("sep"));
  std::string out;
  for (char c : windows_path) {
    if (c == '\\')
      out += sep;
    else
      out += c;
  }
  return out;
}

std::string foldimg(const std::string& cdir, const ::py::object& own_folder) {
  // Python's own path rules, so the result follows the platform (ntpath on
  // Windows) exactly.
  auto path = ::py::module_::import("os").attr("path");
  ::py::object base = ::py::getattr(::py::module_::import("sys"), "_MEIPASS", own_folder);
  return ::py::str(path.attr("abspath")(path.attr("join")(base, cdir)));
}

::py::object module_folder(const ::py::object& module_file) {
  auto path = ::py::module_::import("os").attr("path");
  return path.attr("dirname")(path.attr("abspath")(module_file));
}

}  // namespace brenk::py
