// Files and paths of the system's data and resources: a Python file used and
// closed, values escaped for an ini file, Windows-style relative paths and
// the bundle's resource paths.
//
// All need the GIL.
#pragma once

#include <pybind11/pybind11.h>

#include <functional>
#include <string>

namespace brenk::py {

// Runs `use` on an open Python file object and closes the file afterwards,
// also when `use` fails (what Python's "with" does).
void use_file(pybind11::object file, const std::function<void(const pybind11::object&)>& use);

// A value written into an ini file from user input, escaped so that the
// parser's "%" interpolation reads it back unchanged.
std::string ini_escape(const std::string& value);

// A Windows-style relative path of the system's data ("temp\\SQfuentes.db")
// with the platform's separator.
std::string platform_path(const std::string& windows_path);

// The absolute, normalised path of a resource file or folder `cdir` (relative
// to the resource base; an absolute one stands alone): inside the one-file
// bundle's extraction folder (sys._MEIPASS) when the program runs from one,
// else inside `own_folder`, the folder of the module that resolves it. The
// path is not looked up on disk. Every module's foldimg is this.
std::string foldimg(const std::string& cdir, const pybind11::object& own_folder);

// The absolute folder of a module's file (its __file__), foldimg's base
// outside a bundle.
pybind11::object module_folder(const pybind11::object& module_file);

}  // namespace brenk::py
