#include <gtest/gtest.h>

#include <sys/mman.h>

#include <string>
#include <string_view>
#include <vector>

#include "xml/xml.h"

using namespace tsr::xml;

namespace {

constexpr std::string_view kSvgNs = "http://www.w3.org/2000/svg";

Options with_dtd() {
    Options o;
    o.allow_dtd = true;
    return o;
}

std::string error_of(std::string_view text, const Options& o = {}) {
    auto doc = Document::parse(text, o);
    if (doc) return "(parsed)";
    return doc.error().message;
}

std::string_view slice(const Document& d, Range r) { return d.source().substr(r.start, r.size()); }

// Element children only, by local name, for compact shape checks.
std::vector<std::string> element_names(Node n) {
    std::vector<std::string> out;
    for (Node c : n.children())
        if (c.is_element()) out.emplace_back(c.local_name());
    return out;
}

}  // namespace

TEST(XmlErrors, EveryMessageWithItsPosition) {
    struct Case {
        std::string_view text;
        bool dtd;
        std::string_view message;
    };
    const std::string_view xml_ns = "http://www.w3.org/XML/1998/namespace";
    const std::string wrong_xml_prefix = std::string("<a xmlns:x=\"") + std::string(xml_ns) + "\"/>";
    const std::string default_xml_uri = std::string("<a xmlns=\"") + std::string(xml_ns) + "\"/>";
    const std::vector<Case> cases = {
        {"", false, "the document does not have a root node"},
        {" \n <!-- only a comment --> <?pi x?>\n", false, "the document does not have a root node"},
        {"<a>", false, "the root node was opened but never closed"},
        {"<a><b></b>text", false, "the root node was opened but never closed"},
        {"<!DOCTYPE svg><svg/>", false, "XML with DTD detected"},
        {"<?xml version=\"1.0\"?>\n<!-- c -->\n<!DOCTYPE svg [<!ENTITY a \"b\">]><svg/>", false, "XML with DTD detected"},
        {"<a", false, "unexpected end of stream"},
        {"<a b=\"1", false, "unexpected end of stream"},
        {"<a b", false, "unexpected end of stream"},
        {"<a></a", false, "unexpected end of stream"},
        {"<a><!-- x", false, "unexpected end of stream"},
        {"<a><!-", false, "unexpected end of stream"},
        {"<a><![CDATA[x", false, "unexpected end of stream"},
        {"<a>&am", false, "unexpected end of stream"},
        {"<a>&#x4", false, "unexpected end of stream"},
        {"<a><?pi data", false, "unexpected end of stream"},
        {"<?xml", false, "unexpected end of stream"},
        {"<?xml version='1.0'", false, "unexpected end of stream"},
        {"<!DOCTYPE a [<!ENTITY e \"v", true, "unexpected end of stream"},
        {" <?xml version=\"1.0\"?><a/>", false, "unexpected XML declaration at 1:2"},
        {"<a/>\n<?xml version='1.0'?>", false, "unexpected XML declaration at 2:1"},
        {"<a><?XML x?></a>", false, "unexpected XML declaration at 1:4"},
        {"<a xmlns:xml=\"http://example.com/\"/>", false, "'xml' namespace prefix mapped to wrong URI at 1:4"},
        {wrong_xml_prefix, false, "the 'xml' namespace URI is used for not 'xml' prefix at 1:4"},
        {default_xml_uri, false, "the 'xml' namespace URI is used for not 'xml' prefix at 1:4"},
        {"<a/></a>", false, "unexpected close tag at 1:5"},
        {"</a>", false, "unexpected close tag at 1:1"},
        {"<a>AT&T</a>", false, "malformed entity reference at 1:6"},
        {"<a>&#xZZ;</a>", false, "malformed entity reference at 1:4"},
        {"<a>&#0;</a>", false, "malformed entity reference at 1:4"},
        {"<a>&#xD800;</a>", false, "malformed entity reference at 1:4"},
        {"<a>& b</a>", false, "malformed entity reference at 1:4"},
        {"<a b=\"x&#;\"/>", false, "malformed entity reference at 1:8"},
        {"<!DOCTYPE r [<!ENTITY a \"&b;\"><!ENTITY b \"&a;\">]>\n<r>&a;</r>", true,
         "a possible entity reference loop is detected at 2:4"},
        {"<!DOCTYPE r [<!ENTITY a \"x&a;\">]><r v=\"&a;\"/>", true,
         "a possible entity reference loop is detected at 1:40"},
        {"<a b=\"<\"/>", false, "unescaped '<' found at 1:7"},
        {"<!DOCTYPE r [<!ENTITY lt2 \"&#60;\">]><r a=\"&lt2;\"/>", true, "unescaped '<' found at 1:43"},
        {"<1a/>", false, "invalid name token at 1:2"},
        {"< a/>", false, "invalid name token at 1:2"},
        {"<a:/>", false, "invalid name token at 1:2"},
        {"<:a/>", false, "invalid name token at 1:2"},
        {"<a:b:c/>", false, "invalid name token at 1:2"},
        {"<a 1=\"\"/>", false, "invalid name token at 1:4"},
        {"<?xml version=\"1.0\" encoding=\"8bit\"?><a/>", false, "invalid name token at 1:31"},
        {"<!DOCTYPE a FOO><a/>", true, "invalid ExternalID at 1:13"},
        {"<!DOCTYPE a SYSTEM><a/>", true, "invalid ExternalID at 1:13"},
        {"<!DOCTYPE a [<!ENTITY e x>]><a/>", true, "invalid ExternalID at 1:25"},
        {"hello<a/>", false, "unknown token at 1:1"},
        {"<a/>x", false, "unknown token at 1:5"},
        {"<a/>\n<b/>", false, "unknown token at 2:1"},
        {"<a/>&amp;", false, "unknown token at 1:5"},
        {"<!FOO><a/>", false, "unknown token at 1:1"},
        {"<![CDATA[x]]><a/>", false, "unknown token at 1:1"},
        {"<a><!DOCTYPE a></a>", true, "unknown token at 1:4"},
        {"<!DOCTYPE a><!DOCTYPE a><a/>", true, "unknown token at 1:13"},
        {"<!DOCTYPE a [<!BOGUS>]><a/>", true, "unknown token at 1:14"},
        {"<p:a/>", false, "an unknown namespace prefix 'p' at 1:2"},
        {"<a p:b=\"1\"/>", false, "an unknown namespace prefix 'p' at 1:4"},
        {"<a xmlns:p=\"u\"><b/></a><!-- -->", false, "(parsed)"},
        {"<a xmlns:p=\"u\"></a>", false, "(parsed)"},
        {"<a xmlns:p=\"u\"/>", false, "(parsed)"},
        {"<r><a xmlns:p=\"u\"/><p:b/></r>", false, "an unknown namespace prefix 'p' at 1:21"},
        {"<a>&nbsp;</a>", false, "unknown entity reference 'nbsp' at 1:4"},
        {"<a b=\"&nbsp;\"/>", false, "unknown entity reference 'nbsp' at 1:7"},
        {"<a b=\"1\" b=\"2\"/>", false, "attribute 'b' at 1:10 is already defined"},
        {"<a xmlns:p=\"u\" xmlns:q=\"u\" p:x=\"1\" q:x=\"2\"/>", false, "attribute 'q:x' at 1:36 is already defined"},
        {"<a xmlns=\"u\" xmlns=\"v\"/>", false, "attribute 'xmlns' at 1:14 is already defined"},
        {"<a xmlns:p=\"u\" xmlns:p=\"v\"/>", false, "namespace 'p' at 1:16 is already defined"},
        {"<a><!-- a -- b --></a>", false, "comment at 1:4 contains '--'"},
        {"<a><!-- a ---></a>", false, "comment at 1:4 contains '--'"},
        {"<a>x]]>y</a>", false, "']]>' at 1:5 is not allowed inside a character data"},
        {"<a>\x01</a>", false, "a non-XML character U+0001 found at 1:4"},
        {"<a>\xEF\xBF\xBE</a>", false, "a non-XML character U+FFFE found at 1:4"},
        {"<a>\xC3\xA9\xFF</a>", false, "a non-XML character 0xFF found at 1:5"},
        {"<a b=\"\x1F\"/>", false, "a non-XML character U+001F found at 1:7"},
        {"<a><!--\x02--></a>", false, "a non-XML character U+0002 found at 1:8"},
        {"<a xmlns:p=\"http://www.w3.org/2000/xmlns/\"/>", false,
         "the 'xmlns' URI is used at 1:4, but it must not be declared"},
        {"<a xmlns=\"http://www.w3.org/2000/xmlns/\"/>", false,
         "the 'xmlns' URI is used at 1:4, but it must not be declared"},
        {"<a xmlns:xmlns=\"http://example.com/\"/>", false, "the 'xmlns' prefix is used at 1:4, but it must not be"},
        {"<xmlns:a/>", false, "the 'xmlns' prefix is used at 1:2, but it must not be"},
        {"<?xml encoding=\"UTF-8\"?><a/>", false, "expected 'version' at 1:7"},
        {"<?xml version=\"1.0\" standalone=\"yes\" x?><a/>", false, "expected '?>' at 1:38"},
        {"<a b>", false, "expected '=' not '>' at 1:5"},
        {"<a/b>", false, "expected '>' not 'b' at 1:4"},
        {"<a></a b>", false, "expected '>' not 'b' at 1:8"},
        {"<?xml version=\"2.0\"?><a/>", false, "expected '1.x' not '2.0' at 1:16"},
        {"<a b=c/>", false, "expected quote mark not 'c' at 1:6"},
        {"<a b=\"1\"c=\"2\"/>", false, "expected space not 'c' at 1:9"},
        {"<a\x01/>", false, "expected space not 'U+0001' at 1:3"},
        {"<?xml version=\"1.0\" standalone=\"maybe\"?><a/>", false, "expected 'yes' or 'no' not 'maybe' at 1:33"},
        {"<a></b>", false, "expected 'a' tag, not 'b' at 1:4"},
        {"<svg:a xmlns:svg=\"u\"></a>", false, "expected 'svg:a' tag, not 'a' at 1:22"},
        {"<a>\n  \xC3\xA9t\xC3\xA9 </b>", false, "expected 'a' tag, not 'b' at 2:7"},
        {"<!DOCTYPE a [<!ENTITY e SYSTEM \"file:///etc/hostname\">]>\n<a>&e;</a>", true,
         "entity resolver failed at 2:4: external entities are never resolved"},
        {"<!DOCTYPE a [<!ENTITY e PUBLIC \"-//x\" \"e.xml\">]><a b=\"&e;\"/>", true,
         "entity resolver failed at 1:55: external entities are never resolved"},
    };
    for (const Case& c : cases) {
        Options o;
        o.allow_dtd = c.dtd;
        EXPECT_EQ(error_of(c.text, o), c.message) << c.text;
    }
}

