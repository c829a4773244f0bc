// Small bridges to the host interpreter that every module uses.
//
// All need the GIL.
#pragma once

#include <pybind11/pybind11.h>

#include <functional>
#include <optional>
#include <string>

namespace brenk::py {

// Writes one line through the host's sys.stdout, like print(...), so that
// silencing the host's streams silences the system.
void say(const std::string& line);

// The clear text of a stored secret; nothing when it is protected and does
// not open here, after a console line naming `what` (never the value).
// These three print a line too when the key file had to be made owner-only,
// and raise RuntimeError when the key file cannot be used (brenk/secrets.h).
std::optional<std::string> open_secret(const std::string& stored, const std::string& what);
// The same, with "" for a secret that does not open.
std::string reveal_secret(const std::string& stored, const std::string& what);
// The protected text of a clear secret.
std::string protect_secret(const std::string& clear);

// Ends the program like sys.exit(text): raises SystemExit with the text
// (printed to standard error, status 1) or with no text (status 0).
[[noreturn]] void exit_program(const std::string& text);
[[noreturn]] void exit_program();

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
