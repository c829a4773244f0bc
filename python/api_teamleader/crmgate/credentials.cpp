/*
 * Filters an object's credentials out of texts and Python values before they are shown or stored.
 * credentials_of gathers the current values, forms_of lists how each may be written, and hide
 * replaces each form in the text. Both without_credentials overloads end in that loop, and the
 * set_lasterror setters go through them.
 */
#include "credentials.h"

#include <vector>

#include "brenk/http.h"

namespace py = pybind11;

namespace crmgate {
namespace {

constexpr std::size_t kShortest = 4;
constexpr const char* kHidden = "[oculto]";

// Absent attributes read as None and are passed over, so an object still under construction can be
// filtered too. Values that are neither str nor bytes are ignored.
std::vector<std::string> credentials_of(py::handle self) {
  std::vector<std::string> out;
  auto take = [&](py::handle v) {
    if (py::isinstance<py::str>(v) || py::isinstance<py::bytes>(v)) {
      std::string t = v.cast<std::string>();
      if (t.size() >= kShortest) out.push_back(std::move(t));
    }
  };
  py::object header_map = py::getattr(self, "codigotoken", py::none());
  if (py::isinstance<py::dict>(header_map))
    for (auto item : py::reinterpret_borrow<py::dict>(header_map)) take(item.second);
  take(py::getattr(self, "resfresh_token", py::none()));
  py::object variable = py::getattr(self, "variable", py::none());
  py::object cv = variable.is_none() ? py::none() : py::getattr(variable, "cvariables", py::none());
  if (py::isinstance<py::dict>(cv)) take(cv.attr("get")("client_secret"));
  return out;
}

// The forms in which a credential shows in a CRM's answer.
std::vector<std::string> forms_of(const std::string& c) {
  py::module_ json = py::module_::import("json");
  auto escaped = [&](bool ascii) {
    std::string e = json.attr("dumps")(py::str(c), py::arg("ensure_ascii") = ascii).cast<std::string>();
    return e.substr(1, e.size() - 2);
  };
  std::string ascii = escaped(true), slashes;
  for (char ch : ascii) {
    if (ch == '/') slashes += '\\';
    slashes += ch;
  }
  return {c, ascii, escaped(false), slashes, brenk::http::url_encode(c)};
}

void hide(std::string& text, const std::string& what) {
  const std::size_t hidden = std::char_traits<char>::length(kHidden);
  // Moves past the eight characters of the mark: hiding "ABCD" in "xABCDy" writes the mark at 1
  // and searches on from 9, the "y".
  for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += hidden)
    text.replace(at, what.size(), kHidden);
}

// UTF-8 of a Python text; a lone surrogate (JSON allows one) is written as
// its escape rather than failing.
std::string utf8(py::handle text) {
  return text.attr("encode")("utf-8", "backslashreplace").cast<std::string>();
}

}  // namespace

std::string without_credentials(py::handle self, std::string text) {
  for (const auto& c : credentials_of(self))
    for (const auto& f : forms_of(c)) hide(text, f);
  return text;
}

py::object without_credentials(py::handle self, py::handle value) {
  if (py::isinstance<py::str>(value)) {
    std::string t = utf8(value);
    std::string clean = without_credentials(self, t);
    // The comparison is with the encoded copy, so a text with a lone surrogate and no credential
    // comes back as the original object, not in its escaped spelling.
    return clean == t ? py::reinterpret_borrow<py::object>(value) : py::str(clean);
  }
  // Both forms are checked because Python's text of a container and its JSON can escape the same
  // string differently. as_json stays empty only when dumps failed, since even an empty string
  // serialises to two quotes.
  std::string as_text = utf8(py::str(value));
  std::string as_json;
  try {
    as_json = py::module_::import("json").attr("dumps")(value).cast<std::string>();
  } catch (py::error_already_set&) {
    // Not JSON: its text form is all there is to look at.
  }
  std::string clean_text = without_credentials(self, as_text);
  std::string clean_json = without_credentials(self, as_json);
  if (clean_text == as_text && clean_json == as_json) return py::reinterpret_borrow<py::object>(value);
  // The JSON form, whose escapes the filter knows.
  return py::str(as_json.empty() ? clean_text : clean_json);
}

void set_lasterror(py::handle self, py::handle value) { self.attr("lasterror") = without_credentials(self, value); }

void set_lasterror(py::handle self, const std::string& text) {
  self.attr("lasterror") = py::str(without_credentials(self, text));
}

}  // namespace crmgate
