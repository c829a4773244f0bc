/*
 * Ties a Python holder object to an INI file. build_holder stores the file name, the parser and
 * the model on it, then hands it to manejoini. read_model_options walks those same attributes to
 * copy the option values out, so it needs a holder that already carries them.
 */
#include "brenk/py/settings_holder.h"

#include <pybind11/stl.h>

#include <optional>

#include "brenk/py/settings_file.h"

namespace py = pybind11;

namespace brenk::py {

void build_holder(::py::object holder, const std::string& file, ::py::object parser,
                  const std::vector<ModelSection>& model) {
  ::py::list modelo;
  for (const ModelSection& section : model) {
    ::py::dict options;
    // The default goes in as given: the protecting loop below changes only options the parser
    // already holds.
    for (const ModelOption& option : section.options) options[::py::str(option.name)] = option.default_value;
    ::py::dict element;
    element[::py::str(section.name)] = options;
    modelo.append(element);
  }
  holder.attr("ficheroini") = file;
  holder.attr("configparser") = parser;
  holder.attr("modelo") = modelo;
  // A secret reaches the file protected, whoever wrote it there in the clear.
  for (const ModelSection& section : model)
    for (const ModelOption& option : section.options)
      if (option.secret) protect_secret_option(parser, file, section.name, option.name);
  holder.attr("lnuevo") = ::py::module_::import("mislibrerias.libbrenkconfig").attr("manejoini")(holder);
}

void build_holder(::py::object holder, const std::string& file, const std::vector<ModelSection>& model) {
  // A file that does not exist gives an empty parser; other read failures raise before the holder
  // is touched.
  build_holder(std::move(holder), file, settings_parser(file), model);
}

void read_model_options(::py::object holder, ::py::object into, const std::string& secret_option) {
  ::py::object parser = holder.attr("configparser");
  const std::string file = ::py::str(holder.attr("ficheroini"));
  for (::py::handle element : holder.attr("modelo")) {
    for (::py::handle item : element.attr("items")()) {
      ::py::object section = item[::py::int_(0)];
      // The result has no section level: a name found in two sections keeps the later value. An
      // option the parser lacks gives None.
      for (::py::handle option : item[::py::int_(1)]) {
        if (::py::str(option).cast<std::string>() == secret_option)
          into[option] = ::py::cast(read_secret_option(parser, file, ::py::str(section), secret_option));
        else
          into[option] = parser.attr("get")(section, option, ::py::arg("fallback") = ::py::none());
      }
    }
  }
}

}  // namespace brenk::py
