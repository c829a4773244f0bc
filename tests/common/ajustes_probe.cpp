// Test-only face of the system settings: loads one section of ajustes.ini
// as the modules do and hands back the clear texts; protects a value as the
// modules store it.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <tuple>
#include <vector>

#include "brenk/py/paths.h"
#include "brenk/py/stored_secrets.h"
#include "brenk/py/system_settings.h"

namespace py = pybind11;

PYBIND11_MODULE(ajustes_probe, m) {
  m.def("load", [](const std::string& section, const std::vector<std::tuple<std::string, std::string, bool>>& model) {
    std::vector<brenk::py::SystemSetting> settings;
    for (const auto& [name, value, secret] : model) settings.push_back({name, value, secret});
    auto loaded = brenk::py::SystemSettings::load(section, settings);
    py::dict out;
    for (const auto& a : settings) out[py::str(a.name)] = loaded.text(a.name);
    return out;
  });
  // One option of a section, read back as a checked number.
  m.def("number", [](const std::string& section, const std::string& name, const std::string& stored, double fallback,
                     double min, double max) {
    return brenk::py::SystemSettings::load(section, {{name, stored}}).number(name, fallback, min, max);
  });
  m.def("integer", [](const std::string& section, const std::string& name, const std::string& stored, long fallback,
                      long min, long max) {
    return brenk::py::SystemSettings::load(section, {{name, stored}}).integer(name, fallback, min, max);
  });
  m.def("ini_escape", &brenk::py::ini_escape);
  // A value protected under the current user's key, as an earlier run stores it.
  m.def("protect", &brenk::py::protect_secret);
}
