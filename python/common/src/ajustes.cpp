/*
 * Loads one section of an ini file through Python's configparser, with missing options filled in
 * from a model, and serves its values as text, addresses or numbers. load hands a Python holder
 * object to manejoini, then copies each model option into values_, secrets in clear. The accessors
 * read only that copy, so a later change to the file shows after a new load.
 */
#include "brenk/py/ajustes.h"

#include <pybind11/pybind11.h>

#include <charconv>

#include "brenk/py/host.h"
#include "brenk/secrets.h"

namespace py = pybind11;

namespace brenk::py {

Ajustes Ajustes::load(const std::string& section, const std::vector<Ajuste>& model) {
  // A settings holder like every other: ficheroini, configparser, modelo.
  auto holder = ::py::module_::import("types").attr("SimpleNamespace")();
  // No interpolation: a "%" typed into the file by hand (an encoded URL, a
  // password) is taken literally instead of failing the load.
  auto parser = ::py::module_::import("configparser").attr("ConfigParser")(::py::arg("interpolation") = ::py::none());
  parser.attr("read")(kFile, ::py::arg("encoding") = "utf-8");
  ::py::dict options;
  for (const auto& a : model) options[::py::str(a.name)] = a.default_value;
  ::py::dict element;
  element[::py::str(section)] = options;
  ::py::list modelo;
  modelo.append(element);
  holder.attr("ficheroini") = kFile;
  holder.attr("configparser") = parser;
  holder.attr("modelo") = modelo;
  auto manejoini = ::py::module_::import("mislibrerias.libbrenkconfig").attr("manejoini");
  holder.attr("lnuevo") = manejoini(holder);

  Ajustes result;
  result.section_ = section;
  bool protect_written = false;
  for (const auto& a : model) {
    std::string stored = ::py::str(parser.attr("get")(section, a.name));
    std::string value = stored;
    if (a.secret) {
      value = reveal_secret(stored, a.name + " de " + kFile);
      // A secret found in the clear is protected in the parser, while value keeps the clear text
      // for callers; an empty one stays empty.
      if (!stored.empty() && !secrets::is_protected(stored)) {
        parser.attr("set")(section, a.name, secrets::protect(stored));
        protect_written = true;
      }
    }
    result.values_.emplace_back(a.name, value);
  }
  // set changes only the parser in memory, so the holder goes through manejoini again, once for
  // all secrets.
  if (protect_written) manejoini(holder);
  return result;
}

std::string Ajustes::text(const std::string& name) const {
  for (const auto& [k, v] : values_)
    if (k == name) return v;
  return {};
}

std::string Ajustes::address(const std::string& name) const {
  // "host/api//" gives "host/api", and "/" alone gives "".
  std::string t = text(name);
  while (!t.empty() && t.back() == '/') t.pop_back();
  return t;
}

double Ajustes::number(const std::string& name, double fallback) const {
  std::string t = text(name);
  if (t.empty()) return fallback;
  // from_chars ignores the locale: "1.5" means the same everywhere.
  auto b = t.find_first_not_of(" \t"), e = t.find_last_not_of(" \t");
  if (b == std::string::npos) return fallback;
  double d = 0;
  auto [ptr, ec] = std::from_chars(t.data() + b, t.data() + e + 1, d);
  // The whole trimmed text must parse: " 1.5 " gives 1.5, but "1,5" stops at the comma and gives
  // the fallback.
  return (ec == std::errc() && ptr == t.data() + e + 1) ? d : fallback;
}

}  // namespace brenk::py
