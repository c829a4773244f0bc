#include <libxml/HTMLparser.h>
#include <libxml/HTMLtree.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>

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

// Our options: recovery as a browser does, no network, libxml2's limits on
// depth and text lifted, and the encoding left to us (a meta element does
// not switch it).
void set_options(htmlParserCtxtPtr ctxt) {
  htmlCtxtUseOptions(ctxt, HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                               HTML_PARSE_IGNORE_ENC);
  ctxt->options |= XML_PARSE_HUGE;
}

// One read: the handler, the parser and what the events need to know. The
// callbacks find it in the parser's _private.
struct Read {
  explicit Read(Handler& h) : handler(h) {}

  Handler& handler;
  htmlParserCtxtPtr ctxt = nullptr;
  int hiding = 0;  // open elements whose text is hidden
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

Read& read_of(void* ctx) { return *static_cast<Read*>(static_cast<htmlParserCtxtPtr>(ctx)->_private); }

void on_start(void* ctx, const xmlChar* name, const xmlChar** atts) {
  Read& r = read_of(ctx);
  r.event([&] {
    std::string_view n = view(name);
    if (hides_text(n)) ++r.hiding;
    r.handler.start_element(n, Attributes(atts));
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

// The charset a meta element declares in the first 1024 bytes, read by a
// parse of their own: as ISO-8859-1, where every byte is a character and
// the markup reads as ASCII. Only a page that holds the word can declare.
// The parser is never told that the bytes end, so a tag that the first
// 1024 bytes do not close is never reported: a meta element counts only
// when it ends within them, as browsers read it.
std::optional<std::string> declared_charset(std::string_view page) {
  std::string_view head = page.substr(0, 1024);
  std::string lower(head);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  if (lower.find("charset") == std::string::npos) return std::nullopt;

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
  Context ctxt(htmlCreatePushParserCtxt(&sax, nullptr, nullptr, 0, nullptr, XML_CHAR_ENCODING_8859_1));
  if (!ctxt) throw std::bad_alloc();
  set_options(ctxt.get());
  ctxt->_private = &r;
  r.ctxt = ctxt.get();
  htmlParseChunk(ctxt.get(), head.data(), static_cast<int>(head.size()), 0);
  if (r.failure) std::rethrow_exception(r.failure);
  return prescan.found;
}

// What the parser reads: the decoder's pieces, handed out in whole
// characters as the parser asks for them.
struct Source {
  detail::Decoder decoder;
  std::string_view piece;
  std::exception_ptr failure;

  static int read(void* ctx, char* buffer, int room) {
    auto& s = *static_cast<Source*>(ctx);
    try {
      if (s.piece.empty()) s.piece = s.decoder.next();
    } catch (...) {
      s.failure = std::current_exception();  // out of memory: the parse ends, and read() says why
      return -1;
    }
    if (s.piece.empty()) return 0;  // the end of the page
    size_t n = std::min(s.piece.size(), static_cast<size_t>(room));
    while (n < s.piece.size() && n > 0 && (static_cast<unsigned char>(s.piece[n]) & 0xC0) == 0x80) --n;
    std::memcpy(buffer, s.piece.data(), n);
    s.piece.remove_prefix(n);
    return static_cast<int>(n);
  }
};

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
  if (page.size() > static_cast<size_t>(INT_MAX)) throw std::length_error("la página es demasiado grande para leerla");
  init_parser();

  std::string charset;
  if (auto bom = detail::byte_order_mark(page)) {
    charset = bom->charset;
    page.remove_prefix(bom->length);
  } else if (auto declared = declared_charset(page)) {
    charset = *declared;
  } else {
    charset = std::string(detail::is_utf8(page) ? detail::kUtf8 : detail::kWindows1252);
  }
  Source source{detail::Decoder(page, charset), {}, {}};

  Read r(handler);
  htmlSAXHandler sax = quiet_handler();
  sax.startElement = on_start;
  sax.endElement = on_end;
  sax.characters = on_text;
  sax.cdataBlock = on_text;  // script and style content: hidden
  sax.comment = on_comment;
  sax.processingInstruction = on_instruction;
  // Blanks libxml2 calls ignorable are dropped, as its own tree drops them.

  // The parser pulls the page through `source` as it goes, so it holds a
  // few kilobytes of it at a time, whatever the page's size.
  Context ctxt(htmlNewParserCtxt());
  if (!ctxt) throw std::bad_alloc();
  std::memcpy(ctxt->sax, &sax, sizeof sax);
  ctxt->_private = &r;
  r.ctxt = ctxt.get();
  xmlParserInputBufferPtr input =
      xmlParserInputBufferCreateIO(Source::read, nullptr, &source, XML_CHAR_ENCODING_NONE);
  if (!input) throw std::bad_alloc();
  xmlParserInputPtr stream = xmlNewIOInputStream(ctxt.get(), input, XML_CHAR_ENCODING_NONE);
  if (!stream) {
    xmlFreeParserInputBuffer(input);
    throw std::bad_alloc();
  }
  inputPush(ctxt.get(), stream);
  set_options(ctxt.get());
  ctxt->charset = XML_CHAR_ENCODING_UTF8;  // what the source gives; libxml2 would guess otherwise
  htmlParseDocument(ctxt.get());
  if (r.failure) std::rethrow_exception(r.failure);
  if (source.failure) std::rethrow_exception(source.failure);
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