TEST(XmlErrors, RepeatedAttributeAmongMany) {
    // Past a handful of attributes the check sorts; the first repeat in document order is named.
    std::string text = "<a";
    for (int i = 0; i < 30; ++i) text += " a" + std::to_string(i) + "=\"\"";
    text += " a25=\"\" a7=\"\"/>";
    EXPECT_EQ(error_of(text), "attribute 'a25' at 1:" + std::to_string(text.find(" a25=\"\" a7") + 2) + " is already defined");
}

TEST(XmlErrors, TextsOf2GiBOrMoreAreRefusedUnread) {
    const std::size_t size = kMaxTextSize + 1;
    void* pages = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(pages, MAP_FAILED);
    EXPECT_EQ(error_of(std::string_view(static_cast<const char*>(pages), size)), "XML text exceeds 2 GiB");
    munmap(pages, size);
}

TEST(XmlErrors, InsideEntityTextTheReferenceIsThePosition) {
    const std::string_view text =
        "<!DOCTYPE r [\n<!ENTITY bad \"<b>\">\n<!ENTITY outer \"x&bad;\">\n]>\n<r>\n  &outer;</r>";
    EXPECT_EQ(error_of(text, with_dtd()), "unexpected end of stream");
    EXPECT_EQ(error_of("<!DOCTYPE r [<!ENTITY c \"</r>\">]><r>&c;</r>", with_dtd()), "unexpected close tag at 1:37");
    EXPECT_EQ(error_of("<!DOCTYPE r [<!ENTITY c \"a]]>\">]>\n<r> &c;</r>", with_dtd()),
              "']]>' at 2:5 is not allowed inside a character data");
    // A character reference in an entity value is checked at the declaration.
    EXPECT_EQ(error_of("<!DOCTYPE r [<!ENTITY c \"&#1;\">]><r/>", with_dtd()), "malformed entity reference at 1:26");
}

