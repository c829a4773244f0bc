#include "brenk/htmlpage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

using brenk::html::Attributes;
using brenk::html::Element;
using brenk::html::elements_named;
using brenk::html::Handler;
using Pairs = std::vector<std::pair<std::string, std::string>>;

namespace {

// Every event as a line: "<name a=v>", "</name>", "text", "#" (other node);
// pieces of one text node are joined.
struct Log : Handler {
  std::vector<std::string> lines;
  bool in_text = false;
  void start_element(std::string_view name, const Attributes& attributes) override {
    std::string line = "<" + std::string(name);
    attributes.each([&](std::string_view k, std::string_view v) {
      line.append(" ").append(k).append("=").append(v);
    });
    add(line + ">");
  }
  void end_element(std::string_view name) override { add("</" + std::string(name) + ">"); }
  void other_node() override { add("#"); }
  void text(std::string_view piece) override {
    if (in_text) {
      lines.back() += piece;
    } else {
      lines.emplace_back(piece);
      in_text = true;
    }
  }
  void add(std::string line) {
    lines.push_back(std::move(line));
    in_text = false;
  }
};

std::vector<std::string> events(std::string_view page) {
  Log log;
  brenk::html::read(page, log);
  return log.lines;
}

// The text of the page's <p> elements, joined.
std::string p_text(std::string_view page) {
  struct P : Handler {
    int depth = 0;
    std::string text_;
    void start_element(std::string_view name, const Attributes&) override { depth += name == "p"; }
    void end_element(std::string_view name) override { depth -= name == "p"; }
    void text(std::string_view piece) override {
      if (depth > 0) text_ += piece;
    }
  } p;
  brenk::html::read(page, p);
  return p.text_;
}

using V = std::vector<std::string>;

}  // namespace

TEST(Read, EventsNestAsTheParserBuildsTheTree) {
  // Implied html and body, an auto-closed p, a comment between two text nodes.
  EXPECT_EQ(events("<p class=x>uno<b>dos</p>tres<!-- c -->cuatro<br>"),
            (V{"<html>", "<body>", "<p class=x>", "uno", "<b>", "dos", "</b>", "</p>", "tres", "#", "cuatro",
               "<br>", "</br>", "</body>", "</html>"}));
  EXPECT_TRUE(events("").empty());
}

TEST(Read, ScriptStyleAndTemplateTextIsNotPageText) {
  EXPECT_EQ(p_text("<p>a<script>var s = '<p>no</p>';</script>b<style>p{}</style>c"
                   "<template>d<i>e</i></template>f</p>"),
            "abcf");
}

TEST(Read, HandlerStopsAndFailures) {
  struct StopAtB : Log {
    void start_element(std::string_view name, const Attributes& a) override {
      Log::start_element(name, a);
      if (name == "b") stop();
    }
  } stop_at_b;
  brenk::html::read("<p>a<b>b</b>c</p>", stop_at_b);
  EXPECT_EQ(stop_at_b.lines, (V{"<html>", "<body>", "<p>", "a", "<b>"}));

  struct Throws : Log {
    void text(std::string_view) override { throw std::runtime_error("no text"); }
  } throws;
  EXPECT_THROW(brenk::html::read("<p>a</p><p>b</p>", throws), std::runtime_error);
}

TEST(ElementsNamed, AttributesInMarkupOrderAndOwnText) {
  auto a = elements_named(R"(<p><a title="Ver perfil" href="/x" title="dup">ACME &amp; <b>SL</b> tail</a>
                             <a href="/y"><img src="i.png">after</a><a name="e"></a><a>uno<!--c-->dos</a>
                             <a download nohref>x</a></p>)",
                          "a");
  ASSERT_EQ(a.size(), 5u);
  EXPECT_EQ(a[0].attributes, (Pairs{{"title", "Ver perfil"}, {"href", "/x"}}));
  EXPECT_EQ(a[0].own_text, "ACME & ");
  EXPECT_EQ(a[1].own_text, std::nullopt);  // starts with a child element
  EXPECT_EQ(a[2].own_text, std::nullopt);  // empty
  EXPECT_EQ(a[3].own_text, "uno");         // a comment ends it
  EXPECT_EQ(a[4].attributes, (Pairs{{"download", ""}, {"nohref", "nohref"}}));
}

