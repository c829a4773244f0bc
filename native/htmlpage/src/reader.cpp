#include <libxml/HTMLparser.h>
#include <libxml/HTMLtree.h>
#include <libxml/parser.h>

#include <climits>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>

#include "brenk/htmlpage.h"
#include "decode.h"

namespace brenk::html {
namespace {

using detail::charset_in_content_type;
using detail::charset_of_label;

std::string_view view(const xmlChar* s) {
  return s ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view();
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// Elements whose text is not page text.
bool hides_text(std::string_view name) { return name == "script" || name == "style" || name == "template"; }

// The charset a meta element declares, when this system can decode it.
std::optional<std::string> declared_by(const Attributes& meta) {
  if (auto charset = meta.get("charset")) return charset_of_label(*charset);
  auto http_equiv = meta.get("http-equiv");
  auto content = meta.get("content");
  if (!http_equiv || !content || !equal_ignoring_case(*http_equiv, "content-type")) return std::nullopt;
  auto label = charset_in_content_type(*content);
  return label ? charset_of_label(*label) : std::nullopt;
}

void init_parser() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

// Parser errors go to the context's own handler, which drops them: nothing
// reaches the process's streams or the process-wide handlers.
void drop_error(void*, xmlErrorPtr) {}
void drop_message(void*, const char*, ...) {}

htmlSAXHandler quiet_handler() {
  htmlSAXHandler sax;
  std::memset(&sax, 0, sizeof sax);
  sax.initialized = XML_SAX2_MAGIC;  // makes libxml2 use `serror`
  sax.serror = drop_error;
  sax.error = drop_message;
  sax.warning = drop_message;
  sax.fatalError = drop_message;
  return sax;
}

struct ContextFree {
  void operator()(htmlParserCtxtPtr ctxt) const { htmlFreeParserCtxt(ctxt); }
};
using Context = std::unique_ptr<htmlParserCtxt, ContextFree>;

// A push parser on UTF-8 that leaves the encoding to us (a meta element
// does not switch it) and has libxml2's limits on depth and text lifted.
Context push_parser(htmlSAXHandler* sax, void* state, xmlCharEncoding encoding) {
  Context ctxt(htmlCreatePushParserCtxt(sax, state, nullptr, 0, nullptr, encoding));
  if (!ctxt) throw std::bad_alloc();
  htmlCtxtUseOptions(ctxt.get(), HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR |
                                     HTML_PARSE_NOWARNING | HTML_PARSE_IGNORE_ENC);
  ctxt->options |= XML_PARSE_HUGE;
  return ctxt;
}

bool push(htmlParserCtxtPtr ctxt, std::string_view piece, bool last) {
  htmlParseChunk(ctxt, piece.data(), static_cast<int>(piece.size()), last ? 1 : 0);
  return ctxt->instate != XML_PARSER_EOF;
}

// One read: the handler, the parser and what the events need to know.
struct Read {
  explicit Read(Handler& h) : handler(h) {}

  Handler& handler;
  htmlParserCtxtPtr ctxt = nullptr;
  int hiding = 0;                   // open elements whose text is hidden
  bool settled = false;             // the encoding is chosen: meta elements no longer count
  std::optional<std::string> declared;
  std::exception_ptr failure;

  // Runs one event; a handler that stops or throws ends the parse.
  template <typename F>
  void event(F&& f) {
    if (failure || handler.stopped()) return;
    try {
      f();
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure || handler.stopped()) xmlStopParser(ctxt);
  }
};

Read& read_of(void* ctx) { return *static_cast<Read*>(ctx); }

void on_start(void* ctx, const xmlChar* name, const xmlChar** atts) {
  Read& r = read_of(ctx);
  r.event([&] {
    std::string_view n = view(name);
    Attributes attributes(atts);
    if (!r.settled && !r.declared && n == "meta") r.declared = declared_by(attributes);
    if (hides_text(n)) ++r.hiding;
    r.handler.start_element(n, attributes);
  });
}

void on_end(void* ctx, const xmlChar* name) {
  Read& r = read_of(ctx);
  r.event([&] {
    std::string_view n = view(name);
    if (hides_text(n) && r.hiding > 0) --r.hiding;
    r.handler.end_element(n);
  });
}

void on_text(void* ctx, const xmlChar* text, int length) {
  Read& r = read_of(ctx);
  if (r.hiding > 0) return;
  r.event([&] { r.handler.text(std::string_view(reinterpret_cast<const char*>(text), static_cast<size_t>(length))); });
}

void on_other(void* ctx) {
  Read& r = read_of(ctx);
  r.event([&] { r.handler.other_node(); });
}
void on_comment(void* ctx, const xmlChar*) { on_other(ctx); }
void on_instruction(void* ctx, const xmlChar*, const xmlChar*) { on_other(ctx); }

// The charset a meta element declares in the first 1024 bytes: a parse of
// its own, reading the bytes as ISO-8859-1 (every byte is a character, and
// the markup is ASCII).
std::optional<std::string> declared_in_prescan(std::string_view page) {
  struct Prescan : Handler {
    std::optional<std::string> found;
    void start_element(std::string_view name, const Attributes& attributes) override {
      if (name != "meta") return;
      found = declared_by(attributes);
      if (found) stop();
    }
    void end_element(std::string_view) override {}
    void text(std::string_view) override {}
  } prescan;
  Read r(prescan);
  htmlSAXHandler sax = quiet_handler();
  sax.startElement = on_start;
  r.settled = true;  // the prescan's own handler looks at meta elements
  Context ctxt = push_parser(&sax, &r, XML_CHAR_ENCODING_8859_1);
  r.ctxt = ctxt.get();
  push(ctxt.get(), page.substr(0, 1024), true);
  if (r.failure) std::rethrow_exception(r.failure);
  return prescan.found;
}

}  // namespace

std::optional<std::string_view> Attributes::get(std::string_view name) const {
  for (const unsigned char* const* p = pairs_; p && *p; p += 2)
    if (name_of(p) == name) return value_of(p);
  return std::nullopt;
}

std::string_view Attributes::name_of(const unsigned char* const* p) { return view(p[0]); }

std::string_view Attributes::value_of(const unsigned char* const* p) {
  if (p[1]) return view(p[1]);
  // What libxml2's own tree gives a valueless attribute.
  return htmlIsBooleanAttr(p[0]) ? view(p[0]) : std::string_view();
}

void read(std::string_view page, Handler& handler) {
  if (page.empty()) return;
  if (page.size() > static_cast<size_t>(INT_MAX)) throw std::length_error("page too large to read");
  init_parser();

  Read r(handler);
  htmlSAXHandler sax = quiet_handler();
  sax.startElement = on_start;
  sax.endElement = on_end;
  sax.characters = on_text;
  sax.cdataBlock = on_text;  // script and style content: hidden
  sax.comment = on_comment;
  sax.processingInstruction = on_instruction;
  // Blanks libxml2 calls ignorable are dropped, as its own tree drops them.
  Context ctxt = push_parser(&sax, &r, XML_CHAR_ENCODING_UTF8);
  r.ctxt = ctxt.get();
  auto feed = [&](std::string_view utf8) { return push(ctxt.get(), utf8, false); };

  std::string_view rest = page;
  std::string charset;
  if (auto bom = detail::byte_order_mark(rest)) {
    charset = bom->charset;
    rest.remove_prefix(bom->length);
  } else {
    // ASCII reads the same in every charset a page can declare: it goes to
    // the parser as it is, and a meta element met on the way names the
    // charset of what follows.
    size_t ascii = 0;
    while (ascii < rest.size() && static_cast<unsigned char>(rest[ascii]) < 0x80) ++ascii;
    bool going = true;
    for (size_t at = 0; going && at < ascii; at += detail::kPiece)
      going = feed(rest.substr(at, std::min(detail::kPiece, ascii - at)));
    rest.remove_prefix(ascii);
    r.settled = true;
    if (!going || rest.empty()) {
      charset = std::string(detail::kUtf8);
    } else if (r.declared) {
      charset = *r.declared;
    } else if (detail::valid_utf8_length(rest) == rest.size()) {
      charset = std::string(detail::kUtf8);
    } else {
      charset = declared_in_prescan(page).value_or(std::string(detail::kWindows1252));
    }
  }
  r.settled = true;
  detail::decode(rest, charset, feed);
  if (ctxt->instate != XML_PARSER_EOF) push(ctxt.get(), {}, true);
  if (r.failure) std::rethrow_exception(r.failure);
}

std::vector<Element> elements_named(std::string_view page, std::string_view name) {
  struct Collect : Handler {
    std::string_view name;
    std::vector<Element> found;
    bool in_own_text = false;  // text now belongs to the last element found

    void start_element(std::string_view n, const Attributes& attributes) override {
      in_own_text = n == name;
      if (!in_own_text) return;
      Element& e = found.emplace_back();
      attributes.each([&](std::string_view k, std::string_view v) { e.attributes.emplace_back(k, v); });
    }
    void end_element(std::string_view) override { in_own_text = false; }
    void other_node() override { in_own_text = false; }
    void text(std::string_view piece) override {
      if (!in_own_text) return;
      auto& own = found.back().own_text;
      if (!own) own.emplace();
      own->append(piece);
    }
  } collect;
  collect.name = name;
  read(page, collect);
  return std::move(collect.found);
}

bool has_class(std::string_view value, std::string_view name) {
  if (name.empty()) return false;
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
  size_t i = 0;
  while (i < value.size()) {
    while (i < value.size() && blank(value[i])) ++i;
    size_t e = i;
    while (e < value.size() && !blank(value[e])) ++e;
    if (e > i && value.substr(i, e - i) == name) return true;
    i = e;
  }
  return false;
}

}  // namespace brenk::html