TEST(XmlTree, SvgDocumentShapeNamesAndRanges) {
    const std::string text =
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
        "<!-- top -->\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\"\n"
        "     xmlns:inkscape=\"http://www.inkscape.org/namespaces/inkscape\" width='10' inkscape:label=\"A &amp; B\">\n"
        "  <g id=\"layer\"><rect x=\"1\" y='2'/><use xlink:href=\"#r\"/></g>\n"
        "  <text xml:space=\"preserve\">a &lt; b<![CDATA[ <c> ]]>&#x20AC;<tspan>t</tspan></text>\n"
        "  <?app do it?>\n"
        "</svg>\n"
        "<!-- tail -->";
    auto parsed = Document::parse(text);
    ASSERT_TRUE(parsed) << parsed.error().message;
    const Document& doc = *parsed;

    const Node root = doc.root();
    EXPECT_EQ(root.kind(), NodeKind::Root);
    EXPECT_EQ(root.range(), (Range{0, text.size()}));
    std::vector<NodeKind> top;
    for (Node c : root.children()) top.push_back(c.kind());
    EXPECT_EQ(top, (std::vector<NodeKind>{NodeKind::Comment, NodeKind::Element, NodeKind::Comment}));
    EXPECT_EQ(root.first_child().text(), " top ");
    EXPECT_EQ(root.last_child().text(), " tail ");

    const Node svg = doc.root_element();
    EXPECT_TRUE(svg.has_name(kSvgNs, "svg"));
    EXPECT_EQ(svg.prefix(), "");
    EXPECT_TRUE(slice(doc, svg.range()).starts_with("<svg xmlns="));
    EXPECT_TRUE(slice(doc, svg.range()).ends_with("</svg>"));
    EXPECT_EQ(element_names(svg), (std::vector<std::string>{"g", "text"}));

    // Namespace declarations are not attributes; prefixed attributes are resolved.
    std::vector<std::string> attr_names;
    for (Attribute a : svg.attributes()) attr_names.emplace_back(a.qualified_name());
    EXPECT_EQ(attr_names, (std::vector<std::string>{"width", "inkscape:label"}));
    EXPECT_EQ(svg.attribute("width"), "10");
    EXPECT_EQ(svg.attribute("label"), std::nullopt);
    EXPECT_EQ(svg.attribute("http://www.inkscape.org/namespaces/inkscape", "label"), "A & B");
    Attribute label = *std::next(svg.attributes().begin());
    EXPECT_EQ(label.prefix(), "inkscape");
    EXPECT_EQ(label.local_name(), "label");
    EXPECT_EQ(slice(doc, label.range()), "inkscape:label=\"A &amp; B\"");
    EXPECT_EQ(slice(doc, label.value_range()), "A &amp; B");
    EXPECT_EQ(slice(doc, svg.attributes().begin().operator*().value_range()), "10");
    EXPECT_EQ(svg.lookup_namespace_uri("xlink"), "http://www.w3.org/1999/xlink");

    const Node g = svg.first_element_child();
    EXPECT_EQ(g.attribute("id"), "layer");
    EXPECT_EQ(slice(doc, g.range()), "<g id=\"layer\"><rect x=\"1\" y='2'/><use xlink:href=\"#r\"/></g>");
    const Node rect = g.first_child();
    EXPECT_TRUE(rect.has_name(kSvgNs, "rect"));
    EXPECT_EQ(slice(doc, rect.range()), "<rect x=\"1\" y='2'/>");
    EXPECT_EQ(rect.parent(), g);
    EXPECT_EQ(rect.prev_sibling(), Node());
    const Node use = rect.next_sibling();
    EXPECT_EQ(use.prev_sibling(), rect);
    EXPECT_EQ(use.attribute("http://www.w3.org/1999/xlink", "href"), "#r");
    EXPECT_EQ(use.lookup_namespace_uri("xlink"), "http://www.w3.org/1999/xlink");
    EXPECT_EQ(use.lookup_namespace_uri("nope"), std::nullopt);
    EXPECT_EQ(g.subtree_end(), use.id() + 1);

    // Text, a CDATA section and references merge into one text node.
    const Node t = g.next_sibling().next_sibling();  // after the white space text node
    ASSERT_TRUE(t.has_name(kSvgNs, "text"));
    EXPECT_EQ(t.attribute(kXmlNamespace, "space"), "preserve");
    const Node run = t.first_child();
    EXPECT_TRUE(run.is_text());
    EXPECT_EQ(run.text(), "a < b <c> \xE2\x82\xAC");
    EXPECT_EQ(slice(doc, run.range()), "a &lt; b<![CDATA[ <c> ]]>&#x20AC;");
    EXPECT_EQ(t.text(), run.text());
    EXPECT_EQ(run.next_sibling().local_name(), "tspan");
    EXPECT_EQ(run.next_sibling().text(), "t");

    // White space between elements is kept inside the root.
    EXPECT_EQ(svg.first_child().text(), "\n  ");
    Node pi;
    for (Node c : svg.children())
        if (c.kind() == NodeKind::ProcessingInstruction) pi = c;
    ASSERT_TRUE(pi);
    EXPECT_EQ(pi.local_name(), "app");
    EXPECT_EQ(pi.text(), "do it");
    EXPECT_EQ(slice(doc, pi.range()), "<?app do it?>");

    // Node ids follow document order; descendants are a contiguous id range.
    std::size_t elements = 0;
    for (Node n : doc.descendants(svg)) elements += n.is_element();
    EXPECT_EQ(elements, 6u);
    NodeId expect = 0;
    for (Node n : doc.nodes()) EXPECT_EQ(n.id(), expect++);
    EXPECT_EQ(expect, doc.node_count());
    EXPECT_THROW(doc.node(static_cast<NodeId>(doc.node_count())), std::out_of_range);
}

