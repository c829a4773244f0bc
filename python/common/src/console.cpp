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

[[noreturn]] void exit_program(const std::string& text) {
  PyErr_SetObject(PyExc_SystemExit, ::py::str(text).ptr());
  throw ::py::error_already_set();
}

[[noreturn]] void exit_program() {
  PyErr_SetNone(PyExc_SystemExit);
  throw ::py::error_already_set();
}

}  // namespace brenk::py
