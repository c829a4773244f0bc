/*
 * Replaces an object's credentials with a fixed mark in texts and Python values. Each call
 * collects the credentials afresh from the object, expands each into five written forms and
 * replaces those forms one after another. The overload for Python values builds on the one for
 * strings, and both poner_lasterror setters filter before they store.
 */
#include "credenciales.h"

#include <vector>

#include "brenk/http.h"

namespace py = pybind11;

namespace crmgate {
namespace {

// Counted in UTF-8 bytes: "abc" is skipped, "abcd" is taken. The minimum also keeps out an empty
// credential, which reemplazar would find at every position without end.
constexpr std::size_t kMinima = 4;
constexpr const char* kOculto = "[oculto]";

std::vector<std::string> credenciales(py::handle self) {
  std::vector<std::string> out;
  auto texto_de = [&](py::handle v) {
    if (py::isinstance<py::str>(v) || py::isinstance<py::bytes>(v)) {
      std::string t = v.cast<std::string>();
      if (t.size() >= kMinima) out.push_back(std::move(t));
    }
  };
  py::object mapa = py::getattr(self, "codigotoken", py::none());
  if (py::isinstance<py::dict>(mapa))
    for (auto item : py::reinterpret_borrow<py::dict>(mapa)) texto_de(item.second);
  texto_de(py::getattr(self, "resfresh_token", py::none()));
  py::object variable = py::getattr(self, "variable", py::none());
  py::object cv = variable.is_none() ? py::none() : py::getattr(variable, "cvariables", py::none());
  if (py::isinstance<py::dict>(cv)) texto_de(cv.attr("get")("client_secret"));
  return out;
}

// The forms in which a credential shows in a CRM's answer.
std::vector<std::string> formas(const std::string& c) {
  py::module_ json = py::module_::import("json");
  auto escapado = [&](bool ascii) {
    std::string e = json.attr("dumps")(py::str(c), py::arg("ensure_ascii") = ascii).cast<std::string>();
    // json.dumps puts the text between quotes; dropping the first and last character leaves only
    // the escaped content, as it would stand inside a longer string.
    return e.substr(1, e.size() - 2);
  };
  // json.dumps leaves "/" as it is, but other JSON writers escape it, so "ab/cd" is also sought as
  // "ab\/cd".
  std::string ascii = escapado(true), barras;
  for (char ch : ascii) {
    if (ch == '/') barras += '\\';
    barras += ch;
  }
  return {c, ascii, escapado(false), barras, brenk::http::url_encode(c)};
}

void reemplazar(std::string& texto, const std::string& que) {
  // The search resumes after the mark, not inside it. A credential such as "ocul" would otherwise
  // be found again in each mark just written, and the loop would not end.
  for (std::size_t at = 0; (at = texto.find(que, at)) != std::string::npos; at += std::char_traits<char>::length(kOculto))
    texto.replace(at, que.size(), kOculto);
}

}  // namespace

std::string sin_credenciales(py::handle self, std::string texto) {
  for (const auto& c : credenciales(self))
    for (const auto& f : formas(c)) reemplazar(texto, f);
  return texto;
}

namespace {

// UTF-8 of a Python text; a lone surrogate (JSON allows one) is written as
// its escape rather than failing.
std::string utf8(py::handle texto) {
  return texto.attr("encode")("utf-8", "backslashreplace").cast<std::string>();
}

}  // namespace

py::object sin_credenciales(py::handle self, py::handle valor) {
  if (py::isinstance<py::str>(valor)) {
    std::string t = utf8(valor);
    std::string limpio = sin_credenciales(self, t);
    return limpio == t ? py::reinterpret_borrow<py::object>(valor) : py::str(limpio);
  }
  std::string como_texto = utf8(py::str(valor));
  std::string como_json;
  try {
    como_json = py::module_::import("json").attr("dumps")(valor).cast<std::string>();
  } catch (py::error_already_set&) {
    // Not JSON: its text form is all there is to look at.
  }
  std::string texto_limpio = sin_credenciales(self, como_texto);
  std::string json_limpio = sin_credenciales(self, como_json);
  // With nothing to hide the caller gets the same object back, type included. Otherwise it gets a
  // text: a dict {"t": "abcd"} with credential "abcd" becomes the string {"t": "[oculto]"}.
  if (texto_limpio == como_texto && json_limpio == como_json) return py::reinterpret_borrow<py::object>(valor);
  // The JSON form, whose escapes the filter knows.
  return py::str(como_json.empty() ? texto_limpio : json_limpio);
}

void poner_lasterror(py::handle self, py::handle valor) { self.attr("lasterror") = sin_credenciales(self, valor); }

void poner_lasterror(py::handle self, const std::string& texto) {
  self.attr("lasterror") = py::str(sin_credenciales(self, texto));
}

}  // namespace crmgate