TEST(XmlTree, NamespaceScopes) {
    auto doc = Document::parse(
        "<a xmlns=\"urn:d\" xmlns:p=\"urn:p\"><b xmlns=\"\" p:x=\"1\" y=\"2\"><p:c xmlns:p=\"urn:q\"/></b><p:d/></a>");
    ASSERT_TRUE(doc) << doc.error().message;
    const Node a = doc->root_element();
    EXPECT_EQ(a.namespace_uri(), "urn:d");
    const Node b = a.first_child();
    EXPECT_EQ(b.namespace_uri(), "");  // default namespace undeclared
    EXPECT_EQ(b.attribute("urn:p", "x"), "1");
    EXPECT_EQ(b.attribute("y"), "2");
    EXPECT_EQ(b.attribute("urn:d", "y"), std::nullopt);  // unprefixed attributes have no namespace
    EXPECT_EQ(b.lookup_namespace_uri(""), std::nullopt);
    const Node c = b.first_child();
    EXPECT_EQ(c.namespace_uri(), "urn:q");
    EXPECT_EQ(c.qualified_name(), "p:c");
    EXPECT_EQ(b.next_sibling().namespace_uri(), "urn:p");  // inner binding went out of scope
    EXPECT_EQ(a.lookup_namespace_uri("xml"), kXmlNamespace);
}

