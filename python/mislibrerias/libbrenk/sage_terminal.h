// What the accounting link reads of a Sage 50 installation, read only: the
// terminal's config.ini (a line "[COMUNES]" followed by the common-data
// database name, a line "[SERVIDOR]" followed by the server folder) and the
// server's cfgclisrv.xml (the SQL Server address is the text of the root's
// first child's third child).
//
// Files are read whole up to kMaxFileSize; a larger one is refused with an
// OSError of errno EFBIG that names the file and the limit. Errors reach the
// caller as Python exceptions: OSError when a file cannot be read,
// ValueError when config.ini lacks a line, xml.etree.ElementTree.ParseError
// when cfgclisrv.xml is no XML or needs an entity expanded to give the
// address, IndexError when it lacks the element. Need
// the GIL; the XML parse runs without it.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace libbrenk::sage {

inline constexpr std::size_t kMaxFileSize = 1 << 20;

// For the refusal of a file over kMaxFileSize, its text as a user reads it
// (the limit, then the file); nothing for any other failure.
std::optional<std::string> over_limit(const pybind11::error_already_set& e);

// The lines of the terminal's config.ini without their line ends (CR LF, LF
// or CR), its text read as UTF-8 or, when it is not, as ANSI.
std::vector<std::string> config_lines(const std::string& path);

// The line that follows the first line that is exactly `marker`; ValueError
// naming `path` when there is no such line or it is the last one.
std::string line_after(const std::vector<std::string>& lines, const std::string& marker, const std::string& path);

// The server address from cfgclisrv.xml, parsed with network access, entity
// expansion and DTD loading off.
std::string server_address(const std::string& path);

}  // namespace libbrenk::sage
