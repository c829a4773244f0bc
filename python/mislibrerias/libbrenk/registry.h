// Read-only access to text values of the registry below HKEY_LOCAL_MACHINE,
// as the accounting link needs it.
//
// Each platform has its implementation in a file of its own beside this
// header. On Windows it is the registry itself. Elsewhere a stand-in: an
// ini file (named by the setting fichero_registro of ajustes.ini, relative
// to the working directory) whose sections are key paths below
// HKEY_LOCAL_MACHINE and whose options are value names, both compared
// without regard to case as the registry compares them:
//
//   [SOFTWARE\Sage\Sage50]
//   instancia = SERVIDOR\SQLEXPRESS
//
// Failures are those of the registry: FileNotFoundError when the key or the
// value does not exist (also when the stand-in's file does not), OSError when
// the store cannot be read. Needs the GIL.
#pragma once

#include <string>

namespace libbrenk::registry {

// The data of value `name` of key `key` (a path below HKEY_LOCAL_MACHINE).
std::string read_text(const std::string& key, const std::string& name);

}  // namespace libbrenk::registry
