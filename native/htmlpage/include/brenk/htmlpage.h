// HTML page model: a parsed web page and read-only views of its nodes.
//
// A Page owns the tree that libxml2's HTML parser builds from raw page bytes
// (the same parser and the same tree rules as lxml), with its recovery on:
// broken markup gives the tree a browser-like parser would build, not an
// error. The encoding is taken from a byte-order mark or the page's own
// declaration; without either the bytes are read as UTF-8, falling back to
// ISO-8859-1 when they are not valid UTF-8. The parser never reaches the
// network.
//
// A Node is a view into its Page's tree: it stays valid as long as the Page
// lives and must not outlive it. Texts are UTF-8.
//
// Failure: a page the parser cannot make anything of raises ParseError;
// empty input is an empty page (no nodes), not an error.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct _xmlNode;

namespace brenk::html {

class ParseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using Attributes = std::vector<std::pair<std::string, std::string>>;

class Node {
 public:
  enum class Type { Element, Text, Comment, Other };

  Type type() const;
  bool is_element() const { return type() == Type::Element; }
  bool is_text() const { return type() == Type::Text; }

  // Element name in lower case; "" for other nodes.
  std::string name() const;
  // Element attributes in markup order; empty for other nodes.
  Attributes attributes() const;
  std::optional<std::string> attribute(std::string_view name) const;
  // True when the class attribute lists `name` among its blank-separated
  // words (or is exactly `name`).
  bool has_class(std::string_view name) const;

  // Text node or comment: its content. Element: the text of all its
  // descendant text nodes joined in document order (comments left out).
  std::string text() const;
  // Element: the text before its first child that is not text (what lxml
  // calls the element's text); none when there is no such text.
  std::optional<std::string> own_text() const;

  // The node visited just before this one in a depth-first pre-order walk
  // of the whole page: the last descendant of the previous sibling, or the
  // parent when there is no previous sibling; none at the page's start.
  std::optional<Node> previous_in_document() const;

  // Descendant elements (not this node) in document order.
  std::vector<Node> descendants(std::string_view name = {}) const;
  std::vector<Node> descendants_with_class(std::string_view class_name) const;

  bool operator==(const Node& other) const { return node_ == other.node_; }

 private:
  friend class Page;
  explicit Node(_xmlNode* node) : node_(node) {}
  _xmlNode* node_;
};

class Page {
 public:
  explicit Page(std::string_view bytes);
  ~Page();
  Page(const Page&) = delete;
  Page& operator=(const Page&) = delete;
  Page(Page&&) noexcept;
  Page& operator=(Page&&) noexcept;

  // Elements of that name (lower case; every element when empty) in
  // document order.
  std::vector<Node> elements(std::string_view name = {}) const;
  // The first element of that name whose id attribute equals `id`.
  std::optional<Node> element_by_id(std::string_view name, std::string_view id) const;

 private:
  struct Doc;
  std::unique_ptr<Doc> doc_;
};

}  // namespace brenk::html
