#pragma once
// Read-only XML tree over text held in memory by the caller (the text must outlive the
// document). Nodes are stored in document order; every node, attribute and attribute value
// knows its byte range in the parsed text. Namespaces are resolved; character references,
// the predefined entities and internal entities of an internal DTD subset are decoded, with
// bounded expansion. External entities are never resolved: referring to one fails.
//
// Positions in error texts are "row:column", both 1-based: rows split at "\n", the column
// counts characters (an invalid UTF-8 byte counts as one). Inside an entity's replacement
// text, the position is that of the outermost reference in the document.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tsr::xml {

// The largest text the reader takes (2 GiB - 1); longer texts fail with "XML text exceeds 2 GiB".
inline constexpr std::size_t kMaxTextSize = 0x7FFFFFFF;

struct Options {
    // Every node counts, the root included; more nodes than this fail the parse.
    std::size_t nodes_limit = 4294967295;
    bool allow_dtd = false;
};

struct Error {
    std::string message;
};

enum class NodeKind : std::uint8_t { Root, Element, Text, Comment, ProcessingInstruction };

// Half-open byte range in the parsed text. Nodes that come from an entity's replacement
// text carry the range of the entity reference that produced them.
struct Range {
    std::size_t start = 0;
    std::size_t end = 0;
    std::size_t size() const { return end - start; }
    friend bool operator==(const Range&, const Range&) = default;
};

inline constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";
inline constexpr std::string_view kXmlnsNamespace = "http://www.w3.org/2000/xmlns/";

using NodeId = std::uint32_t;
inline constexpr NodeId kNoNode = 0xFFFFFFFF;

class Document;
class Node;
struct Children;

namespace detail {
inline constexpr std::uint32_t kNoNamespace = 0xFFFFFFFF;
inline constexpr std::uint32_t kOwnedBit = 0x80000000;
// A string in the source text, or (kOwnedBit set in offset) in the document's own buffer.
struct Str {
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
};
// Records use 32-bit offsets: texts are limited to kMaxTextSize bytes.
struct NodeRec {
    std::uint32_t start = 0, end = 0;
    Str name;  // element: qualified name; processing instruction: target
    Str text;  // text and comment: the text; processing instruction: the value
    NodeId parent = kNoNode, prev = kNoNode, next = kNoNode, last_child = kNoNode;
    NodeId subtree_end = 0;  // one past the last descendant
    std::uint32_t ns = kNoNamespace;
    std::uint32_t attr_begin = 0, attr_end = 0;
    std::uint32_t prefix_size = 0;
    NodeKind kind = NodeKind::Root;
};
struct AttrRec {
    std::uint32_t start = 0, end = 0;
    std::uint32_t value_start = 0, value_end = 0;
    Str name;  // qualified name
    Str value;
    std::uint32_t ns = kNoNamespace;
    std::uint32_t prefix_size = 0;
};
// A namespace declaration, in document order of the elements that make them.
struct DeclRec {
    NodeId owner = kNoNode;
    Str prefix;  // empty for the default namespace
    std::uint32_t ns = kNoNamespace;  // none when the declaration undeclares
};
}  // namespace detail

class Attribute {
public:
    std::string_view namespace_uri() const;  // empty without a namespace
    std::string_view local_name() const;
    std::string_view prefix() const;
    std::string_view qualified_name() const;
    std::string_view value() const;  // decoded and normalised
    Range range() const;             // name through the closing quote
    Range value_range() const;       // the raw value between the quotes

private:
    friend class Node;
    friend class AttributeIterator;
    Attribute(const Document* d, std::uint32_t i) : doc_(d), index_(i) {}
    const detail::AttrRec& rec() const;
    const Document* doc_;
    std::uint32_t index_;
};

class AttributeIterator {
public:
    using value_type = Attribute;
    using difference_type = std::ptrdiff_t;
    AttributeIterator() = default;
    AttributeIterator(const Document* d, std::uint32_t i) : doc_(d), index_(i) {}
    Attribute operator*() const { return Attribute(doc_, index_); }
    AttributeIterator& operator++() { ++index_; return *this; }
    AttributeIterator operator++(int) { auto t = *this; ++index_; return t; }
    friend bool operator==(const AttributeIterator& a, const AttributeIterator& b) { return a.index_ == b.index_; }

private:
    const Document* doc_ = nullptr;
    std::uint32_t index_ = 0;
};

struct Attributes {
    AttributeIterator first, last;
    AttributeIterator begin() const { return first; }
    AttributeIterator end() const { return last; }
    bool empty() const { return first == last; }
};

// A handle on one node; cheap to copy, valid while its document stays where it is (moving
// the document invalidates handles). A default handle is null (tests false).
class Node {
public:
    Node() = default;
    explicit operator bool() const { return doc_ != nullptr; }
    friend bool operator==(const Node& a, const Node& b) { return a.doc_ == b.doc_ && a.id_ == b.id_; }

