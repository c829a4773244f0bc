// Secrets at rest as the modules keep them in settings and the token file:
// protected for the current user (brenk/secrets.h), told to the user on the
// console without the value, and the key file's faults raised as
// mislibrerias.libbrenkconfig.KeyFileError.
//
// All need the GIL.
#pragma once

#include <optional>
#include <string>

namespace brenk::py {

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

}  // namespace brenk::py
