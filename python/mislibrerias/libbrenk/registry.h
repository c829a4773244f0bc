// The registry values the accounting link reads (brenk/registry.h), with
// failures raised as Python meets the Windows registry's own, so that a
// caller catches them alike on every platform: FileNotFoundError when the
// key or the value does not exist, PermissionError (an OSError) when this user may
// not read the key, OSError when the value holds no text or the registry
// cannot be read otherwise.
//
// Linux has no registry. Its stand-in is an ini file named by the setting
// fichero_registro of ajustes.ini (relative to the working directory), whose
// sections are key paths below HKEY_LOCAL_MACHINE and whose options are
// value names, values taken literally:
//
//   [SOFTWARE\Sage\Sage50]
//   instancia = SERVIDOR\SQLEXPRESS
//
// It is read as every settings file of the system is, through the host's
// configparser (brenk/py/settings_file.h: UTF-8 with or without a byte-order
// mark, or windows-1252), and handed to the native stand-in. GLib's GKeyFile
// would read another dialect: it refuses ";" comments, ":" as the delimiter
// and continued lines, takes two sections or options of one name without a
// word, keeps blanks at a value's end, reads "name[xx]" as a translation,
// and knows neither a byte-order mark nor windows-1252.
//
// Only a stand-in that does not exist, or no fichero_registro at all, is an
// empty registry. One that stands but cannot be read (no right to read, a
// folder in its place, a read error) raises the OSError of that reading,
// naming the file, as the registry's refusal to read does; one the parser
// refuses raises OSError naming the file too. Needs the GIL.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

#include "brenk/registry.h"

namespace libbrenk::registry {

// The data of value `name` of key `key` (a path below HKEY_LOCAL_MACHINE).
std::string read_text(const std::string& key, const std::string& name);

// The registry as read_text finds it at the time: on Linux the stand-in,
// loaded from its file (registry_linux.cpp). On Windows it is a plain
// LocalMachine, the registry itself; the modules are built for Linux only.
brenk::registry::LocalMachine local_machine();

}  // namespace libbrenk::registry
