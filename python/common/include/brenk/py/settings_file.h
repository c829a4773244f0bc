// Settings files (config.ini, configsql.ini, ajustes.ini, version.ver): how
// every holder of the system reads its ini file into a configparser, rewrites
// it, and keeps its secret options protected at rest.
//
// Reading accepts what Windows editors write: UTF-8 with or without a
// byte-order mark, CR LF or LF line ends, and ANSI (windows-1252) text, which
// is read as such with a console line, so the next rewrite turns it into
// UTF-8 without losing a character. Writing writes UTF-8 without a mark.
//
// All need the GIL. Python errors reach the caller as py::error_already_set.
#pragma once

#include <pybind11/pybind11.h>

#include <optional>
#include <string>

namespace brenk::py {

// Loads the file into `parser` (a configparser.ConfigParser of any
// interpolation). A file that does not exist reads as nothing. Any other
// failure to read it (no right to read, a folder in its place, a read error)
// reaches the caller as the OSError that names the file, as parser errors
// (MissingSectionHeaderError, DuplicateOptionError, ...) do, so that no holder
// rewrites a file it could not read.
void read_settings(pybind11::object parser, const std::string& path);
// A new configparser.ConfigParser with default options, the file read into it.
pybind11::object settings_parser(const std::string& path);

// The same in two steps, for a reader that keeps the bytes it parsed (the
// system settings) or parses them its own way (the registry's stand-in): the
// file's bytes, read without the GIL, none when it does not exist (other
// failures raise as above); then those bytes loaded into `parser`.
std::optional<std::string> settings_bytes(const std::string& path);
void read_settings(pybind11::object parser, const std::string& path, const std::string& data);

// Rewrites the file whole from `parser` (ConfigParser.write's layout, the
// platform's line ends) in `enc`, as brenk/files.h rewrite() does: a kill, a
// full disk or a failed write leaves the old content or the new, never less;
// mode, owner and group are kept, a symbolic link stays a link to its
// rewritten target, and leftovers of killed rewrites are removed. A file that
// holds exactly these bytes already and may be written is left as it is (no
// new file, no flush to the disk); one that may not be written is refused all
// the same. The text is made and encoded before any file is touched, and the
// disk work runs without the GIL. OSError (naming `path`), UnicodeError and
// LookupError (an unknown encoding) reach the caller.
void write_settings(pybind11::object parser, pybind11::object path, const std::string& enc = "utf-8");
void write_settings(pybind11::object parser, const std::string& path, const std::string& enc = "utf-8");

// What write_settings does besides for a file it leaves as it is, for a
// reader that finds the file unchanged without writing it: removes the
// leftovers of killed rewrites of it. Blocks on the disk; needs no GIL.
void remove_settings_leftovers(const std::string& path);

// For each option of a holder that keeps a secret, called before the merge:
// a clear value (typed by hand, or written by an earlier run) is replaced in
// the parser by its protected form, so every rewrite stores it protected.
// A missing, empty or already protected value is left as it is.
void protect_secret_option(pybind11::object parser, const std::string& file, const std::string& section,
                           const std::string& option);

// The clear text of a secret option: a protected value opened (one that
// does not open for this user reads as "", after a console line that names
// the option, never the value), a clear value unchanged; none when the
// option is missing.
std::optional<std::string> read_secret_option(pybind11::object parser, const std::string& file,
                                              const std::string& section, const std::string& option);

// The text of a file written on Windows (a settings file, a file of another
// product): UTF-8 without its byte-order mark, or, when the bytes are not
// UTF-8, windows-1252 (ANSI); `ansi`, when given, tells which it was. Line
// ends are left as they are.
pybind11::object windows_text(const pybind11::bytes& data, bool* ansi = nullptr);

// The secret functions look the value up through the parser's interpolation.
// A value it refuses raises the parser's own error class with a message that
// names the option and the file, never the value.

}  // namespace brenk::py
