// The feed reader over the corpus of feeds: every format and encoding, odd channels, and
// hostile documents that must stay harmless.

#include "news/feed_reader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using velora::news::FeedFormat;
using velora::news::FeedItem;
using velora::news::ReadFeed;

// Binary mode hands the bytes over unchanged, which the UTF-16 files need on Windows, where text
// mode would alter line ends. A missing file fails the test here and still returns an empty
// string, which ReadFeed refuses.
std::string Corpus(const std::string& name) {
  std::ifstream in(std::string(VELORA_FEED_CORPUS) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// One corpus file with the texts expected from it, in UTF-8. items is the number of items, and
// first is compared when that is not zero.
struct CorpusCase {
  const char* file;
  FeedFormat format;
  const char* title;
  const char* description;
  const char* date;
  std::size_t items;
  FeedItem first;
};

// GoogleTest finds this through the argument's namespace and uses it to print the parameter;
// without it, the raw bytes of the struct would be shown.
void PrintTo(const CorpusCase& c, std::ostream* os) {
  *os << c.file;
}

class CorpusTest : public ::testing::TestWithParam<CorpusCase> {};

TEST_P(CorpusTest, ReadsTheTextsOfChannelAndItems) {
  const CorpusCase& c = GetParam();
  const auto result = ReadFeed(Corpus(c.file));
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(result.feed.format, c.format);
  EXPECT_EQ(result.feed.Title, c.title);
  EXPECT_EQ(result.feed.Description, c.description);
  // The date is compared as plain text: the table holds both a form with a weekday and GMT and a
  // form with a zone offset, neither brought to a common shape.
  EXPECT_EQ(result.feed.Date, c.date);
  // Asserted before Items[0] is read, so a reader that returns too few items fails here instead of
  // reaching past the end.
  ASSERT_EQ(result.feed.Items.size(), c.items);
  if (c.items == 0) return;
  EXPECT_EQ(result.feed.Items[0].Title, c.first.Title);
  EXPECT_EQ(result.feed.Items[0].Link, c.first.Link);
  EXPECT_EQ(result.feed.Items[0].Description, c.first.Description);
}

// Each row becomes a test of its own. RSS 0.90 shares kRdf with RDF 1.0, and both Atom versions
// expect empty channel texts. The two UTF-16 files differ in byte order but expect the same texts,
// including U+1F600, which takes a surrogate pair there. The Windows-1252 row uses the euro sign
// and curly quotes, which Latin-1 does not have, so reading it as Latin-1 would fail.
INSTANTIATE_TEST_SUITE_P(
    Feeds, CorpusTest,
    ::testing::Values(
        CorpusCase{"feeds/rss20.xml",
                   FeedFormat::kRss,
                   "Harbour Gazette",
                   "Daily news from the harbour & the old town",
                   "Tue, 15 Dec 2026 08:00:00 GMT",
                   3,
                   {.Title = "Ferry timetable changes for the winter",
                    .Link = "https://news.example.org/ferry",
                    .Description = "<p>The <b>ferry</b> runs every <i>two</i> hours.</p>"}},
        CorpusCase{"feeds/rdf10.xml",
                   FeedFormat::kRdf,
                   "Science Notes",
                   "Short notes on long questions",
                   "2026-12-14T10:00:00+00:00",
                   2,
                   {.Title = "Why the sky is dark at night",
                    .Link = "https://science.example.net/1",
                    .Description = "Olbers asked it first."}},
        CorpusCase{"feeds/rss090.xml",
                   FeedFormat::kRdf,
                   "Old Portal",
                   "The first channel format",
                   "",
                   1,
                   {.Title = "Welcome to the portal",
                    .Link = "http://portal.example.com/welcome",
                    .Description = ""}},
        CorpusCase{"feeds/atom10.xml",
                   FeedFormat::kAtom,
                   "",
                   "",
                   "",
                   2,
                   {.Title = "A <em>new</em> lathe",
                    .Link = "https://log.example.com/lathe",
                    .Description = "<p>It arrived &amp; it is heavy.</p>"}},
        CorpusCase{"feeds/atom03.xml",
                   FeedFormat::kAtom,
                   "",
                   "",
                   "",
                   1,
                   {.Title = "Atom draft entry",
                    .Link = "http://early.example.org/2005/07/31",
                    .Description = "A summary of the draft format."}},
        CorpusCase{"feeds/rss091-latin1.xml",
                   FeedFormat::kRss,
                   "Nouvelles du Caf\u00e9",
                   "Cr\u00e8me br\u00fbl\u00e9e \u00e0 la carte",
                   "",
                   1,
                   {.Title = "Gr\u00fc\u00dfe aus K\u00f6ln",
                    .Link = "http://example.de/k",
                    .Description = "\u00bd Preis"}},
        CorpusCase{"feeds/rss20-cp1252.xml",
                   FeedFormat::kRss,
                   "Price \u20ac list",
                   "\u201cQuoted\u201d \u2013 dashed",
                   "",
                   1,
                   {.Title = "Caf\u00e9 \u20ac5 \u2014 today",
                    .Link = "http://example.fr/p",
                    .Description = "\u2026more"}},
        CorpusCase{"feeds/rss20-utf16le.xml",
                   FeedFormat::kRss,
                   "\u65e5\u672c\u306e\u30cb\u30e5\u30fc\u30b9",
                   "Wide text",
                   "",
                   1,
                   {.Title = "\u6771\u4eac\u306e\u5929\u6c17 \U0001F600",
                    .Link = "https://example.jp/t",
                    .Description = "\u6674\u308c"}},
        CorpusCase{"feeds/rss20-utf16be.xml",
                   FeedFormat::kRss,
                   "\u65e5\u672c\u306e\u30cb\u30e5\u30fc\u30b9",
                   "Wide text",
                   "",
                   1,
                   {.Title = "\u6771\u4eac\u306e\u5929\u6c17 \U0001F600",
                    .Link = "https://example.jp/t",
                    .Description = "\u6674\u308c"}},
        CorpusCase{"feeds/empty-channel.xml", FeedFormat::kRss, "Quiet Channel", "", "", 0, {}},
        CorpusCase{
            "feeds/missing-titles.xml",
            FeedFormat::kRss,
            "",
            "Items without titles",
            "",
            3,
            {.Title = "", .Link = "https://example.com/a", .Description = "Only a description"}},
        CorpusCase{"feeds/rss20-250-items.xml",
                   FeedFormat::kRss,
                   "Two Hundred Fifty",
                   "A long feed",
                   "",
                   250,
                   {.Title = "Headline number 1",
                    .Link = "https://big.example.com/1",
                    .Description = "<p>Story 1 in a few words.</p>"}}));

TEST(FeedReaderTest, DecodesEntitiesAndKeepsMarkupOfTitles) {
  const auto result = ReadFeed(Corpus("feeds/rss20.xml"));
  ASSERT_TRUE(result.ok);
  const auto& items = result.feed.Items;
  // Entities are decoded once: an escaped entity stays an entity for the headline cleaner.
  EXPECT_EQ(items[1].Title, "Fish &amp; chips: the <b>best</b> stalls");
  // In a link the decoded ampersand is what makes the address usable, so none may be left in
  // escaped form.
  EXPECT_EQ(items[1].Link, "https://news.example.org/fish?a=1&b=2");
  EXPECT_EQ(items[1].Description,
            "Stalls <a href=\"https://news.example.org/map\">on the map</a> \u2013 ranked");
  EXPECT_EQ(items[2].Title, "Caf\u00e9 reopens \u2014 with a view");
  // Elements of other namespaces with the same local name do not replace the item's own.
  EXPECT_NE(items[0].Title, "Not the title");

  const auto atom = ReadFeed(Corpus("feeds/atom10.xml"));
  ASSERT_TRUE(atom.ok);
  EXPECT_EQ(atom.feed.Items[1].Title, "Plain text title");
  EXPECT_EQ(atom.feed.Items[1].Link, "https://log.example.com/plain");
  // The inline XHTML comes back as markup text, with its x: prefix but without a namespace
  // declaration.
  EXPECT_EQ(atom.feed.Items[1].Description, "<x:p>Inline <x:b>XHTML</x:b> body</x:p>");

  const auto big = ReadFeed(Corpus("feeds/rss20-250-items.xml"));
  ASSERT_TRUE(big.ok);
  // Items count from zero, so item 50 stands at 49; reading item 250 at 249 shows that the long
  // list keeps its order up to the last item.
  EXPECT_EQ(big.feed.Items[49].Title, "<b>Bold</b> headline 50 &amp; more");
  EXPECT_EQ(big.feed.Items[249].Link, "https://big.example.com/250");
}

TEST(FeedReaderTest, HostileDocumentsStayHarmless) {
  // Entities of a document type are never expanded, nor are files or addresses read.
  const auto laughs = ReadFeed(Corpus("hostile/billion-laughs.xml"));
  // The document is still a feed: a document type with entities is no reason to refuse it, just to
  // leave the references alone.
  ASSERT_TRUE(laughs.ok) << laughs.error;
  ASSERT_EQ(laughs.feed.Items.size(), 1u);
  // The size bound catches a title blown up by expansion, the search below it even a small piece
  // of expanded text.
  EXPECT_LT(laughs.feed.Items[0].Title.size(), 100u);
  EXPECT_EQ(laughs.feed.Items[0].Title.find("lollol"), std::string::npos);

  // An external entity naming a local file stays the reference as written.
  const auto external = ReadFeed(Corpus("hostile/external-entity.xml"));
  ASSERT_TRUE(external.ok) << external.error;
  ASSERT_EQ(external.feed.Items.size(), 1u);
  EXPECT_EQ(external.feed.Items[0].Title, "Secret: &secret;");
  EXPECT_EQ(external.feed.Items[0].Description, "&remote;");

  // Not feeds: a clear error, never an empty success.
  for (const char* name : {"hostile/not-a-feed.html", "hostile/truncated.xml"}) {
    const auto r = ReadFeed(Corpus(name));
    EXPECT_FALSE(r.ok) << name;
    EXPECT_FALSE(r.error.empty()) << name;
  }
  // Input without a root element is refused, and an rss element does not help when it is not the
  // root: the third text has one inside html.
  EXPECT_FALSE(ReadFeed("").ok);
  EXPECT_FALSE(ReadFeed("just text").ok);
  EXPECT_FALSE(ReadFeed("<html xmlns=\"http://www.w3.org/1999/xhtml\"><rss/></html>").ok);
  // An rss root in some namespace is not RSS.
  EXPECT_FALSE(ReadFeed("<rss xmlns=\"urn:other\"><channel/></rss>").ok);
  // Encodings the reader does not know are refused rather than misread.
  EXPECT_NE(ReadFeed("<?xml version=\"1.0\" encoding=\"koi8-r\"?><rss/>").error.find("koi8-r"),
            std::string::npos);
}

TEST(FeedReaderTest, BoundsDepthAndSize) {
  // The elements all close properly, so the refusal comes from the nesting and not from broken
  // XML.
  std::string deep = "<rss version=\"2.0\"><channel><item><title>";
  // 100000 levels are far more than a reader that calls itself for each level could be sure to
  // hold on its stack.
  for (int i = 0; i < 100000; ++i) deep += "<b>";
  for (int i = 0; i < 100000; ++i) deep += "</b>";
  deep += "</title></item></channel></rss>";
  const auto start = std::chrono::steady_clock::now();
  const auto r = ReadFeed(deep);
  EXPECT_FALSE(r.ok);
  // The word in the error tells the depth limit apart from other refusals, such as one for size.
  EXPECT_NE(r.error.find("deeper"), std::string::npos) << r.error;
  // The limit is generous for a slow machine yet still catches work that grows with the square of
  // the depth.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

  std::string huge = "<rss version=\"2.0\"><channel>";
  huge.resize(velora::news::kMaxFeedBytes + 1, ' ');
  EXPECT_FALSE(ReadFeed(huge).ok);

  // Invalid UTF-8 in a document that declares none is read as Windows-1252, so every
  // text handed on is valid UTF-8.
  const auto latin = ReadFeed("<rss><channel><title>Caf\xE9</title></channel></rss>");
  ASSERT_TRUE(latin.ok) << latin.error;
  // Byte E9 opens a three-byte sequence in UTF-8 and the next byte here is the less-than sign, so
  // the text is not valid UTF-8. In Windows-1252 it is e with an acute accent, handed on as the
  // two bytes C3 A9.
  EXPECT_EQ(latin.feed.Title, "Caf\u00e9");
}

}  // namespace
