#include "sage_terminal.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <pybind11/pybind11.h>

#include <cerrno>
#include <memory>

#include "brenk/py/console.h"
#include "brenk/py/paths.h"
#include "brenk/py/settings_file.h"

namespace py = pybind11;

namespace libbrenk::sage {
namespace {

static_assert(kMaxFileSize % (1 << 20) == 0, "the limit is told in whole MiB");

// The file's bytes; a file over kMaxFileSize is refused like the system's
// own "File too large", with the limit in its text.
py::bytes read_capped(const std::string& path) {
  py::bytes data;
  brenk::py::use_file(py::module_::import("builtins").attr("open")(path, "rb"),
                      [&](const py::object& f) { data = f.attr("read")(kMaxFileSize + 1); });
  if (py::len(data) > kMaxFileSize) {
    const std::string why = "Fichero mayor que " + std::to_string(kMaxFileSize >> 20) + " MiB (" +
                            std::to_string(kMaxFileSize) + " bytes), lo más que se lee";
    brenk::py::raise_os_error(EFBIG, why, py::str(path));
  }
  return data;
}

struct FreeContext {
  void operator()(xmlParserCtxt* c) const { xmlFreeParserCtxt(c); }
};
struct FreeDocument {
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};

// Entities are never expanded, so a reference met on the way to the address
// leaves the document unreadable here: what it stands for (text, or elements
// that would shift the positions counted) is unknown. The walk stops at the
// first one and keeps it in `reference`.

// The n-th element child of a node (from 0), or none.
xmlNode* element_child(xmlNode* parent, int n, xmlNode*& reference) {
  for (xmlNode* c = parent ? parent->children : nullptr; c; c = c->next) {
    if (c->type == XML_ENTITY_REF_NODE) {
      reference = c;
      return nullptr;
    }
    if (c->type == XML_ELEMENT_NODE && n-- == 0) return c;
  }
  return nullptr;
}

// An element's own text before its first child element, as
// xml.etree.ElementTree gives it.
std::string leading_text(xmlNode* element, xmlNode*& reference) {
  std::string text;
  for (xmlNode* c = element->children; c && c->type != XML_ELEMENT_NODE; c = c->next) {
    if (c->type == XML_ENTITY_REF_NODE) {
      reference = c;
      return {};
    }
    if ((c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) && c->content)
      text += reinterpret_cast<const char*>(c->content);
  }
  return text;
}

struct Parsed {
  bool readable = false;
  bool found = false;
  std::string text;   // the address when found
  std::string error;  // why it is not readable
};

Parsed parse_address(const std::string& data, const std::string& path) {
  Parsed out;
  std::unique_ptr<xmlParserCtxt, FreeContext> context(xmlNewParserCtxt());
  if (!context) {
    out.error = "no hay memoria para leer el XML";
    return out;
  }
  // No XML_PARSE_NOENT and no XML_PARSE_DTDLOAD: entities stay unexpanded
  // and no outside DTD is fetched; XML_PARSE_NONET keeps it off the network.
  const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
  std::unique_ptr<xmlDoc, FreeDocument> doc(
      xmlCtxtReadMemory(context.get(), data.data(), static_cast<int>(data.size()), path.c_str(), nullptr, options));
  if (!doc || !context->wellFormed) {
    const xmlError* e = xmlCtxtGetLastError(context.get());
    out.error = e && e->message ? e->message : "no es XML";
    while (!out.error.empty() && (out.error.back() == '\n' || out.error.back() == ' ')) out.error.pop_back();
    if (e) out.error += " (línea " + std::to_string(e->line) + ")";
    return out;
  }
  xmlNode* reference = nullptr;
  xmlNode* address = element_child(element_child(xmlDocGetRootElement(doc.get()), 0, reference), 2, reference);
  if (address) out.text = leading_text(address, reference);
  if (reference) {
    out.error = std::string("usa la entidad &") + reinterpret_cast<const char*>(reference->name) +
                "; (línea " + std::to_string(xmlGetLineNo(reference)) + "), y las entidades no se expanden";
    return out;
  }
  out.readable = true;
  out.found = address != nullptr;
  return out;
}

}  // namespace

std::optional<std::string> over_limit(const py::error_already_set& e) {
  if (!e.matches(PyExc_OSError)) return std::nullopt;
  py::object error = e.value();
  if (!py::int_(EFBIG).equal(error.attr("errno"))) return std::nullopt;
  return py::str(error.attr("strerror")).cast<std::string>() + ": " +
         py::str(error.attr("filename")).cast<std::string>();
}

std::vector<std::string> config_lines(const std::string& path) {
  py::object text = brenk::py::windows_text(read_capped(path));
  // Universal newlines: CR LF and a lone CR end a line like LF.
  py::object stream = py::module_::import("io").attr("StringIO")(text, py::arg("newline") = py::none());
  std::vector<std::string> lines;
  for (py::handle line : stream.attr("readlines")()) {
    std::string l = py::str(line);
    if (!l.empty() && l.back() == '\n') l.pop_back();
    lines.push_back(std::move(l));
  }
  return lines;
}

std::string line_after(const std::vector<std::string>& lines, const std::string& marker, const std::string& path) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] != marker) continue;
    if (i + 1 == lines.size()) brenk::py::raise_error(PyExc_ValueError, path + ": no hay nada tras la línea " + marker);
    return lines[i + 1];
  }
  brenk::py::raise_error(PyExc_ValueError, path + ": no tiene la línea " + marker);
}

std::string server_address(const std::string& path) {
  std::string data = read_capped(path);
  const Parsed parsed = brenk::py::unlocked([&] { return parse_address(data, path); });
  if (!parsed.readable) {
    py::object parse_error = py::module_::import("xml.etree.ElementTree").attr("ParseError");
    brenk::py::raise_error(parse_error.ptr(), path + ": " + parsed.error);
  }
  if (!parsed.found) brenk::py::raise_error(PyExc_IndexError, path + ": falta el elemento con la dirección del servidor");
  return parsed.text;
}

}  // namespace libbrenk::sage
