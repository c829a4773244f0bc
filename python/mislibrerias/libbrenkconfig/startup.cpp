#include "startup.h"

#include "brenk/py/console.h"

namespace py = pybind11;

namespace libbrenkconfig {

bool defsilencio() {
  try {
    py::list argv = py::module_::import("sys").attr("argv");
    if (argv.size() <= 1) return false;
    for (size_t i = 1; i < argv.size(); ++i) {
      py::object arg = argv[i];
      if (arg.equal(py::str("s")) || arg.equal(py::str("S"))) return true;
    }
    return false;
  } catch (py::error_already_set& e) {
    if (!brenk::py::is_failure(e)) throw;  // an interrupt or an exit is no failure to read
    return false;
  } catch (py::cast_error&) {
    return false;
  }
}

std::optional<py::list> argumentos() {
  py::object argv = py::module_::import("sys").attr("argv");
  if (py::len(argv) <= 1) return std::nullopt;
  py::list lower;
  for (py::handle arg : argv) lower.append(arg.attr("lower")());
  return lower;
}

}  // namespace libbrenkconfig
