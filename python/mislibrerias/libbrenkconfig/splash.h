// The start-up splash window (class `splash`) and the download's per-block
// sink that moves its bar (class `FtpUploadTracker`). Both run on the
// caller's thread and need the GIL; toolkit failures and Python errors reach
// the caller.
#pragma once

#include <pybind11/pybind11.h>

#include <memory>
#include <string>

#include "brenk/toolkit.h"

namespace libbrenkconfig {

// A borderless, always-on-top window with the application's name, a bar and
// the terms of use, shown once when it is built (no event loop of its own).
struct Splash {
  // Builds the window for the application `cual` (shown in upper case) and
  // shows it.
  explicit Splash(const std::string& cual);
  // Sets the bar (0..100).
  void suma(pybind11::object nactu);
  void close();

  std::shared_ptr<brenk::tk::Window> shown;
  pybind11::object window;  // the Python object of `shown`
};

// The C++ part of a tracker: nothing. Its state lives in ordinary instance
// attributes (totalSize, file, objsplash, sizeWritten) over the class-level
// defaults totalSize = sizeWritten = 0, as callers read them.
struct Tracker {};

// The constructor's body: opens `file` for writing, then sets totalSize,
// file and objsplash. When the file cannot be created nothing is set.
void start_tracking(pybind11::object self, pybind11::object totalSize, pybind11::object file,
                    pybind11::object objsplash);
// Writes the block, counts it in sizeWritten and, with a splash, moves its
// bar to 45 + the tenths received (Python's round()).
void track_block(pybind11::object self, pybind11::object block);
// Closes the target file.
void stop_tracking(pybind11::object self);

}  // namespace libbrenkconfig
