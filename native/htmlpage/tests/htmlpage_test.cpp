#include "brenk/htmlpage.h"

#include <gtest/gtest.h>

using brenk::html::Node;
using brenk::html::Page;

TEST(Page, AnchorsKeepAttributeOrderAndTheirOwnText) {
  Page page(R"(<p><a title="Ver perfil" href="/x">ACME <b>SL</b> tail</a>
               <a href="/y"><img src="i.png">after</a><a name="e"></a></p>)");
  auto a = page.elements("a");
  ASSERT_EQ(a.size(), 3u);
  EXPECT_EQ(a[0].attributes(), (brenk::html::Attributes{{"title", "Ver perfil"}, {"href", "/x"}}));
  EXPECT_EQ(a[0].own_text(), "ACME ");
  EXPECT_EQ(a[0].text(), "ACME SL tail");
  EXPECT_EQ(a[1].own_text(), std::nullopt);  // starts with a child element
  EXPECT_EQ(a[2].own_text(), std::nullopt);  // empty
  EXPECT_EQ(a[2].attribute("href"), std::nullopt);
}

TEST(Page, PreviousNodeInDocumentOrder) {
  // Compact: the value's predecessor is the last text inside the cell before.
  Page compact(R"(<table><tr><td><b>CIF</b></td><td class="v">B1</td></tr></table>)");
  auto prev = compact.elements("td")[1].previous_in_document();
  ASSERT_TRUE(prev && prev->is_text());
  EXPECT_EQ(prev->text(), "CIF");

  // Line breaks between the cells stay in the tree as a text node of blanks.
  Page spaced("<table>\n<tr>\n  <td>CIF</td>\n  <td class=\"v\">B1</td>\n</tr>\n</table>");
  prev = spaced.elements("td")[1].previous_in_document();
  ASSERT_TRUE(prev && prev->is_text());
  EXPECT_EQ(prev->text(), "\n  ");
  prev = prev->previous_in_document();
  ASSERT_TRUE(prev && prev->is_text());
  EXPECT_EQ(prev->text(), "CIF");

  // A first child's predecessor is its parent; an empty element is itself
  // the predecessor of what follows it.
  Page nested(R"(<div id="d"><span>x</span></div><p><br><i>y</i></p>)");
  prev = nested.elements("span")[0].previous_in_document();
  ASSERT_TRUE(prev && prev->is_element());
  EXPECT_EQ(prev->name(), "div");
  prev = nested.elements("i")[0].previous_in_document();
  ASSERT_TRUE(prev && prev->is_element());
  EXPECT_EQ(prev->name(), "br");
}

TEST(Page, ElementTextJoinsDescendantTextWithoutComments) {
  Page page(R"(<div class="v">Calle <b>Mayor</b><!-- nota -->, 5<br>Madrid</div>)");
  EXPECT_EQ(page.elements("div")[0].text(), "Calle Mayor, 5Madrid");
}

TEST(Page, ClassMatchesWholeWordsOnly) {
  Page page(R"(<div id="content-inner">
      <span class="td-datos-externos">1</span>
      <span class="a  td-datos-externos b">2</span>
      <span class="td-datos-externos-x">no</span>
      <div><em class="td-datos-externos">3</em></div></div>
      <span class="td-datos-externos">outside</span>)");
  auto top = page.element_by_id("div", "content-inner");
  ASSERT_TRUE(top);
  auto found = top->descendants_with_class("td-datos-externos");
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].text(), "1");
  EXPECT_EQ(found[1].text(), "2");
  EXPECT_EQ(found[2].text(), "3");
}

TEST(Page, ElementByIdIsTheFirstInDocumentOrder) {
  Page page(R"(<section><div><div id="c">inner</div></div></section><div id="c">second</div>
               <p id="only-p"></p>)");
  EXPECT_EQ(page.element_by_id("div", "c")->text(), "inner");
  EXPECT_FALSE(page.element_by_id("div", "only-p"));
  EXPECT_FALSE(page.element_by_id("div", "missing"));
}

TEST(Page, EncodingsAndDegeneratePages) {
  // Declared Latin-1 and undeclared UTF-8 both come out as UTF-8.
  Page latin1("<html><head><meta charset=\"iso-8859-1\"></head><body><p>Raz\xf3n Espa\xf1" "a</p></body></html>");
  EXPECT_EQ(latin1.elements("p")[0].text(), "Razón España");
  Page utf8("<p>Raz\xc3\xb3n</p>");
  EXPECT_EQ(utf8.elements("p")[0].text(), "Razón");

  EXPECT_TRUE(Page("").elements().empty());
  // Broken markup is recovered, as a browser would.
  Page broken("<div id=x><table><tr><td>a<td>b</table><a href=q>open");
  EXPECT_EQ(broken.elements("td").size(), 2u);
  EXPECT_EQ(broken.elements("a")[0].own_text(), "open");
}
