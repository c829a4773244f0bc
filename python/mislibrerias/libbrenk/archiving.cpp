// moverprocesados: processed files into the archive folder, each under the
// call's time stamp followed by its own name, never over an existing file.
#include <pybind11/stl/filesystem.h>

#include <optional>

#include "brenk/filemove.h"
#include "brenk/py/console.h"
#include "brenk/py/paths.h"
#include "dialogs.h"
#include "libbrenk.h"

namespace py = pybind11;

namespace libbrenk {
namespace {

// A path as the host gives it to the file system (its own encoding).
std::filesystem::path fs_path(const std::string& path) { return py::str(path).cast<std::filesystem::path>(); }

bool moved(const std::string& from, const std::string& to) {
  auto source = fs_path(from), target = fs_path(to);
  return brenk::py::unlocked([&] { return !brenk::filemove::move_no_replace(source, target); });
}

}  // namespace

void moverprocesados(py::object listacsv, const std::string& carpeta) {
  auto os = py::module_::import("os");
  // The caller's folder may be a Windows path ("Pro\\cesados"): looked for,
  // made and moved into with the platform's separator, so that every call
  // names the same folder.
  const std::string folder = brenk::py::platform_path(carpeta);
  // A folder that cannot be made is reported once the batch is done: the
  // moves are tried all the same.
  std::optional<py::error_already_set> not_made;
  if (!py::bool_(os.attr("path").attr("exists")(brenk::py::platform_path(".\\") + folder))) {
    try {
      os.attr("mkdir")(folder);
    } catch (py::error_already_set& e) {
      if (!e.matches(PyExc_OSError)) throw;
      not_made = e;
    }
  }
  const std::string stamp = py::str(py::module_::import("time").attr("strftime")("%m-%d-%Y-%H%M-"));

  for (py::handle entry : listacsv) {
    if (!py::isinstance<py::str>(entry)) throw py::type_error("moverprocesados: cada fichero es un texto");
    const std::string name = py::str(entry);
    while (!moved("./" + name, ".//" + folder + "//" + stamp + name))
      if (!dialogs::move_retry(name)) brenk::py::exit_program();
  }
  if (not_made) throw *not_made;
}

}  // namespace libbrenk
