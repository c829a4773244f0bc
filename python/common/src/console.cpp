#include "brenk/py/console.h"

#include <utility>

namespace py = pybind11;

namespace brenk::py {

// The host's own print: it writes to whatever sys.stdout is at the time and
// does nothing when there is none (a windowed program without a console).
void say(const std::string& line) { ::py::module_::import("builtins").attr("print")(line); }

bool first_in_process(const std::string& notice) {
  // pybind11's shared data lives in the interpreter and is one for all our
  // modules, each of which links this library on its own.
  bool& given = ::py::get_or_create_shared_data<bool>("brenk.notice." + notice);
  return !std::exchange(given, true);
}

[[noreturn]] void raise_error(PyObject* type, const std::string& text) {
  PyErr_SetString(type, text.c_str());
  throw ::py::error_already_set();
}

[[noreturn]] void raise_exception(const ::py::object& error) {
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
  throw ::py::error_already_set();
}

[[noreturn]] void raise_os_error(int code, const std::string& text, const ::py::object& filename) {
  raise_exception(::py::handle(PyExc_OSError)(code, text, filename));
}

[[noreturn]] void raise_os_error(int code, const ::py::object& filename) {
  raise_os_error(code, ::py::str(::py::module_::import("os").attr("strerror")(code)), filename);
}

[[noreturn]] void exit_program(const std::string& text) { raise_error(PyExc_SystemExit, text); }

[[noreturn]] void exit_program() { raise_exception(::py::handle(PyExc_SystemExit)()); }

}  // namespace brenk::py
