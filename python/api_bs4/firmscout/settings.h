// The company lookup's section of ajustes.ini: the directory's address and
// the time limits of its page requests.
#pragma once

#include <chrono>
#include <string>

#include "brenk/py/ajustes.h"

namespace firmscout {

inline const char* kSeccionAjustes = "firmscout";

inline const std::vector<brenk::py::Ajuste>& modelo_ajustes() {
  static const std::vector<brenk::py::Ajuste> modelo = {
      {"directorio", "https://www.einforma.com"},  // directory's base address, no trailing "/"
      {"tiempo_conexion", "10"},                   // connect time-out of a page request, s
      {"tiempo_total", "30"},                      // total time-out of a page request, s
  };
  return modelo;
}

struct Settings {
  std::string directory;  // base address without trailing "/"
  std::chrono::milliseconds connect_timeout;
  std::chrono::milliseconds total_timeout;

  static Settings load();
};

}  // namespace firmscout
