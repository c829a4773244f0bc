#include "directory_settings.h"

namespace firmscout {

DirectorySettings DirectorySettings::load() {
  auto stored = brenk::py::SystemSettings::load(kSettingsSection, settings_model());
  DirectorySettings s;
  s.directory = stored.address("directorio");
  // No request may wait forever on a directory that does not answer.
  auto seconds = [&](const char* name, double fallback) {
    return std::chrono::milliseconds(static_cast<long long>(stored.number(name, fallback, 0.01, 86400) * 1000));
  };
  s.connect_timeout = seconds("tiempo_conexion", 10);
  s.total_timeout = seconds("tiempo_total", 30);
  s.max_page_mib = stored.number("tope_pagina_mib", 32, 0.001, 4096);
  s.max_page = static_cast<std::size_t>(s.max_page_mib * 1024 * 1024);
  return s;
}

}  // namespace firmscout