TEST(HasClass, WholeWordsOnly) {
  EXPECT_TRUE(brenk::html::has_class("td-datos-externos", "td-datos-externos"));
  EXPECT_TRUE(brenk::html::has_class(" a\ttd-datos-externos\nb ", "td-datos-externos"));
  EXPECT_FALSE(brenk::html::has_class("td-datos-externos-x", "td-datos-externos"));
  EXPECT_FALSE(brenk::html::has_class("", ""));
}

TEST(Read, EncodingsAsBrowsersReadThem) {
  struct Case {
    std::string page;
    std::string text;
  };
  const std::string utf8_meta = "<meta charset=\"utf-8\">";
  for (const auto& c : std::vector<Case>{
           // Byte-order marks decide.
           {"\xEF\xBB\xBF<p>Raz\xC3\xB3n</p>", "Razón"},
           {std::string("\xFF\xFE<\0p\0>\0\xF3\0<\0/\0p\0>\0", 18), "ó"},
           // Declared charsets; ISO-8859-1 reads as windows-1252, UTF-16 as UTF-8.
           {"<meta charset=\"iso-8859-1\"><p>Espa\xF1" "a \x80</p>", "España €"},
           {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset='ISO-8859-15'\"><p>\xA4</p>", "€"},
           {"<meta charset=\"utf-16\"><p>\xC3\xB1</p>", "ñ"},
           {"<meta charset=\"shift_jis\"><p>\x82\xA0</p>", "あ"},
           // Undeclared: UTF-8 when valid, windows-1252 when not.
           {"<p>Raz\xC3\xB3n \xE2\x82\xAC</p>", "Razón €"},
           {"<p>Caf&\xE9 \x93x\x94 \x80 \x81</p>", "Caf&é “x” € \xC2\x81"},
           {"<meta charset=\"no-such-charset\"><p>\xE9</p>", "é"},
           // A declaration after the first byte above 0x7F still counts
           // within the first 1024 bytes when the page is not UTF-8.
           {"<title>\xA4</title><meta charset=\"iso-8859-15\"><p>\xA4</p>", "€"},
           // Bad bytes in a UTF-8 page: one U+FFFD for each maximal bad run.
           {utf8_meta + "<p>a\xFF" "b\xE2\x82" "c\xF0\x9F\x98" "d\xED\xA0\x80" "e\xC0\xAF" "f\xC3\xB3</p>",
            "a\uFFFD" "b\uFFFD" "c\uFFFD" "d\uFFFD\uFFFD\uFFFD" "e\uFFFD\uFFFD" "fó"},
           {utf8_meta + "<p>cut at the end \xE2\x82", "cut at the end \uFFFD"},
           {"<meta charset=\"shift_jis\"><p>\x82\xA0\x81\x20\xFF</p>", "あ\uFFFD \uFFFD"},
           // The bytes 0x80-0x9F of windows-1252, 0x9F (Ÿ) last among them.
           {"<p>\x80\x81\x82\x83\x84\x85\x86\x87\x88\x89\x8A\x8B\x8C\x8D\x8E\x8F"
            "\x90\x91\x92\x93\x94\x95\x96\x97\x98\x99\x9A\x9B\x9C\x9D\x9E\x9F</p>",
            "€\u0081‚ƒ„…†‡ˆ‰Š‹Œ\u008DŽ\u008F\u0090‘’“”•–—˜™š›œ\u009DžŸ"},
       }) {
    EXPECT_EQ(p_text(c.page), c.text) << c.page;
  }
}

