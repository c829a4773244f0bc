// Settings holders: the CRM link's and the configuration windows' conf over
// config.ini, confsage50 over configsql.ini, and the system settings over
// ajustes.ini are each built by one recipe. A holder reads its file, carries
// its defaults model, keeps its secret options protected at rest, has
// mislibrerias.libbrenkconfig.manejoini merge the model into the file, and
// reads its values back from its parser.
//
// A holder's state is its Python attributes (ficheroini, configparser,
// modelo, lnuevo), so that callers read and set them like any attribute, and
// the merge works on any object that has them, one made in Python included.
//
// All need the GIL. Errors of reading the file (brenk/py/settings_file.h),
// of the secrets and of the merge reach the caller as Python exceptions.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <vector>

namespace brenk::py {

// One option of a defaults model.
struct ModelOption {
  std::string name;           // option name, lower case
  std::string default_value;  // text written when the option is missing
  bool secret = false;        // kept protected in the file
  bool operator==(const ModelOption&) const = default;
};

// One section of a defaults model, with its options in model order.
struct ModelSection {
  std::string name;
  std::vector<ModelOption> options;
};

// Builds the holder's settings over `parser` (a configparser with `file`
// loaded into it), setting its attributes in this order: ficheroini
// (`file`), configparser (`parser`), modelo (one {section: {option:
// default}} map per section of `model`, in model order) and lnuevo (the
// merge's answer: true when an option had to be added). Before the merge, a
// secret option that the file holds in the clear is protected in the parser
// (protect_secret_option), so the rewrite stores it protected. Defaults are
// taken as given: a secret's default in the form it is to be stored.
void build_holder(pybind11::object holder, const std::string& file, pybind11::object parser,
                  const std::vector<ModelSection>& model);
// The same over a new configparser.ConfigParser with default options, with
// the file read into it (settings_parser).
void build_holder(pybind11::object holder, const std::string& file, const std::vector<ModelSection>& model);

// Reads the values back, for a holder that fills its own map from its parser
// (not through actualizar_variables): stores into `into`, under each option
// of the holder's modelo in model order, the option's value in the holder's
// configparser, or none when it is missing; `secret_option` in clear
// (read_secret_option). Reads the parser only, never the file.
void read_model_options(pybind11::object holder, pybind11::object into, const std::string& secret_option);

}  // namespace brenk::py