TEST(XmlTree, WhiteSpaceAndLineEnds) {
    auto doc = Document::parse(
        "\r\n<a b=\"x\ty\r\nz&#10;w\rv\">\r\n one\rtwo&#13;\r\n<![CDATA[c\r\nd]]><!--x\r\ny--></a>\r\n");
    ASSERT_TRUE(doc) << doc.error().message;
    const Node a = doc->root_element();
    EXPECT_EQ(doc->root().first_child(), a);  // no text nodes outside the root element
    EXPECT_EQ(doc->root().last_child(), a);
    EXPECT_EQ(a.attribute("b"), "x y z\nw v");
    EXPECT_EQ(a.first_child().text(), "\n one\ntwo\r\nc\nd");  // a referenced CR stays
    EXPECT_EQ(a.last_child().text(), "x\ny");
}

TEST(XmlEntities, InternalEntitiesExpandInTextAttributesAndMarkup) {
    const std::string text =
        "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" \"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\" [\n"
        "  <!ENTITY ns_svg \"http://www.w3.org/2000/svg\">\n"
        "  <!ENTITY name \"T&amp;S\">\n"
        "  <!ENTITY name \"ignored: the first declaration binds\">\n"
        "  <!ENTITY full \"&name; x\">\n"
        "  <!ENTITY shape \"<rect id='r1' w='&name;'/>tail\">\n"
        "  <!ENTITY lt2 \"&#38;#60;\">\n"
        "  <!ENTITY % pe \"parameter\">\n"
        "  %pe;\n"
        "  <!ELEMENT svg ANY>\n"
        "  <!ATTLIST svg width CDATA \"1>0\">\n"
        "  <!NOTATION n SYSTEM \"x\">\n"
        "  <!-- comment --><?pi in dtd?>\n"
        "  <!ENTITY logo SYSTEM \"logo.png\" NDATA n>\n"
        "]>\n"
        "<svg xmlns=\"&ns_svg;\" title=\"&full;\">a&full;b&shape;c&lt2;</svg>";
    auto parsed = Document::parse(text, with_dtd());
    ASSERT_TRUE(parsed) << parsed.error().message;
    const Document& doc = *parsed;
    const Node svg = doc.root_element();
    EXPECT_EQ(svg.namespace_uri(), kSvgNs);
    EXPECT_EQ(svg.attribute("title"), "T&S x");
    EXPECT_EQ(svg.attribute("width"), std::nullopt);  // declared defaults are not applied

    std::vector<std::string> texts;
    for (Node c : svg.children()) texts.emplace_back(c.is_text() ? std::string(c.text()) : "<" + std::string(c.local_name()) + ">");
    EXPECT_EQ(texts, (std::vector<std::string>{"aT&S xb", "<rect>", "tailc<"}));

    // Nodes made from replacement text carry the range of the reference.
    const Node rect = svg.first_child().next_sibling();
    EXPECT_EQ(slice(doc, rect.range()), "&shape;");
    EXPECT_EQ(rect.namespace_uri(), kSvgNs);
    EXPECT_EQ(rect.attribute("w"), "T&S");
    EXPECT_EQ(slice(doc, (*rect.attributes().begin()).value_range()), "&shape;");
    EXPECT_EQ(slice(doc, svg.first_child().range()), "a&full;b");
    EXPECT_EQ(slice(doc, svg.last_child().range()), "&shape;c&lt2;");
}

