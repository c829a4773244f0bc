/*
 * Helpers around Python files and paths: closing a file after use, doubling "%" for INI values,
 * and building paths through os.path.
 */
#include "brenk/py/paths.h"

namespace py = pybind11;

namespace brenk::py {

void use_file(::py::object file, const std::function<void(const ::py::object&)>& use) {
  try {
    use(file);
  } catch (...) {
    file.attr("close")();
    throw;
  }
  // Outside the try, so an exception from this close() goes to the caller without a second close.
  file.attr("close")();
}

std::string ini_escape(const std::string& value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    out += c;
    // "50%" becomes "50%%", which configparser's default interpolation reads back as "50%".
    if (c == '%') out += '%';
  }
  return out;
}

std::string platform_path(const std::string& windows_path) {
  auto os_path = ::py::module_::import("os").attr("path");
  std::string sep = ::py::str(os_path.attr("sep"));
  std::string out;
  for (char c : windows_path) {
    // Where sep is a backslash the path comes out unchanged; with "/" as sep, "a\b" becomes "a/b".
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
