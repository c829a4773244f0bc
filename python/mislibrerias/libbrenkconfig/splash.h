// The start-up splash window and the download progress sink that moves its
// bar (classes `splash` and `FtpUploadTracker`).
#pragma once

#include <pybind11/pybind11.h>

void bind_splash(pybind11::module_& m);