TEST(XmlEntities, ReplacementTextMayHoldAnyContent) {
    const std::string text =
        "<!DOCTYPE r [<!ENTITY none \"\"><!ENTITY mix \"<!--c--><?p v?><![CDATA[<x>]]>&#38;#13;\">]>"
        "<r>a&none;b<e>&mix;</e></r>";
    auto doc = Document::parse(text, with_dtd());
    ASSERT_TRUE(doc) << doc.error().message;
    const Node r = doc->root_element();
    EXPECT_EQ(r.first_child().text(), "ab");  // an empty entity does not split the text
    std::vector<NodeKind> kinds;
    for (Node c : r.last_child().children()) kinds.push_back(c.kind());
    EXPECT_EQ(kinds, (std::vector<NodeKind>{NodeKind::Comment, NodeKind::ProcessingInstruction, NodeKind::Text}));
    EXPECT_EQ(r.last_child().last_child().text(), "<x>\r");
    EXPECT_EQ(slice(*doc, r.last_child().first_child().range()), "&mix;");
}

TEST(XmlEntities, ExpansionIsBounded) {
    // Exponential growth: ten levels of ten references.
    std::string laughs = "<!DOCTYPE l [\n<!ENTITY l0 \"lol\">\n";
    for (int i = 1; i <= 9; ++i) {
        laughs += "<!ENTITY l" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k) laughs += "&l" + std::to_string(i - 1) + ";";
        laughs += "\">\n";
    }
    laughs += "]>\n<l>&l9;</l>";
    const std::string at = "a possible entity reference loop is detected at ";
    EXPECT_EQ(error_of(laughs, with_dtd()), at + "13:4");
    std::string in_attr = laughs.substr(0, laughs.rfind('\n')) + "\n<l a=\"&l9;\"/>";
    EXPECT_EQ(error_of(in_attr, with_dtd()), at + "13:7");

    // Quadratic growth: one large entity referenced many times.
    std::string big = "<!DOCTYPE q [<!ENTITY b \"" + std::string(100000, 'x') + "\">]><q>";
    for (int i = 0; i < 2000; ++i) big += "&b;";
    big += "</q>";
    EXPECT_EQ(error_of(big, with_dtd()).substr(0, at.size()), at);

    // Nesting deeper than the bound is refused even when small.
    std::string deep = "<!DOCTYPE d [<!ENTITY e0 \"x\">";
    for (int i = 1; i <= 20; ++i)
        deep += "<!ENTITY e" + std::to_string(i) + " \"&e" + std::to_string(i - 1) + ";\">";
    const std::string deep_ok = deep + "]><d>&e10;</d>";
    deep += "]><d>&e20;</d>";
    EXPECT_EQ(error_of(deep, with_dtd()).substr(0, at.size()), at);
    auto ok = Document::parse(deep_ok, with_dtd());
    ASSERT_TRUE(ok) << ok.error().message;
    EXPECT_EQ(ok->root_element().text(), "x");

    // Modest legitimate use stays well inside the bound.
    std::string many = "<!DOCTYPE m [<!ENTITY e \"0123456789\">]><m>";
    for (int i = 0; i < 10000; ++i) many += "&e;";
    many += "</m>";
    auto m = Document::parse(many, with_dtd());
    ASSERT_TRUE(m) << m.error().message;
    EXPECT_EQ(m->root_element().text().size(), 100000u);
}