    NodeId id() const { return id_; }
    NodeKind kind() const { return rec().kind; }
    bool is_element() const { return kind() == NodeKind::Element; }
    bool is_text() const { return kind() == NodeKind::Text; }
    const Document& document() const { return *doc_; }

    Node parent() const { return at(rec().parent); }
    Node first_child() const { return rec().last_child == kNoNode ? Node() : Node(doc_, id_ + 1); }
    Node last_child() const { return at(rec().last_child); }
    Node next_sibling() const { return at(rec().next); }
    Node prev_sibling() const { return at(rec().prev); }
    Node first_element_child() const;
    // This node's subtree is the ids [id(), subtree_end()) in document order.
    NodeId subtree_end() const { return rec().subtree_end; }

    // Elements: names; processing instructions: local_name() is the target.
    std::string_view local_name() const;
    std::string_view prefix() const;
    std::string_view qualified_name() const;
    std::string_view namespace_uri() const;  // empty without a namespace
    bool has_name(std::string_view ns, std::string_view local) const;

    Attributes attributes() const;
    // The value of the attribute without a namespace whose local name is given.
    std::optional<std::string_view> attribute(std::string_view local_name) const;
    std::optional<std::string_view> attribute(std::string_view ns, std::string_view local_name) const;
    // Namespace URI bound to a prefix ("" = default) here, from this element's declarations
    // or its ancestors'; nothing when unbound.
    std::optional<std::string_view> lookup_namespace_uri(std::string_view prefix) const;

    // Text and comments: their text; processing instructions: the value; elements: the text
    // of the first child when it is a text node, else empty.
    std::string_view text() const;
    Range range() const { return Range{rec().start, rec().end}; }

    Children children() const;

private:
    friend class Document;
    Node(const Document* d, NodeId id) : doc_(d), id_(id) {}
    Node at(NodeId id) const { return id == kNoNode ? Node() : Node(doc_, id); }
    const detail::NodeRec& rec() const;
    const Document* doc_ = nullptr;
    NodeId id_ = kNoNode;
};

class ChildIterator {
public:
    using value_type = Node;
    using difference_type = std::ptrdiff_t;
    ChildIterator() = default;
    explicit ChildIterator(Node n) : n_(n) {}
    Node operator*() const { return n_; }
    ChildIterator& operator++() { n_ = n_.next_sibling(); return *this; }
    ChildIterator operator++(int) { auto t = *this; ++*this; return t; }
    friend bool operator==(const ChildIterator& a, const ChildIterator& b) { return a.n_ == b.n_; }

private:
    Node n_;
};
struct Children {
    Node first;
    ChildIterator begin() const { return ChildIterator(first); }
    ChildIterator end() const { return ChildIterator(); }
};
inline Children Node::children() const { return {first_child()}; }

class Document {
public:
    static std::expected<Document, Error> parse(std::string_view text, const Options& options = {});

    std::string_view source() const { return source_; }
    Node root() const { return Node(this, 0); }
    Node root_element() const;
    // Programmer error (std::out_of_range) when id is not below node_count().
    Node node(NodeId id) const;
    std::size_t node_count() const { return nodes_.size(); }

    // Every node in document order, the root first.
    class NodeIterator {
    public:
        using value_type = Node;
        using difference_type = std::ptrdiff_t;
        NodeIterator() = default;
        NodeIterator(const Document* d, NodeId id) : doc_(d), id_(id) {}
        Node operator*() const { return Node(doc_, id_); }
        NodeIterator& operator++() { ++id_; return *this; }
        NodeIterator operator++(int) { auto t = *this; ++id_; return t; }
        friend bool operator==(const NodeIterator& a, const NodeIterator& b) { return a.id_ == b.id_; }

    private:
        const Document* doc_ = nullptr;
        NodeId id_ = 0;
    };
    struct Nodes {
        NodeIterator first, last;
        NodeIterator begin() const { return first; }
        NodeIterator end() const { return last; }
    };
    Nodes nodes() const { return {NodeIterator(this, 0), NodeIterator(this, static_cast<NodeId>(nodes_.size()))}; }
    // The node and its descendants in document order.
    Nodes descendants(Node n) const { return {NodeIterator(this, n.id()), NodeIterator(this, n.subtree_end())}; }

private:
    friend class Node;
    friend class Attribute;
    friend class Parser;
    Document() = default;
    std::string_view str(detail::Str s) const;

    std::string_view source_;
    std::string owned_;  // decoded texts and values
    std::vector<detail::NodeRec> nodes_;
    std::vector<detail::AttrRec> attrs_;
    std::vector<detail::DeclRec> decls_;
    std::vector<std::string> namespaces_;  // unique namespace URIs
};

inline const detail::NodeRec& Node::rec() const { return doc_->nodes_[id_]; }
inline const detail::AttrRec& Attribute::rec() const { return doc_->attrs_[index_]; }

inline std::string_view Document::str(detail::Str s) const {
    if (s.offset & detail::kOwnedBit) return std::string_view(owned_.data() + (s.offset & ~detail::kOwnedBit), s.size);
    return std::string_view(source_.data() + s.offset, s.size);
}

}  // namespace tsr::xml
