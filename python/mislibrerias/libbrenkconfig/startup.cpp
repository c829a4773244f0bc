#include "startup.h"

namespace py = pybind11;

namespace libbrenkconfig {

std::string foldimg(const std::string& cdir, const py::object& module_file) {
  // Python's own path rules, so the result follows the platform (ntpath on
  // Windows) exactly.
  auto path = py::module_::import("os").attr("path");
  auto sys = py::module_::import("sys");
  py::object fallback = path.attr("dirname")(path.attr("abspath")(module_file));
  py::object base = py::getattr(sys, "_MEIPASS", fallback);
  return py::str(path.attr("abspath")(path.attr("join")(base, cdir)));
}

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
    if (!e.matches(PyExc_Exception)) throw;  // an interrupt or an exit is no failure to read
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