TEST(XmlLimits, NodesLimitCountsEveryNodeAtAndOneOver) {
    // Root, a, text, b, comment, c: six nodes.
    const std::string_view text = "<a>t<b/><!--c--><c/></a>";
    Options o;
    o.nodes_limit = 6;
    auto at = Document::parse(text, o);
    ASSERT_TRUE(at) << at.error().message;
    EXPECT_EQ(at->node_count(), 6u);
    o.nodes_limit = 5;
    EXPECT_EQ(error_of(text, o), "nodes limit reached");
    o.nodes_limit = 0;
    EXPECT_EQ(error_of(text, o), "nodes limit reached");
}

TEST(XmlLimits, UniqueNamespacesUpTo65536) {
    // The xml namespace is always one of them.
    auto make = [](int declared) {
        std::string s = "<r>";
        for (int i = 0; i < declared; ++i) s += "<e xmlns=\"urn:" + std::to_string(i) + "\"/>";
        for (int i = 0; i < 10; ++i) s += "<e xmlns=\"urn:0\"/>";  // repeats are not new
        return s + "</r>";
    };
    auto ok = Document::parse(make(65535));
    ASSERT_TRUE(ok) << ok.error().message;
    EXPECT_EQ(ok->root_element().last_child().namespace_uri(), "urn:0");
    EXPECT_EQ(error_of(make(65536)), "more than 2^16 unique namespaces were parsed");
}

