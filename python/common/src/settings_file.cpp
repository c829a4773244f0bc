#include "brenk/py/settings_file.h"

#include <pybind11/stl.h>

#include <cerrno>
#include <filesystem>
#include <string_view>

#include "brenk/files.h"
#include "brenk/py/console.h"
#include "brenk/py/stored_secrets.h"
#include "brenk/secrets.h"

namespace py = pybind11;

namespace brenk::py {
namespace {

// The text of an ANSI file: windows-1252 as Windows (and every browser)
// reads it. Python's cp1252 codec leaves five bytes undefined; they keep
// their Latin-1 meaning, so no byte of the file is lost.
::py::object windows_1252(const ::py::bytes& data) {
  ::py::dict table;
  for (int b = 0x80; b < 0xA0; ++b) {
    std::string byte(1, static_cast<char>(b));
    ::py::object decoded = ::py::bytes(byte).attr("decode")("cp1252", "replace");
    if (decoded.cast<std::string>() != "\xEF\xBF\xBD") table[::py::int_(b)] = decoded;
  }
  return data.attr("decode")("latin-1").attr("translate")(table);
}

// The file's bytes as text, with a console line when they are ANSI.
::py::object settings_text(const ::py::bytes& data, const std::string& path) {
  bool ansi = false;
  ::py::object text = windows_text(data, &ansi);
  if (ansi) say(path + " no está en UTF-8: se lee como windows-1252 y se reescribirá en UTF-8");
  return text;
}

// The option's value through the parser's interpolation; a refusal is raised
// again as the same error class, without the value the original quotes.
std::optional<std::string> lookup(::py::object parser, const std::string& file, const std::string& section,
                                  const std::string& option) {
  ::py::object value;
  try {
    value = parser.attr("get")(section, option, ::py::arg("fallback") = ::py::none());
  } catch (::py::error_already_set& e) {
    auto configparser = ::py::module_::import("configparser");
    ::py::object base = configparser.attr("InterpolationError");
    if (!e.matches(base.ptr())) throw;
    ::py::object cls = e.type();
    ::py::object error = cls.attr("__new__")(cls);
    base.attr("__init__")(error, option, section,
                          "la opción " + option + " de [" + section + "] en " + file +
                              " tiene un \"%\" que no se puede interpretar (valor no mostrado)");
    error.attr("__suppress_context__") = true;
    raise_exception(error);
  }
  if (value.is_none()) return std::nullopt;
  return value.cast<std::string>();
}

}  // namespace

::py::object windows_text(const ::py::bytes& data, bool* ansi) {
  if (ansi) *ansi = false;
  std::string_view raw = data;
  if (raw.starts_with("\xEF\xBB\xBF"))
    return ::py::bytes(std::string(raw.substr(3))).attr("decode")("utf-8", "replace");
  try {
    return data.attr("decode")("utf-8");
  } catch (::py::error_already_set& e) {
    if (!e.matches(PyExc_UnicodeDecodeError)) throw;
  }
  if (ansi) *ansi = true;
  return windows_1252(data);
}

void remove_settings_leftovers(const std::string& path) {
  std::filesystem::path file = path;
  std::error_code ec;
  if (std::filesystem::is_symlink(file, ec)) file = std::filesystem::canonical(file, ec);  // beside the target
  if (!ec) files::remove_leftovers(file);
}

void read_settings(::py::object parser, const std::string& path, const std::string& data) {
  // Universal newlines: CR LF and a lone CR end a line like LF.
  auto stream = ::py::module_::import("io").attr("StringIO")(settings_text(::py::bytes(data), path),
                                                             ::py::arg("newline") = ::py::none());
  parser.attr("read_file")(stream, ::py::arg("source") = path);
}

std::optional<std::string> settings_bytes(const std::string& path) {
  try {
    return unlocked([&] { return files::read(path); });
  } catch (const files::Error& e) {
    if (e.code() == ENOENT) return std::nullopt;
    raise_os_error(e.code(), ::py::str(path));
  }
}

void read_settings(::py::object parser, const std::string& path) {
  // Only a file that is not there reads as empty: any other failure reaches
  // the caller before the file can be rewritten from nothing.
  if (auto data = settings_bytes(path)) read_settings(std::move(parser), path, *data);
}

::py::object settings_parser(const std::string& path) {
  ::py::object parser = ::py::module_::import("configparser").attr("ConfigParser")();
  read_settings(parser, path);
  return parser;
}

void write_settings(::py::object parser, const std::string& path, const std::string& enc) {
  write_settings(std::move(parser), ::py::str(path), enc);
}

void write_settings(::py::object parser, ::py::object path, const std::string& enc) {
  auto os = ::py::module_::import("os");
  // The whole text first, in memory and in the file's encoding: an unknown
  // encoding or a value it cannot hold fails before any file is touched.
  auto text = ::py::module_::import("io").attr("StringIO")();
  parser.attr("write")(text);
  ::py::object written = text.attr("getvalue")();
  std::string line_end = ::py::str(os.attr("linesep"));
  if (line_end != "\n") written = written.attr("replace")("\n", line_end);
  const std::string content = ::py::bytes(written.attr("encode")(enc));
  const std::string name = ::py::bytes(os.attr("fsencode")(path));
  try {
    unlocked([&] { files::rewrite(name, content); });
  } catch (const files::Error& e) {
    raise_os_error(e.code(), path);
  }
}

void protect_secret_option(::py::object parser, const std::string& file, const std::string& section,
                           const std::string& option) {
  auto value = lookup(parser, file, section, option);
  if (!value || value->empty() || secrets::is_protected(*value)) return;
  parser.attr("set")(section, option, protect_secret(*value));
}

std::optional<std::string> read_secret_option(::py::object parser, const std::string& file,
                                              const std::string& section, const std::string& option) {
  auto value = lookup(parser, file, section, option);
  if (!value) return std::nullopt;
  return reveal_secret(*value, option + " de " + file);
}

}  // namespace brenk::py
