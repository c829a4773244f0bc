// Small bridges to the host interpreter that every module uses.
//
// All need the GIL.
#pragma once

#include <pybind11/pybind11.h>

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>

namespace brenk::py {

// Writes one line through the host's sys.stdout, like print(...), so that
// silencing the host's streams silences the system.
void say(const std::string& line);

// True the first time in the process that it is asked with this name, in
// whichever of our modules: for a console line that would otherwise come
// back at every construction.
bool first_in_process(const std::string& notice);

// The clear text of a stored secret; nothing when it is protected and does
// not open here (also when this user has no key and none can be had), after
// a console line naming `what` (never the value).
// These three print a line too when the key file had to be made owner-only.
// A key file that stands but cannot be used (brenk/secrets.h: unusable)
// raises mislibrerias.libbrenkconfig.KeyFileError, a RuntimeError whose
// text names the file and tells the user the way out.
std::optional<std::string> open_secret(const std::string& stored, const std::string& what);
// The same, with "" for a secret that does not open.
std::string reveal_secret(const std::string& stored, const std::string& what);
// The protected text of a clear secret. When there is no key yet and none
// can be made (a full disk, a data folder that takes no file), the clear
// text itself, which every reader takes as a clear value, after one console
// line per process that says why; the next write after a key could be made
// stores it protected. (A clear text of the protected form cannot be kept
// so: RuntimeError then says why.)
std::string protect_secret(const std::string& clear);

// Raises what a signal's handler raised (KeyboardInterrupt for Ctrl-C)
// while the interpreter's lock was released.
inline void raise_pending_signals() {
  if (PyErr_CheckSignals() != 0) throw pybind11::error_already_set();
}

// Runs a blocking step (a wait on the network, a file, the user) without
// the interpreter's lock, so the host's other threads keep their turns. A
// Ctrl-C that came meanwhile is raised once the step is over, before the
// step's own failure.
template <typename Step>
auto unlocked(Step&& step) {
  using Result = std::invoke_result_t<Step&>;
  std::optional<std::conditional_t<std::is_void_v<Result>, bool, Result>> result;
  std::exception_ptr failure;
  {
    pybind11::gil_scoped_release released;
    try {
      if constexpr (std::is_void_v<Result>) {
        step();
        result.emplace(true);
      } else {
        result.emplace(step());
      }
    } catch (...) {
      failure = std::current_exception();
    }
  }
  raise_pending_signals();
  if (failure) std::rethrow_exception(failure);
  if constexpr (!std::is_void_v<Result>) return std::move(*result);
}

// An ordinary failure (an Exception): what a catch of ours may handle.
// KeyboardInterrupt and SystemExit are not, and pass through every catch.
inline bool is_failure(const pybind11::error_already_set& e) { return e.matches(PyExc_Exception); }

// Raises a Python error of that type with the text, like raise type(text).
[[noreturn]] void raise_error(PyObject* type, const std::string& text);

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
