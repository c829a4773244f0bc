// Pop-ups and tray balloons of the Qt back end.
#pragma once

#include <string>

#include "backend.h"

namespace brenk::tk::qtback {

// Runs the pop-up until a button or the title bar closes it (or its time
// passes), or, with a scripted answer, shows it and closes it at once. The
// label of the button that closed it, "" otherwise.
std::string run_popup(const detail::PopupSpec& spec, const detail::Palette& palette,
                      const detail::PopupAnswer* answer);

// A balloon of the tray icon, made on the first one; where no tray exists,
// a small notice in the screen's corner that closes itself.
void tray_message(const std::string& title, const std::string& message, TrayIcon icon);
void tray_close();

}  // namespace brenk::tk::qtback
