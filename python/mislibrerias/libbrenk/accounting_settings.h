// The accounting link's section of ajustes.ini: the default database
// password, the default Sage 50 terminal folder and, on platforms without a
// registry, the file that stands in for it.
#pragma once

#include <vector>

#include "brenk/py/system_settings.h"

namespace libbrenk {

inline const char* kSettingsSection = "libbrenk";

inline const std::vector<brenk::py::SystemSetting>& settings_model() {
  static const std::vector<brenk::py::SystemSetting> model = {
      // Password of the connection data until the user enters another.
      {"password_defecto", "", true},
      // Folder the terminal window proposes.
      {"terminal_defecto", "C:\\Sage50\\Sage50Term"},
      // Registry stand-in: an ini file whose sections are key paths below
      // HKEY_LOCAL_MACHINE (relative to the working directory).
      {"fichero_registro", "registro.ini"},
  };
  return model;
}

inline brenk::py::SystemSettings load_settings() { return brenk::py::SystemSettings::load(kSettingsSection, settings_model()); }

}  // namespace libbrenk
