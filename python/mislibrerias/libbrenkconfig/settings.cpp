#include "settings.h"

#include <utility>
#include <vector>

#include "brenk/py/host.h"

namespace py = pybind11;

namespace libbrenkconfig {
namespace {

// The (key, value) pairs of any mapping, in its order; another shape of
// model fails with the host's own error.
std::vector<std::pair<py::object, py::object>> entries(py::handle mapping) {
  std::vector<std::pair<py::object, py::object>> out;
  for (py::handle item : mapping.attr("items")()) {
    auto pair = py::reinterpret_borrow<py::tuple>(item);
    out.emplace_back(pair[0], pair[1]);
  }
  return out;
}

// Writes the whole parser to a new file beside the old one and moves it into
// place, so a write that fails part-way leaves the previous content readable.
// An existing file that may not be written is refused as an in-place write
// would refuse it, since a rename would otherwise replace it.
void rewrite(py::object parser, const py::object& path, const std::string& enc) {
  auto os = py::module_::import("os");
  auto builtins = py::module_::import("builtins");
  auto open = builtins.attr("open");
  auto folder = os.attr("path").attr("dirname")(os.attr("path").attr("abspath")(path));
  py::object mode = py::none();
  if (py::bool_(os.attr("path").attr("exists")(path))) {
    open(path, "a", py::arg("encoding") = enc).attr("close")();
    mode = os.attr("stat")(path).attr("st_mode");
  } else if (!py::bool_(os.attr("path").attr("isdir")(folder))) {
    open(path, "w", py::arg("encoding") = enc).attr("close")();  // raises the plain error for the file
  }
  // Writes the whole parser to an open text file and closes it, also when
  // the write fails.
  auto write_all = [&](py::object file, bool sync) {
    brenk::py::use_file(file, [&](const py::object& f) {
      parser.attr("write")(f);
      f.attr("flush")();
      if (sync) os.attr("fsync")(f.attr("fileno")());
    });
  };
  // The new file is made like any other (the umask decides its mode) under a
  // name nobody else uses.
  py::object tmp = os.attr("path").attr("join")(
      folder, py::str(".{}.{}.tmp").format(os.attr("path").attr("basename")(path),
                                            py::module_::import("secrets").attr("token_hex")(8)));
  py::object fd;
  try {
    fd = os.attr("open")(tmp, os.attr("O_WRONLY") | os.attr("O_CREAT") | os.attr("O_EXCL"), 0666);
  } catch (py::error_already_set& e) {
    if (!e.matches(PyExc_PermissionError)) throw;
    // A folder that takes no new file (the file alone is writable): rewrite
    // in place, as a plain truncating write would.
    write_all(open(path, "w", py::arg("encoding") = enc), false);
    return;
  }
  try {
    write_all(open(fd, "w", py::arg("encoding") = enc), true);
    if (!mode.is_none()) os.attr("chmod")(tmp, py::module_::import("stat").attr("S_IMODE")(mode));
    os.attr("replace")(tmp, path);
  } catch (...) {
    try {
      os.attr("unlink")(tmp);
    } catch (py::error_already_set&) {
    }
    throw;
  }
}

}  // namespace

bool manejoini(py::object self, std::optional<std::string> enc) {
  bool flag = false;
  py::object parser = self.attr("configparser");
  for (py::handle element : self.attr("modelo")) {
    for (auto [section, options] : entries(element)) {
      if (!py::bool_(parser.attr("has_section")(section))) parser.attr("add_section")(section);
      for (auto [option, value] : entries(options)) {
        if (parser.attr("get")(section, option, py::arg("fallback") = py::none()).is_none()) {
          parser.attr("set")(section, option, value);
          flag = true;
        }
      }
    }
  }
  try {
    rewrite(parser, self.attr("ficheroini"), enc.value_or("utf-8"));
  } catch (py::error_already_set& e) {
    if (!e.matches(PyExc_OSError) && !e.matches(PyExc_UnicodeError)) throw;
    // print(text, error): the text, a blank, then the error's own text.
    brenk::py::say("No se grabo fichero config  " + std::string(py::str(e.value())));
  }
  return flag;
}

py::dict actualizar_variables(py::object self) {
  py::dict variables;
  py::object parser = self.attr("configparser");
  for (py::handle element : self.attr("modelo")) {
    for (auto [section, options] : entries(element)) {
      for (auto [option, value] : entries(options)) {
        (void)value;
        variables[option] = parser.attr("get")(section, option, py::arg("fallback") = py::none());
      }
    }
  }
  return variables;
}

}  // namespace libbrenkconfig
