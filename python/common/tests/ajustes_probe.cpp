// Test-only face of the system settings: loads one section of ajustes.ini
// as the modules do and hands back the clear texts.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <tuple>
#include <vector>

#include "brenk/py/ajustes.h"
#include "brenk/py/host.h"

namespace py = pybind11;

PYBIND11_MODULE(ajustes_probe, m) {
  m.def("load", [](const std::string& section, const std::vector<std::tuple<std::string, std::string, bool>>& model) {
    std::vector<brenk::py::Ajuste> ajustes;
    for (const auto& [name, value, secret] : model) ajustes.push_back({name, value, secret});
    auto loaded = brenk::py::Ajustes::load(section, ajustes);
    py::dict out;
    for (const auto& a : ajustes) out[py::str(a.name)] = loaded.text(a.name);
    return out;
  });
  m.def("ini_escape", &brenk::py::ini_escape);
}
