/*
 * Turns HTML bytes into a libxml2 tree and answers questions about its nodes. A Page owns the
 * tree, and each Node is a thin handle on a pointer into it, so a Node must not be used once its
 * Page is gone. Searches share one document-order walk, next_in_walk, and differ only in the test
 * they put to an element. Text and attribute values come back as copies, which stay valid without
 * the tree.
 */
#include "brenk/htmlpage.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <climits>
#include <mutex>

namespace brenk::html {
namespace {

void init_parser() {
  static std::once_flag once;
  // Pages built on several threads at once wait here until the single initialisation has finished.
  std::call_once(once, [] { xmlInitParser(); });
}

std::string_view as_view(const xmlChar* s) {
  return s ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view();
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Next node of a depth-first pre-order walk below `top`, entering elements
// only (the children of other node kinds are not page content).
xmlNode* next_in_walk(xmlNode* n, xmlNode* top) {
  if (n->type == XML_ELEMENT_NODE && n->children) return n->children;
  // With no child to enter, climb until some ancestor has a next sibling. Reaching `top` ends the
  // walk before its own siblings are looked at, so the result stays inside the subtree.
  while (n && n != top) {
    if (n->next) return n->next;
    n = n->parent;
  }
  return nullptr;
}

template <typename Keep>
std::vector<Node> collect_below(xmlNode* top, Keep keep, auto make) {
  std::vector<Node> out;
  if (!top) return out;
  xmlNode* first = (top->type == XML_ELEMENT_NODE || top->type == XML_HTML_DOCUMENT_NODE ||
                    top->type == XML_DOCUMENT_NODE)
                       ? top->children
                       : nullptr;
  for (xmlNode* n = first; n; n = next_in_walk(n, top))
    if (n->type == XML_ELEMENT_NODE && keep(n)) out.push_back(make(n));
  return out;
}

// An empty name accepts every element. The comparison is exact, and libxml2's HTML parser stores
// tag names in lower case, so "DIV" finds nothing.
bool name_is(xmlNode* n, std::string_view name) { return name.empty() || as_view(n->name) == name; }

}  // namespace

Node::Type Node::type() const {
  switch (node_->type) {
    case XML_ELEMENT_NODE: return Type::Element;
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE: return Type::Text;
    case XML_COMMENT_NODE: return Type::Comment;
    default: return Type::Other;
  }
}

std::string Node::name() const { return is_element() ? std::string(as_view(node_->name)) : std::string(); }

Attributes Node::attributes() const {
  Attributes out;
  if (!is_element()) return out;
  for (xmlAttr* a = node_->properties; a; a = a->next) {
    // xmlNodeGetContent allocates the string it returns, so it is copied into `out` before xmlFree
    // releases it.
    xmlChar* value = xmlNodeGetContent(reinterpret_cast<xmlNode*>(a));
    out.emplace_back(std::string(as_view(a->name)), std::string(as_view(value)));
    xmlFree(value);
  }
  return out;
}

std::optional<std::string> Node::attribute(std::string_view name) const {
  if (!is_element()) return std::nullopt;
  for (xmlAttr* a = node_->properties; a; a = a->next) {
    if (as_view(a->name) != name) continue;
    xmlChar* value = xmlNodeGetContent(reinterpret_cast<xmlNode*>(a));
    std::string out(as_view(value));
    xmlFree(value);
    return out;
  }
  return std::nullopt;
}

bool Node::has_class(std::string_view name) const {
  auto cls = attribute("class");
  if (!cls || name.empty()) return false;
  if (*cls == name) return true;
  std::string_view rest = *cls;
  while (!rest.empty()) {
    // One round takes one class. For " nav  main" the first has b=1, e=4 and leaves "  main"; the
    // second has b=2, e=6 and yields "main". Trailing blanks give e == b, which is no class.
    size_t b = 0;
    while (b < rest.size() && is_blank(rest[b])) ++b;
    size_t e = b;
    while (e < rest.size() && !is_blank(rest[e])) ++e;
    if (e > b && rest.substr(b, e - b) == name) return true;
    rest.remove_prefix(e);
  }
  return false;
}

std::string Node::text() const {
  if (!is_element()) return std::string(as_view(node_->content));
  std::string out;
  // Joins the text at every depth in document order, skipping comments. libxml2 keeps script and
  // style content as CDATA nodes, so that is included.
  for (xmlNode* n = node_->children; n; n = next_in_walk(n, node_))
    if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) out += as_view(n->content);
  return out;
}

std::optional<std::string> Node::own_text() const {
  if (!is_element()) return std::nullopt;
  std::optional<std::string> out;
  // Stops at the first child that is not text: "a<b>c</b>d" gives "a". An element that starts with
  // another element, or is empty, gives nullopt rather than an empty string.
  for (xmlNode* n = node_->children;
       n && (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE); n = n->next) {
    if (!out) out.emplace();
    *out += as_view(n->content);
  }
  return out;
}

std::optional<Node> Node::previous_in_document() const {
  xmlNode* n = node_->prev;
  // The reverse of the pre-order walk: the node just before this one is the deepest last
  // descendant of its previous sibling, or the parent when there is no such sibling. After
  // "<p>a<b>x</b></p>" that is the text "x".
  if (n) {
    while (n->type == XML_ELEMENT_NODE && n->last) n = n->last;
    return Node(n);
  }
  xmlNode* parent = node_->parent;
  if (!parent || parent->type != XML_ELEMENT_NODE) return std::nullopt;
  return Node(parent);
}

std::vector<Node> Node::descendants(std::string_view name) const {
  if (!is_element()) return {};
  return collect_below(node_, [&](xmlNode* n) { return name_is(n, name); },
                       [](xmlNode* n) { return Node(n); });
}

std::vector<Node> Node::descendants_with_class(std::string_view class_name) const {
  if (!is_element()) return {};
  return collect_below(node_, [&](xmlNode* n) { return Node(n).has_class(class_name); },
                       [](xmlNode* n) { return Node(n); });
}

struct Page::Doc {
  htmlDocPtr doc = nullptr;
  // `doc` stays null for an empty page; xmlFreeDoc accepts that.
  ~Doc() { xmlFreeDoc(doc); }
};

Page::Page(std::string_view bytes) : doc_(std::make_unique<Doc>()) {
  if (bytes.empty()) return;
  // htmlReadMemory takes the length as an int, so a larger size would not survive the cast below.
  if (bytes.size() > static_cast<size_t>(INT_MAX)) throw ParseError("page too large to parse");
  init_parser();
  doc_->doc = htmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr,
                             HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                                 HTML_PARSE_NONET);
  if (!doc_->doc) throw ParseError("the page cannot be parsed as HTML");
}

