// Page fetch of the company lookup and the answer it gives: a fresh HTTP
// client per call (no connection kept between calls), a GET without headers
// of our own, redirects followed, and the page parsed on first use.
#pragma once

#include <pybind11/pybind11.h>

#include <memory>
#include <optional>
#include <string>

#include "brenk/htmlpage.h"
#include "settings.h"

namespace firmscout {

// The parsed page behind an answer; elements found in it keep it alive.
using SharedPage = std::shared_ptr<const brenk::html::Page>;

// One element found in a page.
struct PageElement {
  SharedPage page;
  brenk::html::Node node;
};

// The parsed page of an answer.
struct Html {
  SharedPage page;
  // All elements matching a selector; only a bare element name ("a") is
  // understood, anything else raises ValueError.
  pybind11::list find(const std::string& selector) const;
};

// A page answer: status, final address, raw bytes and the parsed page.
class HtmlResponse {
 public:
  HtmlResponse(long status, std::string url, std::string content)
      : status_(status), url_(std::move(url)), content_(std::move(content)) {}

  long status_code() const { return status_; }
  const std::string& url() const { return url_; }
  pybind11::bytes content() const;
  const std::string& raw_content() const { return content_; }
  // Parses the page on first use; raises ValueError after close().
  Html html();
  // Drops the page and its bytes; elements already found stay usable.
  void close();
  bool closed() const { return closed_; }

 private:
  long status_;
  std::string url_;
  std::string content_;
  SharedPage page_;
  bool closed_ = false;
};

// GET of `url`: the answer when the server says 200, none for any other
// status. A request that cannot be completed or runs out of time raises
// ConnectionError.
std::optional<HtmlResponse> fetch_page(const std::string& url, const Settings& settings);

}  // namespace firmscout
