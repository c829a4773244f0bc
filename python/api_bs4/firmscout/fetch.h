// Page fetch of the company lookup and the answer it gives: a fresh HTTP
// client per call (no connection kept between calls), a GET without headers
// of our own, redirects followed, and the page read when it is asked for.
#pragma once

#include <pybind11/pybind11.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "brenk/htmlpage.h"
#include "directory_settings.h"

namespace firmscout {

// The raw bytes behind an answer; what was read from them keeps them alive.
using SharedBytes = std::shared_ptr<const std::string>;

// One element found in a page: its attributes and own text.
using PageElement = brenk::html::Element;

// An element's attribute map (str to str), in markup order.
pybind11::dict element_attributes(const PageElement& element);
// An element's own text: what comes before its first child element; None
// when nothing does.
pybind11::object element_text(const PageElement& element);

// The parsed page of an answer.
struct Html {
  SharedBytes content;
  // All elements matching a selector, read from the page without the
  // interpreter's lock; only a bare element name ("a") is understood,
  // anything else raises ValueError.
  pybind11::list find(const std::string& selector) const;
};

// A page answer: status, final address, raw bytes and the parsed page.
class HtmlResponse {
 public:
  HtmlResponse(long status, std::string url, std::string content)
      : status_(status), url_(std::move(url)),
        content_(std::make_shared<const std::string>(std::move(content))) {}

  long status_code() const { return status_; }
  const std::string& url() const { return url_; }
  pybind11::bytes content() const;
  const std::string& raw_content() const { return *content_; }
  // The page; raises ValueError after close().
  Html html() const;
  // Drops the page's bytes; elements already found stay usable.
  void close();
  bool closed() const { return closed_; }

 private:
  long status_;
  std::string url_;
  SharedBytes content_;
  bool closed_ = false;
};

// Text read from a page as Python text. The reader hands out UTF-8 only;
// should anything else come, it reads as U+FFFD rather than failing.
pybind11::str page_text(std::string_view utf8);

// The address a link of the page at `page_url` leads to, as a browser reads
// it: blanks around it dropped, and resolved against the page's address when
// it is relative. None when it leads nowhere (empty, or no address).
std::optional<std::string> link_address(const std::string& page_url, std::string_view href);

// GET of `url`: the answer when the server says 200, none for any other
// status. A request that cannot be completed or runs out of time raises
// ConnectionError.
std::optional<HtmlResponse> fetch_page(const std::string& url, const DirectorySettings& settings);

// The module's get_request: fetch_page under the lookup's settings, as an
// HTMLResponse or None. Script rendering is not offered: a call that asks
// for it answers None and sends nothing.
pybind11::object get_request(const std::string& url, bool render);

}  // namespace firmscout
