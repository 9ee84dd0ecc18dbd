// velora feed run as a separate process against files of the corpus and the loopback
// server: the list, the JSON object, and clear errors with exit 1.

#include <gtest/gtest.h>

#include <string>

#include "support/http_server.h"
#include "support/process.h"

namespace {

using velora::testing::HttpReply;
using velora::testing::HttpServer;
using velora::testing::Outcome;
using velora::testing::Quote;

// The arguments go onto the command line as they are, so a caller quotes each path or URL itself.
// An empty string runs the bare command, which is how the usage case below is made.
Outcome Tool(const std::string& arguments) {
  return velora::testing::RunCommand(Quote(VELORA_TOOL_PATH) + " feed " + arguments);
}

std::string Corpus(const std::string& name) {
  return std::string(VELORA_FEED_CORPUS) + "/" + name;
}

// The file is opened in binary mode and its bytes are appended as read, so what the server hands
// out is the corpus file unchanged. A file that cannot be opened gives an empty string.
std::string ReadCorpus(const std::string& name) {
  std::string bytes;
  if (FILE* f = std::fopen(Corpus(name).c_str(), "rb")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
    std::fclose(f);
  }
  return bytes;
}

// The tool is given the old address, so it has to follow the redirect and unpack the gzip reply
// before it can parse anything. Titles keep their markup as the feed wrote it, while headlines are
// plain text: "Fish &amp; chips: the <b>best</b> stalls" becomes "Fish & chips: the best stalls".
TEST(FeedCommandTest, PrintsTheFeedAsJson) {
  HttpServer server;
  HttpReply reply;
  reply.body = ReadCorpus("feeds/rss20.xml");
  reply.gzip = true;
  server.Serve("/news.xml", reply);
  server.Redirect("/old", "/news.xml");
  const Outcome o = Tool(Quote(server.Url("/old")) + " --json");
  ASSERT_EQ(o.exit_code, 0) << o.output;
  EXPECT_EQ(o.output,
            "{\"title\": \"Harbour Gazette\", \"description\": \"Daily news from the harbour & "
            "the old town\", \"date\": \"Tue, 15 Dec 2026 08:00:00 GMT\", \"items\": [\n"
            "  {\"title\": \"Ferry timetable changes for the winter\", \"headline\": \"Ferry "
            "timetable changes for the winter\", \"link\": \"https://news.example.org/ferry\", "
            "\"description\": \"<p>The <b>ferry</b> runs every <i>two</i> hours.</p>\"},\n"
            "  {\"title\": \"Fish &amp; chips: the <b>best</b> stalls\", \"headline\": \"Fish & "
            "chips: the best stalls\", \"link\": \"https://news.example.org/fish?a=1&b=2\", "
            "\"description\": \"Stalls <a href=\\\"https://news.example.org/map\\\">on the "
            "map</a> \u2013 ranked\"},\n"
            "  {\"title\": \"Caf\u00e9 reopens \u2014 with a view\", \"headline\": \"Caf\u00e9 "
            "reopens \u2014 with a view\", \"link\": \"http://news.example.org/cafe\", "
            "\"description\": \"\u00dcber 30 Pl\u00e4tze am Kai\"}\n]}\n");
}

TEST(FeedCommandTest, ListsHeadlinesOfAFile) {
  const Outcome o = Tool(Quote(Corpus("feeds/rss20-250-items.xml")));
  ASSERT_EQ(o.exit_code, 0) << o.output;
  // Searching backwards from position 0 can match only at the very start, so this checks a prefix.
  EXPECT_EQ(o.output.rfind("title: Two Hundred Fifty\n", 0), 0u) << o.output;
  EXPECT_NE(o.output.find("\nitems: 250\n"), std::string::npos);
  // The leading line break ties the number to the start of a line; without it "50. " could also
  // match inside "250. ".
  EXPECT_NE(o.output.find("\n50. Bold headline 50 & more\n"), std::string::npos);
  EXPECT_NE(o.output.find("\n249. Headline number 249\n   https://big.example.com/249\n250. Bold "
                          "headline 250 & more\n"),
            std::string::npos);
  // An empty channel is a feed with no items, not an error.
  const Outcome empty = Tool(Quote(Corpus("feeds/empty-channel.xml")) + " --json");
  EXPECT_EQ(empty.exit_code, 0);
  EXPECT_EQ(empty.output,
            "{\"title\": \"Quiet Channel\", \"description\": \"\", \"date\": \"\", \"items\": "
            "[]}\n");
}

// The server has to stay alive through the whole loop, because three of the rows ask it for
// something.
TEST(FeedCommandTest, FeedsThatCannotBeReadFailWithAClearMessage) {
  HttpServer server;
  HttpReply page;
  page.content_type = "text/html";
  page.body = ReadCorpus("hostile/not-a-feed.html");
  server.Serve("/page.html", page);
  // The address redirects to itself, so following it leads to no page.
  server.Redirect("/loop", "/loop");
  struct Case {
    std::string arguments;
    std::string message;
  };
  // The expected text is just a fragment of the message. The last two rows fail on the command
  // line itself: one has no source, the other an option the command does not know.
  for (const Case& c : {
           Case{Quote(server.Url("/page.html")), "cannot be read as a feed"},
           Case{Quote(server.Url("/missing.xml")), "HTTP status 404"},
           Case{Quote(server.Url("/loop")), "redirects"},
           Case{Quote(Corpus("hostile/truncated.xml")), "cannot be read as a feed"},
           Case{Quote(Corpus("no-such-file.xml")), "cannot open"},
           Case{Quote(Corpus("feeds")), "is a folder"},
           Case{"file:///etc/hostname", "only http and https"},
           Case{"", "usage: velora feed"},
           Case{Quote(Corpus("feeds/rss20.xml")) + " --xml", "usage: velora feed"},
       }) {
    const Outcome o = Tool(c.arguments);
    // A failed expectation does not end the loop, so the arguments are printed to tell which row
    // went wrong.
    EXPECT_EQ(o.exit_code, 1) << c.arguments;
    EXPECT_NE(o.output.find(c.message), std::string::npos) << c.arguments << ": " << o.output;
  }
}

}  // namespace
