// `update(cual, nversion=None)`: the application's self-update over FTP.
#pragma once

#include <pybind11/pybind11.h>

void bind_update(pybind11::module_& m);
