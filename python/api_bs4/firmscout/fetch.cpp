/*
 * Requests one page at a time and gives Python the answer, its elements and their text. fetch_page
 * turns a 200 answer into an HtmlResponse, whose html() hands out an Html over the same shared
 * bytes, and find() then reads the elements from those. The Python lock is released for the
 * request and the parse, and held again whenever Python objects are built.
 */
#include "fetch.h"

#include <algorithm>
#include <sstream>

#include "brenk/http.h"
#include "brenk/py/console.h"

namespace py = pybind11;

namespace firmscout {

// Bytes that are no valid UTF-8 become U+FFFD, so the null check is left for failures such as lack
// of memory. reinterpret_steal takes over the new reference; borrowing it would leak a string on
// every call.
py::str page_text(std::string_view utf8) {
  PyObject* text = PyUnicode_DecodeUTF8(utf8.data(), static_cast<Py_ssize_t>(utf8.size()), "replace");
  if (!text) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(text);
}

std::optional<std::string> link_address(const std::string& page_url, std::string_view href) {
  // An address may stand between blanks in the markup, and browsers drop
  // line breaks and tabs inside it.
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!href.empty() && blank(href.front())) href.remove_prefix(1);
  while (!href.empty() && blank(href.back())) href.remove_suffix(1);
  // Blanks inside the address are kept, unlike tabs and line breaks: " /a\nb " gives "/ab", while
  // "/a b" goes on as it is.
  std::string link;
  for (char c : href)
    if (c != '\t' && c != '\n' && c != '\r') link += c;
  if (link.empty()) return std::nullopt;
  return brenk::http::resolve_url(page_url, link);
}

// Should a name come twice, the dict keeps its first position and the later value.
py::dict element_attributes(const PageElement& element) {
  py::dict attributes;
  for (const auto& [name, value] : element.attributes) attributes[page_text(name)] = page_text(value);
  return attributes;
}

py::object element_text(const PageElement& element) {
  if (!element.own_text) return py::none();
  return page_text(*element.own_text);
}

// "a", "H1" and "h1" pass the check, while "", "a.b" and "div a" raise ValueError before anything
// is parsed. Capitals are lowered by adding 32 ('A' 65 to 'a' 97), ASCII only, so the locale plays
// no part.
py::list Html::find(const std::string& selector) const {
  bool bare_name = !selector.empty() && std::all_of(selector.begin(), selector.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
  if (!bare_name) throw py::value_error("solo se admite como selector un nombre de elemento simple: " + selector);
  std::string name = selector;
  std::transform(name.begin(), name.end(), name.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
  std::vector<PageElement> found = brenk::py::unlocked([&] { return brenk::html::elements_named(*content, name); });
  // The list is built after unlocked() has returned, because appending creates Python objects and
  // needs the lock.
  py::list out;
  for (auto& element : found) out.append(std::move(element));
  return out;
}

py::bytes HtmlResponse::content() const { return py::bytes(*content_); }

Html HtmlResponse::html() const {
  if (closed_) throw py::value_error("la respuesta está cerrada");
  return Html{content_};
}

// Swaps in a new empty string instead of clearing the old one, so an Html taken earlier keeps its
// bytes and can still be searched. After this content() gives empty bytes, while html() raises.
void HtmlResponse::close() {
  closed_ = true;
  content_ = std::make_shared<const std::string>();
}

std::optional<HtmlResponse> fetch_page(const std::string& url, const DirectorySettings& settings) {
  brenk::http::Request request;
  request.url = url;
  request.follow_redirects = true;
  request.connect_timeout = settings.connect_timeout;
  request.total_timeout = settings.total_timeout;
  request.max_body = settings.max_page;
  brenk::http::Response answer;
  try {
    answer = brenk::py::unlocked([&] {
      brenk::http::Client session;  // one session per page, closed on return
      return session.send(request);
    });
  } catch (const brenk::http::RequestError& e) {
    // raise_error throws, so neither branch reaches the status test below with an unfilled answer.
    if (!e.too_large()) brenk::py::raise_error(PyExc_ConnectionError, e.what());
    std::ostringstream cap;
    cap << settings.max_page_mib;
    brenk::py::raise_error(PyExc_ConnectionError, "La página supera el tope de " + cap.str() +
                                                      " MiB (tope_pagina_mib en ajustes.ini): " + e.what());
  }
  if (answer.status != 200) return std::nullopt;
  return HtmlResponse(answer.status, answer.url, std::move(answer.body));
}

// The render test comes first, so such a call doesn't even read the settings.
py::object get_request(const std::string& url, bool render) {
  if (render) return py::none();
  auto answer = fetch_page(url, DirectorySettings::load());
  if (!answer) return py::none();
  return py::cast(std::move(*answer));
}

}  // namespace firmscout
