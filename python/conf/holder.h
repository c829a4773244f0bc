// The configuration module's settings holder over config.ini (class conf),
// the interface language, and what every window of the module shares: its
// resource paths and the translation of its texts.
//
// The holder's state lives in its Python attributes (ficheroini,
// configparser, modelo, lnuevo, cvariables, lcorrectoini, apiteam, app, and
// the main window's lists), so callers read and set them like any Python
// attribute.
//
// Needs the GIL. Errors of reading config.ini, of the merge and of the
// conversions reach the caller as Python exceptions.
#pragma once

#include <pybind11/pybind11.h>

#include <optional>
#include <string>

#include "brenk/toolkit.h"

namespace conf {

// The module's import name, for its own file (resource base).
extern std::string module_name;

// The C++ part of a holder: nothing beyond its attributes.
struct Holder {};

// The constructor's body: reads config.ini, merges the defaults, installs
// the stored language, fills cvariables and, with a credential empty,
// opens the main window before returning.
void construct(pybind11::object self);

// Refills cvariables in place from configparser, with the window options
// converted (autocierre_tiempo x10, appandroid and autocierre as flags).
void actualizar_variables(pybind11::object self);

// Installs the catalogue of `code` for the whole process; on failure prints
// why, keeps the translation in place and answers false.
bool install_language(const std::string& code);

// The resource path of a Windows-style relative name ("img\\es.png") beside
// this module, or inside the bundle (brenk::py::foldimg).
std::string resource(const std::string& windows_name);
// The windows' icon: the resource path of "img" followed by "\hola.ico".
std::string window_icon();

// A window text in the installed language: the builtins `_` looked up at
// each call; the text itself while none is installed.
std::string tr(const std::string& text);

// The first item selected in a list box, as a read reports it; none when
// nothing is.
std::optional<std::string> first_selected(const brenk::tk::Event& event, const std::string& key);

}  // namespace conf
