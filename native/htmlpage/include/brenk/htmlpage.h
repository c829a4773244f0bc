// HTML page reader: one streaming pass of libxml2's HTML parser over a web
// page's raw bytes, handing elements and text to a handler as they come.
//
// The reader keeps nothing of the page: the parser pulls the decoded page a
// few kilobytes at a time, and a handler keeps what it needs, so a page costs
// the memory of what is kept, not of a tree. The tree rules are those of
// libxml2's HTML parser: broken markup is recovered as a browser would, and implied or auto-closed elements are reported as if
// the markup held them, so the events always nest. Depth and text size have
// no limit of their own: the caller bounds the work by the bytes it hands in.
//
// Text. Every text and attribute value reported is valid UTF-8. The reader
// decodes the bytes itself, and in this order: a byte-order mark decides;
// else the charset a meta element declares when its tag ends within the
// first 1024 bytes (as browsers look for it); else UTF-8 when the page is
// valid UTF-8; else windows-1252, as browsers read an undeclared page.
// Labels of the ISO-8859-1 family read as windows-1252 and a declared
// UTF-16 as UTF-8, as in browsers; a charset this system cannot decode
// counts as undeclared.
// Bytes that are not valid in the page's encoding become U+FFFD and the rest
// of the page reads right; so does a NUL byte, which is no character of a
// page. Text inside script, style and template elements is not page text
// and is not reported.
//
// libxml2 writes nothing to the process's error streams on any page, and no
// process-wide libxml2 setting is changed. The parser never reaches the
// network.
//
// Failure: no page makes a read fail. An exception thrown by a handler ends
// the read and leaves read() as it was thrown; so does running out of memory.
// Thread rule: separate reads may run at the same time on separate threads.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brenk::html {

// The attributes of one start tag, in markup order: names in lower case,
// values with character references resolved; the first of two attributes of
// the same name is kept. A view into the parser, valid during the call.
class Attributes {
 public:
  explicit Attributes(const unsigned char* const* pairs) : pairs_(pairs) {}

  // The value of that attribute (a valueless attribute reads as "", a
  // valueless boolean one such as `checked` as its name); none when absent.
  std::optional<std::string_view> get(std::string_view name) const;
  // Calls f(name, value) for each attribute in order.
  template <typename F>
  void each(F&& f) const {
    for (const unsigned char* const* p = pairs_; p && *p; p += 2) f(name_of(p), value_of(p));
  }

 private:
  static std::string_view name_of(const unsigned char* const* p);
  static std::string_view value_of(const unsigned char* const* p);
  const unsigned char* const* pairs_;
};

// What a read reports, in document order. A text node may come in several
// pieces; it ends at the next call of any other kind.
class Handler {
 public:
  virtual ~Handler() = default;
  virtual void start_element(std::string_view name, const Attributes& attributes) = 0;
  virtual void end_element(std::string_view name) = 0;
  virtual void text(std::string_view piece) = 0;
  // A comment or a processing instruction.
  virtual void other_node() {}

  // Ends the read after the current call: nothing more is reported.
  void stop() { stopped_ = true; }
  bool stopped() const { return stopped_; }

 private:
  bool stopped_ = false;
};

// Reads the page, reporting to `handler` until the page ends or the handler
// stops the read. Empty bytes report nothing.
void read(std::string_view page, Handler& handler);

// An element found by name.
struct Element {
  std::vector<std::pair<std::string, std::string>> attributes;  // in markup order
  // The text before its first child that is not text; none when there is
  // no such text.
  std::optional<std::string> own_text;
};

// Every element of that name (lower case), in page order.
std::vector<Element> elements_named(std::string_view page, std::string_view name);

// True when a class attribute's value lists `name` among its blank-separated
// words.
bool has_class(std::string_view class_attribute, std::string_view name);

}  // namespace brenk::html