TEST(XmlLimits, DeepNestingNeedsNoStack) {
    constexpr int depth = 100000;
    std::string text;
    text.reserve(depth * 8);
    for (int i = 0; i < depth; ++i) text += "<g>";
    text += "x";
    for (int i = 0; i < depth; ++i) text += "</g>";
    auto doc = Document::parse(text);
    ASSERT_TRUE(doc) << doc.error().message;
    Node n = doc->root_element();
    int levels = 0;
    while (n.first_element_child()) {
        n = n.first_element_child();
        ++levels;
    }
    EXPECT_EQ(levels, depth - 1);
    EXPECT_EQ(n.text(), "x");
    EXPECT_EQ(doc->root_element().subtree_end(), doc->node_count());

    text.resize(text.size() - 4);
    EXPECT_EQ(error_of(text), "the root node was opened but never closed");
}

TEST(XmlDocument, DeclarationAndProlog) {
    for (std::string_view ok : {
             "<?xml version=\"1.0\"?><a/>",
             "<?xml version='1.1' encoding='utf-8' ?>\n<a/>",
             "<?xml version=\"1.0\" standalone=\"yes\"?><a/>",
             "<?xml-stylesheet href=\"s.css\"?><a/>",
             "<a/>\n<!-- after -->\n<?after?>\n",
         }) {
        auto doc = Document::parse(ok);
        EXPECT_TRUE(doc) << ok << ": " << doc.error().message;
    }
    auto pi_first = Document::parse("<?xml-stylesheet href=\"s.css\"?><a/>");
    ASSERT_TRUE(pi_first);
    EXPECT_EQ(pi_first->root().first_child().local_name(), "xml-stylesheet");
    EXPECT_EQ(pi_first->root().first_child().text(), "href=\"s.css\"");

    // A document type declaration is no node of the tree.
    auto dtd = Document::parse("<!DOCTYPE a SYSTEM \"a.dtd\"><a/>", with_dtd());
    ASSERT_TRUE(dtd) << dtd.error().message;
    EXPECT_EQ(dtd->root().first_child(), dtd->root_element());
    EXPECT_EQ(dtd->node_count(), 2u);
}

TEST(XmlDocument, EmptyAndSelfClosingElementsAndEmptyValues) {
    auto doc = Document::parse("<a b=\"\"><c></c><d/>  </a>");
    ASSERT_TRUE(doc) << doc.error().message;
    const Node a = doc->root_element();
    EXPECT_EQ(a.attribute("b"), "");
    EXPECT_EQ(slice(*doc, (*a.attributes().begin()).value_range()), "");
    const Node c = a.first_child();
    EXPECT_EQ(c.first_child(), Node());
    EXPECT_EQ(slice(*doc, c.range()), "<c></c>");
    EXPECT_EQ(element_names(a), (std::vector<std::string>{"c", "d"}));
    EXPECT_TRUE(a.last_child().is_text());
    EXPECT_EQ(a.last_child().text(), "  ");
}
