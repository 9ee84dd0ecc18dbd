// The feed reader over pugixml. pugixml never reads a document type declaration's
// entities or anything outside the buffer it is given, so XML bombs and external
// entities stay inert text.

#include "news/feed_reader.h"

#include <pugixml.hpp>

#include <optional>

#include "common/text.h"

namespace velora::news {
namespace {

constexpr std::string_view kRdfNs = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
constexpr std::string_view kRss10Ns = "http://purl.org/rss/1.0/";
constexpr std::string_view kRss090Ns = "http://my.netscape.com/rdf/simple/0.9/";
constexpr std::string_view kDublinCoreNs = "http://purl.org/dc/elements/1.1/";
constexpr std::string_view kAtom10Ns = "http://www.w3.org/2005/Atom";
constexpr std::string_view kAtom03Ns = "http://purl.org/atom/ns#";

std::string_view LocalName(const pugi::xml_node& node) {
  std::string_view name = node.name();
  const std::size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The namespace of an element from the xmlns attributes in scope, "" when none.
std::string_view NamespaceOf(const pugi::xml_node& node) {
  std::string_view name = node.name();
  const std::size_t colon = name.find(':');
  const std::string attribute =
      colon == std::string_view::npos ? "xmlns" : "xmlns:" + std::string(name.substr(0, colon));
  for (pugi::xml_node n = node; n && n.type() == pugi::node_element; n = n.parent()) {
    if (pugi::xml_attribute a = n.attribute(attribute.c_str())) return a.value();
  }
  return {};
}

bool Is(const pugi::xml_node& node, std::string_view local, std::string_view ns) {
  return node.type() == pugi::node_element && LocalName(node) == local && NamespaceOf(node) == ns;
}

bool IsRdfItemNs(std::string_view ns) {
  return ns == kRss10Ns || ns == kRss090Ns;
}

pugi::xml_node Child(const pugi::xml_node& parent, std::string_view local, std::string_view ns) {
  for (pugi::xml_node c : parent.children())
    if (Is(c, local, ns)) return c;
  return {};
}

// Markup of the children of an element as the document wrote it (text escaped again).
std::string InnerMarkup(const pugi::xml_node& node) {
  struct Writer : pugi::xml_writer {
    std::string out;
    void write(const void* data, std::size_t size) override {
      out.append(static_cast<const char*>(data), size);
    }
  } writer;
  for (pugi::xml_node c : node.children())
    c.print(writer, "", pugi::format_raw | pugi::format_no_declaration);
  return writer.out;
}

// The text of an element: its character data and CDATA joined, or its markup when it
// holds elements (HTML written unescaped inside a description).
std::string TextOf(const pugi::xml_node& node) {
  if (!node) return {};
  bool has_elements = false;
  std::string text;
  for (pugi::xml_node c : node.children()) {
    if (c.type() == pugi::node_element) has_elements = true;
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) text += c.value();
  }
  if (has_elements) text = InnerMarkup(node);
  return std::string(text::Trim(text));
}

// An Atom text construct: XHTML content is the markup inside its wrapping div.
std::string AtomTextOf(const pugi::xml_node& node) {
  if (!node) return {};
  std::string_view type = node.attribute("type").value();
  std::string_view mode = node.attribute("mode").value();
  if (type == "xhtml" || mode == "xml") {
    for (pugi::xml_node c : node.children())
      if (c.type() == pugi::node_element && LocalName(c) == "div")
        return std::string(text::Trim(InnerMarkup(c)));
    return std::string(text::Trim(InnerMarkup(node)));
  }
  return TextOf(node);
}

std::string AtomLink(const pugi::xml_node& entry, std::string_view ns) {
  std::string fallback;
  for (pugi::xml_node link : entry.children()) {
    if (!Is(link, "link", ns)) continue;
    const std::string_view rel = link.attribute("rel").value();
    const std::string href = std::string(text::Trim(link.attribute("href").value()));
    if (href.empty()) continue;
    if (rel.empty() || rel == "alternate") return href;
    if (fallback.empty()) fallback = href;
  }
  return fallback;
}

void ReadRss(const pugi::xml_node& root, Feed& feed) {
  feed.format = FeedFormat::kRss;
  const pugi::xml_node channel = Child(root, "channel", "");
  feed.Title = TextOf(Child(channel, "title", ""));
  feed.Description = TextOf(Child(channel, "description", ""));
  feed.Date = TextOf(Child(channel, "pubDate", ""));
  // Items belong in the channel; a few 0.9x documents put them beside it.
  for (const pugi::xml_node& parent : {channel, root}) {
    for (pugi::xml_node item : parent.children()) {
      if (!Is(item, "item", "")) continue;
      feed.Items.push_back(FeedItem{.Title = TextOf(Child(item, "title", "")),
                                    .Link = TextOf(Child(item, "link", "")),
                                    .Description = TextOf(Child(item, "description", ""))});
    }
  }
}

void ReadRdf(const pugi::xml_node& root, Feed& feed) {
  feed.format = FeedFormat::kRdf;
  // The channel texts come from the document's first element.
  pugi::xml_node channel;
  for (pugi::xml_node c : root.children())
    if (c.type() == pugi::node_element) {
      channel = c;
      break;
    }
  const std::string_view ns = channel ? NamespaceOf(channel) : kRss10Ns;
  feed.Title = TextOf(Child(channel, "title", ns));
  feed.Description = TextOf(Child(channel, "description", ns));
  feed.Date = TextOf(Child(channel, "date", kDublinCoreNs));
  for (pugi::xml_node item : root.children()) {
    if (item.type() != pugi::node_element || LocalName(item) != "item") continue;
    const std::string_view item_ns = NamespaceOf(item);
    if (!IsRdfItemNs(item_ns)) continue;
    feed.Items.push_back(FeedItem{.Title = TextOf(Child(item, "title", item_ns)),
                                  .Link = TextOf(Child(item, "link", item_ns)),
                                  .Description = TextOf(Child(item, "description", item_ns))});
  }
}

void ReadAtom(const pugi::xml_node& root, std::string_view ns, Feed& feed) {
  feed.format = FeedFormat::kAtom;
  for (pugi::xml_node entry : root.children()) {
    if (!Is(entry, "entry", ns)) continue;
    pugi::xml_node text = Child(entry, "summary", ns);
    if (!text) text = Child(entry, "content", ns);
    feed.Items.push_back(FeedItem{.Title = AtomTextOf(Child(entry, "title", ns)),
                                  .Link = AtomLink(entry, ns),
                                  .Description = AtomTextOf(text)});
  }
}

// The encoding named in an XML declaration at the very start, lower case; "" when none.
std::string DeclaredEncoding(std::string_view document) {
  if (document.substr(0, 5) != "<?xml") return {};
  const std::size_t end = document.find("?>");
  const std::string_view declaration = document.substr(0, end);
  const std::size_t at = declaration.find("encoding");
  if (at == std::string_view::npos) return {};
  std::size_t i = declaration.find_first_of("\"'", at);
  if (i == std::string_view::npos) return {};
  const char quote = declaration[i];
  const std::size_t close = declaration.find(quote, i + 1);
  if (close == std::string_view::npos) return {};
  return text::LowerAscii(declaration.substr(i + 1, close - i - 1));
}

bool HasByteOrderMark(std::string_view d) {
  auto starts = [&](std::string_view bom) { return d.substr(0, bom.size()) == bom; };
  using namespace std::string_view_literals;
  return starts("\xEF\xBB\xBF"sv) || starts("\xFF\xFE"sv) || starts("\xFE\xFF"sv) ||
         starts("\0\0\xFE\xFF"sv);
}

struct Prepared {
  std::string utf8;  // filled when the bytes were converted here
  pugi::xml_encoding encoding = pugi::encoding_auto;
  std::string error;
};

// Decides how pugixml reads the bytes: the byte-order mark or the wide-character
// pattern of the declaration for UTF-16 and UTF-32 (pugixml detects those), otherwise
// the declared 8-bit encoding, converted here. Windows-1252 stands in for ISO-8859-1,
// as web clients read it, and for UTF-8 text that is not valid UTF-8.
Prepared Prepare(std::string_view document) {
  Prepared p;
  if (HasByteOrderMark(document) || (document.size() >= 2 && document[0] == '\0') ||
      (document.size() >= 2 && document[1] == '\0'))
    return p;  // pugixml's own detection
  const std::string encoding = DeclaredEncoding(document);
  if (encoding.empty() || encoding == "utf-8" || encoding == "utf8" || encoding == "us-ascii" ||
      encoding == "ascii") {
    if (text::IsValidUtf8(document)) {
      p.encoding = pugi::encoding_utf8;
      return p;
    }
  } else if (encoding != "iso-8859-1" && encoding != "latin1" && encoding != "iso_8859-1" &&
             encoding != "windows-1252" && encoding != "cp1252" && encoding != "x-cp1252") {
    p.error = "unsupported encoding '" + encoding + "'";
    return p;
  }
  p.utf8 = text::Cp1252ToUtf8(document);
  p.encoding = pugi::encoding_utf8;
  return p;
}

// The deepest element nesting, counted without recursion.
int Depth(const pugi::xml_document& document) {
  struct Walker : pugi::xml_tree_walker {
    int deepest = 0;
    bool for_each(pugi::xml_node&) override {
      if (depth() > deepest) deepest = depth();
      return true;
    }
  } walker;
  const_cast<pugi::xml_document&>(document).traverse(walker);
  return walker.deepest + 1;
}

}  // namespace

FeedReadResult ReadFeed(std::string_view document) {
  FeedReadResult result;
  if (document.size() > kMaxFeedBytes) {
    result.error = "the document is larger than " + std::to_string(kMaxFeedBytes) + " bytes";
    return result;
  }
  Prepared prepared = Prepare(document);
  if (!prepared.error.empty()) {
    result.error = prepared.error;
    return result;
  }
  const std::string_view bytes = prepared.utf8.empty() ? document : prepared.utf8;
  pugi::xml_document xml;
  // The default options: no document type, XML's own entities and character references
  // decoded, CDATA kept as text.
  const pugi::xml_parse_result parsed =
      xml.load_buffer(bytes.data(), bytes.size(), pugi::parse_default, prepared.encoding);
  if (!parsed) {
    result.error = std::string("not well-formed XML: ") + parsed.description() + " at byte " +
                   std::to_string(parsed.offset);
    return result;
  }
  if (Depth(xml) > kMaxFeedDepth) {
    result.error = "elements nested deeper than " + std::to_string(kMaxFeedDepth);
    return result;
  }
  const pugi::xml_node root = xml.document_element();
  const std::string_view local = LocalName(root);
  const std::string_view ns = NamespaceOf(root);
  if (local == "rss" && ns.empty()) {
    ReadRss(root, result.feed);
  } else if (local == "RDF" && ns == kRdfNs) {
    ReadRdf(root, result.feed);
  } else if (local == "feed" && (ns == kAtom10Ns || ns == kAtom03Ns)) {
    ReadAtom(root, ns, result.feed);
  } else {
    result.error = "not a feed: the document is <" + std::string(root.name()) + ">";
    return result;
  }
  result.ok = true;
  return result;
}

}  // namespace velora::news
