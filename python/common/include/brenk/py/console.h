// The host interpreter's console, its errors and its lock, as every module
// meets them: console lines through the host's sys.stdout, Python errors
// raised from C++, the end of the program, and blocking steps run without
// the interpreter's lock.
//
// All need the GIL.
#pragma once

#include <pybind11/pybind11.h>

#include <exception>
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

// Raises `error`, an exception object made ready (arguments and attributes
// set), like raise error.
[[noreturn]] void raise_exception(const pybind11::object& error);

// Raises OSError(code, text, filename) as Python's own file functions do:
// Python makes it the subclass of the errno (FileNotFoundError for ENOENT,
// PermissionError for EACCES, IsADirectoryError for EISDIR, ...). Without a
// text, the system's own for the code (os.strerror).
[[noreturn]] void raise_os_error(int code, const std::string& text, const pybind11::object& filename);
[[noreturn]] void raise_os_error(int code, const pybind11::object& filename);

// Ends the program like sys.exit(text): raises SystemExit with the text
// (printed to standard error, status 1) or with no text (status 0).
[[noreturn]] void exit_program(const std::string& text);
[[noreturn]] void exit_program();

}  // namespace brenk::py
