// The theme window (conf.tema) and the support shortcut (Acercade).
//
// tema previews each clicked theme for every window made afterwards, saves
// a confirmed theme that differs from cvariables["tema"] into config.ini
// (atomic rewrite) and returns the selected name; with none selected, the
// theme cvariables holds, and nothing is saved. Acercade opens the
// publisher's site, then shows the support telephone until closed.
//
// Needs the GIL (released while a window or pop-up waits). A failure to
// write config.ini reaches the caller.
#pragma once

#include <pybind11/pybind11.h>

namespace conf {

pybind11::object tema(pybind11::object self);
void acercade();

}  // namespace conf