TEST(Read, OnlyAMetaElementEndingInTheFirst1024BytesDeclares) {
  // The page is not UTF-8: as ISO-8859-15, 0xA4 is "€"; undeclared, as
  // windows-1252, it is "¤". `end` is where the meta element's tag ends.
  struct Case {
    std::string meta;
    size_t end;
    std::string text;
  };
  const std::string quoted = "<meta charset=\"iso-8859-15\">";
  const std::string bare = "<meta charset=iso-8859-15>";
  const std::string gt_inside = "<meta charset=\"iso-8859-15\" content=\"a>b c\">";
  for (const auto& c : std::vector<Case>{
           {quoted, 1000, "€"},
           {quoted, 1024, "€"},
           {bare, 1024, "€"},
           {quoted, 1025, "¤"},  // the value whole, the ">" past the limit
           {quoted, 1026, "¤"},  // the closing quote past it
           {bare, 1025, "¤"},
           {gt_inside, 1030, "¤"},  // a ">" in a value within the limit ends no tag
           {quoted, 1100, "¤"},
           {quoted, 5000, "¤"},
       }) {
    std::string page = "<!--" + std::string(c.end - c.meta.size() - 7, ' ') + "-->" + c.meta;
    ASSERT_EQ(page.size(), c.end);
    EXPECT_EQ(p_text(page + "<p>\xA4</p>"), c.text) << c.meta << " ending at byte " << c.end;
  }
}

TEST(Read, CharactersAcrossTheDecodersPieceBoundaryReadWhole) {
  // The decoder hands the parser the page in pieces of 64 KiB of UTF-8,
  // cut between characters; windows-1252 pages in a third as many bytes.
  // A character put at every offset around the cut reads as itself.
  struct Case {
    std::string meta;      // the page's declaration, if any
    std::string encoded;   // the character in the page's encoding
    std::string expected;  // ... and in UTF-8
    size_t cut;            // where a piece ends, in page bytes
  };
  constexpr size_t kPiece = 64 * 1024;
  for (const auto& c : std::vector<Case>{
           {"", "\xC3\xB1", "ñ", kPiece},
           {"", "\xE2\x82\xAC", "€", kPiece},
           {"", "\xF0\x9F\x98\x80", "😀", kPiece},
           {"<meta charset=\"windows-1252\">", "\xF1", "ñ", kPiece / 3},
           {"<meta charset=\"windows-1252\">", "\x80", "€", kPiece / 3},
           {"<meta charset=\"shift_jis\">", "\x82\xA0", "あ", kPiece},
       }) {
    for (size_t at = c.cut - 5; at <= c.cut + 3; ++at) {
      std::string page = c.meta + "<p>";
      std::string before(at - page.size(), 'a');
      page += before + c.encoded + "b</p>";
      std::string text = p_text(page);
      EXPECT_EQ(text, before + c.expected + "b")
          << c.expected << " at byte " << at << ", around " << text.substr(std::min(text.size(), before.size()), 12);
    }
  }
}

TEST(Read, NoLimitOfItsOwnOnDepthOrText) {
  std::string deep;
  for (int i = 0; i < 20000; ++i) deep += "<div>";
  deep += "<p>fondo</p>";
  EXPECT_EQ(p_text(deep), "fondo");

  std::string big(12'000'000, 'x');
  EXPECT_EQ(p_text("<p>" + big + "</p>").size(), big.size());
  EXPECT_EQ(p_text("<!--" + big + "--><p>tras el comentario</p>"), "tras el comentario");
  EXPECT_EQ(p_text("<p>" + std::string(60'000, 'n') + "&amp;x</p>"), std::string(60'000, 'n') + "&x");
  std::string long_name(60'000, 'n');
  EXPECT_EQ(p_text("<p>a<" + long_name + ">b</" + long_name + ">c</p>"), "abc");
  auto a = elements_named("<a title=\"" + big + "\">x</a>", "a");
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].attributes[0].second.size(), big.size());

  // NUL is no character of a page: it reads as U+FFFD, and what follows it
  // stays (libxml2 ends the page at a NUL byte).
  EXPECT_EQ(p_text(std::string("\0<p>tras NUL</p>", 16)), "\uFFFDtras NUL");
  const char nul_inside[] = "<p>a</p>\0<a title=\"x\0y\">b</a><a>c</a>";
  auto after_nul = elements_named(std::string(nul_inside, sizeof nul_inside - 1), "a");
  ASSERT_EQ(after_nul.size(), 2u);
  EXPECT_EQ(after_nul[0].attributes, (Pairs{{"title", "x\uFFFDy"}}));
}
