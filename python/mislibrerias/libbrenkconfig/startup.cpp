/*
 * Reads the host's sys.argv for two questions: whether silence was asked, where a failure counts
 * as no, and which parameters came, where a failure reaches the caller.
 */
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
      // Python's own ==, so an argument that is not text merely compares unequal, and "-s" does
      // not match.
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

Parametros read_parametros() {
  Parametros p;
  py::object argv = py::module_::import("sys").attr("argv");
  if (py::len(argv) <= 1) return p;
  py::list lower;
  // ["App", "S"] becomes ["app", "s"]; an element without lower() raises here.
  for (py::handle arg : argv) lower.append(arg.attr("lower")());
  p.activo = py::bool_(true);
  p.listaparametro = lower;
  return p;
}

py::object Parametros::get_listaparametro() const {
  // Python's own text for a missing attribute.
  if (!listaparametro) throw py::attribute_error("'parametros' object has no attribute 'listaparametro'");
  // Past the check the handle is not null, so Python gets a real object.
  return listaparametro;
}

}  // namespace libbrenkconfig
