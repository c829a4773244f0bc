// The accounting link's windows and pop-ups. Each window is built in one
// function, row by row; the ones read once show themselves, take one event,
// close and give the answer. Every wait runs without the GIL.
//
// Toolkit failures are brenk::tk::ToolkitError (DriverError under the test
// driver) and reach the caller.
#pragma once

#include <string>

#include "brenk/toolkit.h"

namespace libbrenk::dialogs {

inline const std::string kToggleKey = "-oavanzado-";

// "Configuracion SAGE50c": the terminal folder (input `terminal`, with a
// folder browse), the advanced-options toggle (off) and "OK".
brenk::tk::Window terminal_window(const std::string& default_folder);

// "Configuracion SAGE50c 2/2": inputs `direccion_servidor`, `nombre_usuario`
// and the masked `password`, and "OK".
brenk::tk::Window server_window(const std::string& address, const std::string& password);

// The next event of a window, waited for without the GIL.
brenk::tk::Event read(brenk::tk::Window& window);

// "Verifique configuracion": what was tried, one item per line and never the
// password, and the driver's error. True when the user answers "Si".
bool verification_retry(const std::string& driver, const std::string& server, const std::string& login,
                        const std::string& error);

// "¿Continuo?" before using a year that is not the current one; its close
// button is disabled. False when the user answers "No".
bool year_confirmed(const std::string& year);

// "¿Continuo?" after a failed archiving move of `name`. False when the user
// answers "No"; anything else (closing included) asks for another try.
bool move_retry(const std::string& name);

// Pop-ups, shown without the GIL.
void popup(brenk::tk::Strings texts, brenk::tk::Options options = {});
void popup_error(brenk::tk::Strings texts, brenk::tk::Options options = {});

}  // namespace libbrenk::dialogs