// Defaulted here, where Doc is complete, because unique_ptr needs the full type to delete it.
Page::~Page() = default;
Page::Page(Page&&) noexcept = default;
Page& Page::operator=(Page&&) noexcept = default;

std::vector<Node> Page::elements(std::string_view name) const {
  // `doc_` is null in a page that has been moved from, `doc_->doc` in one built from no bytes.
  if (!doc_ || !doc_->doc) return {};
  // libxml2 lays out a document with the same leading fields as a node, so the walk can use it as
  // `top`.
  return collect_below(reinterpret_cast<xmlNode*>(doc_->doc), [&](xmlNode* n) { return name_is(n, name); },
                       [](xmlNode* n) { return Node(n); });
}

std::optional<Node> Page::element_by_id(std::string_view name, std::string_view id) const {
  if (!doc_ || !doc_->doc) return std::nullopt;
  xmlNode* top = reinterpret_cast<xmlNode*>(doc_->doc);
  // The first match in document order wins. An element without an id compares as nullopt, so it
  // does not match even an empty `id`.
  for (xmlNode* n = top->children; n; n = next_in_walk(n, top))
    if (n->type == XML_ELEMENT_NODE && name_is(n, name) && Node(n).attribute("id") == id) return Node(n);
  return std::nullopt;
}

}  // namespace brenk::html
