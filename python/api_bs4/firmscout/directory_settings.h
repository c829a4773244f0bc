// The company lookup's section of ajustes.ini: the directory's address and
// the bounds of its page requests (time limits, cap on a page's size).
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "brenk/py/system_settings.h"

namespace firmscout {

inline const char* kSettingsSection = "firmscout";

// The section's options and their defaults.
inline const std::vector<brenk::py::SystemSetting>& settings_model() {
  static const std::vector<brenk::py::SystemSetting> model = {
      {"directorio", "https://www.einforma.com"},  // directory's base address, no trailing "/"
      {"tiempo_conexion", "10"},                   // connect time-out of a page request, s
      {"tiempo_total", "30"},                      // total time-out of a page request, s
      {"tope_pagina_mib", "32"},                   // decoded page kept at most, MiB
  };
  return model;
}

struct DirectorySettings {
  std::string directory;  // base address without trailing "/"
  std::chrono::milliseconds connect_timeout;
  std::chrono::milliseconds total_timeout;
  double max_page_mib;      // as set, for messages
  std::size_t max_page;     // bytes

  // Merges the section's defaults into ajustes.ini and reads it; a time or
  // a cap that cannot be read falls back to its default, with a console line.
  static DirectorySettings load();
};

}  // namespace firmscout
