#include "xml/xml.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <stdexcept>
#include <unordered_map>

#include <fmt/format.h>

namespace tsr::xml {

namespace {

using detail::AttrRec;
using detail::DeclRec;
using detail::kNoNamespace;
using detail::NodeRec;
using detail::Str;

using detail::kOwnedBit;

// Byte range in the source, as records store it.
struct Span {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
};
constexpr std::uint32_t kMaxNamespaces = 65536;
// Entity expansion bounds: nesting depth, and the replacement text expanded over a whole
// parse (a fixed allowance plus a multiple of the text's length), which stops both loops
// and exponential ("billion laughs") or quadratic blow-ups.
constexpr std::size_t kMaxEntityDepth = 16;
constexpr std::size_t kExpansionAllowance = std::size_t{16} << 20;
constexpr std::size_t kExpansionFactor = 4;

// Byte classes of character data.
enum : std::uint8_t { kPlain = 0, kMarkup, kBracket, kCr, kBad, kHigh, kQuote, kSpace };

constexpr std::array<std::uint8_t, 256> make_text_table() {
    std::array<std::uint8_t, 256> t{};
    for (int c = 0; c < 0x20; ++c) t[c] = kBad;
    t['\t'] = kPlain;
    t['\n'] = kPlain;
    t['\r'] = kCr;
    t['<'] = kMarkup;
    t['&'] = kMarkup;
    t[']'] = kBracket;
    for (int c = 0x80; c < 0x100; ++c) t[c] = kHigh;
    return t;
}
constexpr std::array<std::uint8_t, 256> make_attr_table() {
    std::array<std::uint8_t, 256> t{};
    for (int c = 0; c < 0x20; ++c) t[c] = kBad;
    t['\t'] = kSpace;
    t['\n'] = kSpace;
    t['\r'] = kSpace;
    t['<'] = kMarkup;
    t['&'] = kMarkup;
    t['"'] = kQuote;
    t['\''] = kQuote;
    for (int c = 0x80; c < 0x100; ++c) t[c] = kHigh;
    return t;
}
// Bytes that never need a look in comments, processing instructions and CDATA.
constexpr std::array<std::uint8_t, 256> make_raw_table() {
    std::array<std::uint8_t, 256> t{};
    for (int c = 0; c < 0x20; ++c) t[c] = kBad;
    t['\t'] = kPlain;
    t['\n'] = kPlain;
    t['\r'] = kCr;
    for (int c = 0x80; c < 0x100; ++c) t[c] = kHigh;
    return t;
}
// 1: name start character, 2: name character only.
constexpr std::array<std::uint8_t, 128> make_name_table() {
    std::array<std::uint8_t, 128> t{};
    for (int c = 'a'; c <= 'z'; ++c) t[c] = 1;
    for (int c = 'A'; c <= 'Z'; ++c) t[c] = 1;
    t['_'] = 1;
    t[':'] = 1;
    for (int c = '0'; c <= '9'; ++c) t[c] = 2;
    t['-'] = 2;
    t['.'] = 2;
    return t;
}
constexpr auto kTextTable = make_text_table();
constexpr auto kAttrTable = make_attr_table();
constexpr auto kRawTable = make_raw_table();
constexpr auto kNameTable = make_name_table();

inline unsigned char byte(const char* p) { return static_cast<unsigned char>(*p); }
inline bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
inline bool starts(const char* p, const char* end, std::string_view s) {
    return static_cast<std::size_t>(end - p) >= s.size() && std::memcmp(p, s.data(), s.size()) == 0;
}
inline bool skip_space(const char*& p, const char* end) {
    const char* s = p;
    while (p < end && is_space(*p)) ++p;
    return p != s;
}

// Decodes the UTF-8 sequence at p (p < end); returns its length, or 0 when it is not valid
// UTF-8 (surrogates and overlong forms included).
int decode_utf8(const char* p, const char* end, std::uint32_t& cp) {
    const unsigned char c = byte(p);
    const std::ptrdiff_t left = end - p;
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    auto cont = [&](int i) { return i < left && (byte(p + i) & 0xC0) == 0x80; };
    if (c >= 0xC2 && c <= 0xDF) {
        if (!cont(1)) return 0;
        cp = (c & 0x1Fu) << 6 | (byte(p + 1) & 0x3Fu);
        return 2;
    }
    if (c >= 0xE0 && c <= 0xEF) {
        if (!cont(1) || !cont(2)) return 0;
        const unsigned char c1 = byte(p + 1);
        if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 > 0x9F)) return 0;
        cp = (c & 0x0Fu) << 12 | (c1 & 0x3Fu) << 6 | (byte(p + 2) & 0x3Fu);
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (!cont(1) || !cont(2) || !cont(3)) return 0;
        const unsigned char c1 = byte(p + 1);
        if ((c == 0xF0 && c1 < 0x90) || (c == 0xF4 && c1 > 0x8F)) return 0;
        cp = (c & 0x07u) << 18 | (c1 & 0x3Fu) << 12 | (byte(p + 2) & 0x3Fu) << 6 | (byte(p + 3) & 0x3Fu);
        return 4;
    }
    return 0;
}

bool is_xml_char(std::uint32_t cp) {
    if (cp < 0x20) return cp == 0x9 || cp == 0xA || cp == 0xD;
    return cp <= 0xD7FF || (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
}

// Length of the XML character at p (non-ASCII lead byte), or 0.
inline int xml_char_len(const char* p, const char* end) {
    std::uint32_t cp = 0;
    const int n = decode_utf8(p, end, cp);
    return n != 0 && is_xml_char(cp) ? n : 0;
}

bool is_name_start_cp(std::uint32_t c) {
    if (c < 0x80) return kNameTable[c] == 1;
    return (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
           (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) ||
           (c >= 0x2070 && c <= 0x218F) || (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
           (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}
bool is_name_cp(std::uint32_t c) {
    if (c < 0x80) return kNameTable[c] != 0;
    return is_name_start_cp(c) || c == 0xB7 || (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// Reads an XML name; false (p unchanged) when p does not start one.
bool scan_name(const char*& p, const char* end) {
    const char* q = p;
    std::uint32_t cp = 0;
    if (q == end) return false;
    if (byte(q) < 0x80) {
        if (kNameTable[byte(q)] != 1) return false;
        ++q;
    } else {
        const int n = decode_utf8(q, end, cp);
        if (n == 0 || !is_name_start_cp(cp)) return false;
        q += n;
    }
    while (q < end) {
        if (byte(q) < 0x80) {
            if (kNameTable[byte(q)] == 0) break;
            ++q;
            continue;
        }
        const int n = decode_utf8(q, end, cp);
        if (n == 0 || !is_name_cp(cp)) break;
        q += n;
    }
    p = q;
    return true;
}

int append_utf8(std::uint32_t cp, char* out) {
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

// Reads "#123;" or "#x1F;" after '&' into a code point; false when malformed or not an XML
// character.
bool scan_char_ref(const char*& p, const char* end, std::uint32_t& cp) {
    const char* q = p + 1;  // past '#'
    const bool hex = q < end && *q == 'x';
    if (hex) ++q;
    std::uint32_t v = 0;
    const char* digits = q;
    while (q < end) {
        const char c = *q;
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else break;
        v = v * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
        if (v > 0x10FFFF) return false;
        ++q;
    }
    if (q == digits || q == end || *q != ';' || !is_xml_char(v)) return false;
    p = q + 1;
    cp = v;
    return true;
}

// After a failed character reference (q on '#'): whether the text ended inside it.
bool char_ref_truncated(const char* q, const char* end) {
    ++q;
    if (q < end && *q == 'x') ++q;
    while (q < end && ((*q >= '0' && *q <= '9') || (*q >= 'a' && *q <= 'f') || (*q >= 'A' && *q <= 'F'))) ++q;
    return q == end;
}

bool eq_ascii_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Counts '<' and '=' sixteen bytes at a time (GCC vector extensions; byte lanes are
// flushed before they can wrap).
void count_markup(std::string_view text, std::size_t& lt, std::size_t& eq) {
    using V = unsigned char __attribute__((vector_size(16)));
    const char* p = text.data();
    const char* end = p + text.size();
    const V vlt = V{} + '<';
    const V veq = V{} + '=';
    while (end - p >= 16) {
        V acc_lt{}, acc_eq{};
        for (int i = 0; i < 255 && end - p >= 16; ++i, p += 16) {
            V v;
            std::memcpy(&v, p, 16);
            acc_lt -= (V)(v == vlt);
            acc_eq -= (V)(v == veq);
        }
        for (int k = 0; k < 16; ++k) {
            lt += acc_lt[k];
            eq += acc_eq[k];
        }
    }
    for (; p < end; ++p) {
        lt += *p == '<';
        eq += *p == '=';
    }
}

const char* predefined_entity(std::string_view name) {
    if (name == "lt") return "<";
    if (name == "gt") return ">";
    if (name == "amp") return "&";
    if (name == "apos") return "'";
    if (name == "quot") return "\"";
    return nullptr;
}

}  // namespace

class Parser {
public:
    Parser(std::string_view text, const Options& options, Document& doc)
        : src_(text), doc_(doc), nodes_limit_(std::min<std::size_t>(options.nodes_limit, 0xFFFFFFFF)),
          allow_dtd_(options.allow_dtd) {
        // Capped so that decoded text and expansions together fit the 31-bit buffer offsets.
        expansion_limit_ = std::min(kExpansionAllowance + kExpansionFactor * text.size(), kMaxTextSize - text.size());
    }

    bool run();
    Error take_error() { return Error{std::move(error_)}; }

private:
    struct Entity {
        std::string_view value;
        bool external = false;
        bool active = false;
    };
    struct Frame {
        const char* p;
        const char* end;
        Entity* entity;
        std::size_t depth_base;
    };
    struct Open {
        NodeId id;
        std::string_view qname;
        std::size_t undo_mark;
    };
    struct Binding {
        std::uint32_t ns;
        std::size_t depth;
    };
    struct RawAttr {
        const char* start;
        const char* value_begin;
        const char* value_end;
        const char* end;
        std::string_view qname;
        std::uint32_t prefix_size;
        bool needs_decode;
        Str value;
        std::uint32_t ns;
    };

    // Errors. Positions inside expanded entity text are those of the outermost reference.
    bool fail(std::string message) {
        error_ = std::move(message);
        return false;
    }
    bool eos() { return fail("unexpected end of stream"); }
    std::size_t offset_of(const char* p) const {
        return pinned_ ? pin_.start : static_cast<std::size_t>(p - src_.data());
    }
    Span range_of(const char* b, const char* e) const {
        if (pinned_) return pin_;
        return Span{static_cast<std::uint32_t>(b - src_.data()), static_cast<std::uint32_t>(e - src_.data())};
    }
    std::string pos(const char* p) const;
    std::string shown_char(const char* p, const char* end) const;
    bool fail_at(std::string_view head, const char* p) { return fail(std::string(head) + pos(p)); }
    bool fail_expected(char want, const char* p, const char* end) {
        return fail(fmt::format("expected '{}' not '{}' at {}", want, shown_char(p, end), pos(p)));
    }
    bool fail_expected_kind(std::string_view what, const char* p, const char* end) {
        return fail(fmt::format("expected {} not '{}' at {}", what, shown_char(p, end), pos(p)));
    }
    bool fail_non_xml(const char* p, const char* end) {
        return fail(fmt::format("a non-XML character {} found at {}", shown_char(p, end), pos(p)));
    }
    // Markup starting "<!" or "<?" that matches none of the keywords: the end of the text
    // inside a keyword is an end of stream, anything else an unknown token.
    bool fail_token(const char* p, const char* end, std::initializer_list<std::string_view> keywords) {
        return ends_inside(p, end, keywords) ? eos() : fail_at("unknown token at ", p);
    }
    // Whether the text ends inside one of the words.
    static bool ends_inside(const char* p, const char* end, std::initializer_list<std::string_view> words) {
        const std::string_view rest(p, static_cast<std::size_t>(end - p));
        for (std::string_view w : words)
            if (rest.size() < w.size() && w.starts_with(rest)) return true;
        return false;
    }

    bool in_source(const char* p) const {
        const auto a = reinterpret_cast<std::uintptr_t>(p);
        const auto b = reinterpret_cast<std::uintptr_t>(src_.data());
        return a >= b && a - b <= src_.size();
    }
    Str source_str(const char* b, std::size_t n) const {
        return Str{static_cast<std::uint32_t>(b - src_.data()), static_cast<std::uint32_t>(n)};
    }
    // The buffer stays below kOwnedBit: it holds at most the text's length plus the bytes
    // of entity expansion, whose allowance is capped to fit.
    Str owned_since(std::size_t start) const {
        assert(doc_.owned_.size() < kOwnedBit);
        return Str{static_cast<std::uint32_t>(start) | kOwnedBit, static_cast<std::uint32_t>(doc_.owned_.size() - start)};
    }
    // A string that may lie in the source or in an entity's replacement text.
    Str keep(std::string_view s) {
        if (in_source(s.data())) return source_str(s.data(), s.size());
        const std::size_t start = doc_.owned_.size();
        doc_.owned_.append(s);
        return owned_since(start);
    }
    static void append_normalized_newlines(std::string& out, const char* b, const char* e) {
        while (b < e) {
            const char* cr = static_cast<const char*>(std::memchr(b, '\r', static_cast<std::size_t>(e - b)));
            if (cr == nullptr) {
                out.append(b, e);
                return;
            }
            out.append(b, cr);
            out.push_back('\n');
            b = cr + 1;
            if (b < e && *b == '\n') ++b;
        }
    }
    Str keep_text(const char* b, const char* e, bool has_cr) {
        if (!has_cr) return keep(std::string_view(b, static_cast<std::size_t>(e - b)));
        const std::size_t start = doc_.owned_.size();
        append_normalized_newlines(doc_.owned_, b, e);
        return owned_since(start);
    }

    // Checks the characters of [b, e); records whether a '\r' needs line-end normalisation
    // (only the document's own text: a '\r' in replacement text came from a reference).
    bool check_chars(const char* b, const char* e, bool& has_cr) {
        const char* p = b;
        while (p < e) {
            const std::uint8_t k = kRawTable[byte(p)];
            if (k == kPlain) {
                ++p;
            } else if (k == kCr) {
                has_cr = has_cr || frames_.size() <= 1;
                ++p;
            } else if (k == kHigh) {
                const int n = xml_char_len(p, e);
                if (n == 0) return fail_non_xml(p, e);
                p += n;
            } else {
                return fail_non_xml(p, e);
            }
        }
        return true;
    }

    bool new_node(NodeKind kind, NodeId parent, Span range, NodeId& id) {
        if (doc_.nodes_.size() >= nodes_limit_) return fail("nodes limit reached");
        id = static_cast<NodeId>(doc_.nodes_.size());
        NodeRec& r = doc_.nodes_.emplace_back();
        r.kind = kind;
        r.start = range.start;
        r.end = range.end;
        r.parent = parent;
        r.subtree_end = id + 1;
        if (parent != kNoNode) {
            NodeRec& par = doc_.nodes_[parent];
            r.prev = par.last_child;
            if (par.last_child != kNoNode) doc_.nodes_[par.last_child].next = id;
            par.last_child = id;
        }
        return true;
    }
    NodeId current_parent() const { return open_.empty() ? 0 : open_.back().id; }

    bool append_text(std::string_view piece, Span range);
    bool append_text_raw(const char* b, const char* e, bool has_cr);
    bool open_text_node(Span range, NodeId& id);

    bool parse_decl(const char*& p, const char* end);
    bool parse_content();
    bool parse_start_tag(const char*& p, const char* end);
    bool parse_close_tag(const char*& p, const char* end);
    bool parse_comment(const char*& p, const char* end, bool make_node);
    bool parse_pi(const char*& p, const char* end, bool make_node);
    bool parse_cdata(const char*& p, const char* end);
    bool parse_text(const char*& p, const char* end);
    bool parse_reference(const char*& p, const char* end, Entity*& expand);
    bool parse_doctype(const char*& p, const char* end);
    bool parse_internal_subset(const char*& p, const char* end);
    bool parse_entity_decl(const char*& p, const char* end);
    bool parse_external_id(const char*& p, const char* end);
    bool parse_entity_value(const char*& p, const char* end, std::string_view& value);
    bool skip_markup_decl(const char*& p, const char* end);
    bool read_qname(const char*& p, const char* end, std::string_view& qname, std::uint32_t& prefix_size);
    bool read_eq(const char*& p, const char* end);
    bool read_quoted(const char*& p, const char* end, std::string_view& value);

    bool enter_entity(Entity& e, const char* ref);
    bool decode_attr_value(const char* b, const char* e, std::size_t depth);
    bool resolve_prefix(std::string_view prefix, const char* at, std::uint32_t& ns);
    bool intern_namespace(std::string_view uri, std::uint32_t& ns);
    bool bind(std::string_view prefix, std::uint32_t ns, std::size_t depth, const char* at);
    void unbind_to(std::size_t mark);
    bool finish_start_tag(const char* lt, const char* gt_end, std::string_view qname, std::uint32_t prefix_size,
                          bool empty);

    std::string_view src_;
    Document& doc_;
    std::size_t nodes_limit_;
    bool allow_dtd_;
    std::string error_;

    std::vector<Frame> frames_;
    std::vector<Open> open_;
    bool root_seen_ = false;
    bool doctype_seen_ = false;
    bool pinned_ = false;
    Span pin_;

    std::unordered_map<std::string_view, Entity> entities_;
    std::deque<std::string> entity_texts_;
    std::size_t expanded_ = 0;
    std::size_t expansion_limit_ = 0;

    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_map<std::string, std::uint32_t, TextHash, std::equal_to<>> namespace_ids_;
    std::unordered_map<std::string_view, std::vector<Binding>> scopes_;
    std::vector<Binding> default_scope_;
    std::vector<std::string_view> undo_;  // prefixes bound, in order ("" for the default)

    std::vector<RawAttr> raw_;
    std::vector<std::uint32_t> order_;
    std::vector<std::uint32_t> sorted_;
};

std::string Parser::pos(const char* p) const {
    const std::size_t off = offset_of(p);
    const char* b = src_.data();
    std::size_t row = 1;
    const char* line = b;
    for (const char* q = b; q < b + off;) {
        const char* nl = static_cast<const char*>(std::memchr(q, '\n', static_cast<std::size_t>(b + off - q)));
        if (nl == nullptr) break;
        ++row;
        line = nl + 1;
        q = nl + 1;
    }
    std::size_t col = 1;
    for (const char* q = line; q < b + off; ++q)
        if ((byte(q) & 0xC0) != 0x80) ++col;
    return fmt::format("{}:{}", row, col);
}

// A character as shown in messages: itself when printable, U+XXXX for other code points,
// 0xNN for a byte that is not UTF-8.
std::string Parser::shown_char(const char* p, const char* end) const {
    std::uint32_t cp = 0;
    const int n = decode_utf8(p, end, cp);
    if (n == 0) return fmt::format("0x{:02X}", byte(p));
    if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0) || !is_xml_char(cp)) return fmt::format("U+{:04X}", cp);
    return std::string(p, static_cast<std::size_t>(n));
}

bool Parser::run() {
    // Sizing the arrays up front spares the copies of growth: each node starts at a '<' or
    // follows one (text), and each attribute has a '='. Capped at about twice the text's
    // size in records, so that odd texts do not reserve far more than they could use.
    std::size_t lt = 0, eq = 0;
    count_markup(src_, lt, eq);
    doc_.nodes_.reserve(std::min({2 * lt + 2, src_.size() / 32 + 16, nodes_limit_ + 1}));
    doc_.attrs_.reserve(std::min(eq, src_.size() / 20 + 16));
    doc_.namespaces_.emplace_back(kXmlNamespace);
    namespace_ids_.emplace(std::string(kXmlNamespace), 0);
    NodeId root = 0;
    if (!new_node(NodeKind::Root, kNoNode, Span{0, static_cast<std::uint32_t>(src_.size())}, root)) return false;

    const char* p = src_.data();
    const char* end = p + src_.size();
    if (starts(p, end, "\xEF\xBB\xBF")) p += 3;
    if (starts(p, end, "<?xml") && (p + 5 == end || is_space(p[5]) || p[5] == '?')) {
        if (!parse_decl(p, end)) return false;
    }
    frames_.push_back(Frame{p, end, nullptr, 0});
    if (!parse_content()) return false;
    doc_.nodes_[0].subtree_end = static_cast<NodeId>(doc_.nodes_.size());
    return true;
}

bool Parser::read_eq(const char*& p, const char* end) {
    skip_space(p, end);
    if (p == end) return eos();
    if (*p != '=') return fail_expected('=', p, end);
    ++p;
    skip_space(p, end);
    return true;
}

bool Parser::read_quoted(const char*& p, const char* end, std::string_view& value) {
    if (p == end) return eos();
    const char q = *p;
    if (q != '"' && q != '\'') return fail_expected_kind("quote mark", p, end);
    const char* b = p + 1;
    const char* e = static_cast<const char*>(std::memchr(b, q, static_cast<std::size_t>(end - b)));
    if (e == nullptr) return eos();
    value = std::string_view(b, static_cast<std::size_t>(e - b));
    p = e + 1;
    return true;
}

bool Parser::parse_decl(const char*& p, const char* end) {
    p += 5;  // "<?xml"
    bool space = skip_space(p, end);
    if (p == end) return eos();
    if (!space) return fail_expected_kind("space", p, end);
    if (!starts(p, end, "version")) {
        if (ends_inside(p, end, {"version"})) return eos();
        return fail_at("expected 'version' at ", p);
    }
    p += 7;
    if (!read_eq(p, end)) return false;
    const char* vp = p + 1;
    std::string_view version;
    if (!read_quoted(p, end, version)) return false;
    const bool version_ok = version.size() > 2 && version.starts_with("1.") &&
                            std::all_of(version.begin() + 2, version.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!version_ok) return fail(fmt::format("expected '1.x' not '{}' at {}", version, pos(vp)));
    space = skip_space(p, end);
    if (space && starts(p, end, "encoding")) {
        p += 8;
        if (!read_eq(p, end)) return false;
        const char* ep = p + 1;
        std::string_view enc;
        if (!read_quoted(p, end, enc)) return false;
        bool ok = !enc.empty() && ((enc[0] >= 'a' && enc[0] <= 'z') || (enc[0] >= 'A' && enc[0] <= 'Z'));
        for (char c : enc)
            ok = ok && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '_' || c == '-');
        if (!ok) return fail_at("invalid name token at ", ep);
        space = skip_space(p, end);
    }
    if (space && starts(p, end, "standalone")) {
        p += 10;
        if (!read_eq(p, end)) return false;
        const char* sp = p + 1;
        std::string_view value;
        if (!read_quoted(p, end, value)) return false;
        if (value != "yes" && value != "no")
            return fail(fmt::format("expected 'yes' or 'no' not '{}' at {}", value, pos(sp)));
        skip_space(p, end);
    }
    if (!starts(p, end, "?>")) {
        if (end - p < 2) return eos();
        return fail_at("expected '?>' at ", p);
    }
    p += 2;
    return true;
}

bool Parser::parse_content() {
    for (;;) {
        const std::size_t fi = frames_.size() - 1;
        const char* p = frames_[fi].p;
        const char* end = frames_[fi].end;
        if (p == end) {
            if (fi > 0) {
                if (open_.size() != frames_[fi].depth_base) return eos();
                frames_[fi].entity->active = false;
                frames_.pop_back();
                if (frames_.size() == 1) pinned_ = false;
                continue;
            }
            if (!open_.empty()) return fail("the root node was opened but never closed");
            if (!root_seen_) return fail("the document does not have a root node");
            return true;
        }
        const bool in_element = !open_.empty();
        bool ok = true;
        Entity* expand = nullptr;
        if (*p == '<') {
            if (p + 1 == end) return eos();
            const char d = p[1];
            if (d == '/') {
                ok = parse_close_tag(p, end);
            } else if (d == '!') {
                if (starts(p, end, "<!--")) {
                    ok = parse_comment(p, end, true);
                } else if (in_element && starts(p, end, "<![CDATA[")) {
                    ok = parse_cdata(p, end);
                } else if (!in_element && !root_seen_ && !doctype_seen_ && starts(p, end, "<!DOCTYPE")) {
                    if (!allow_dtd_) return fail("XML with DTD detected");
                    ok = parse_doctype(p, end);
                } else {
                    return fail_token(p, end, {"<!--", "<![CDATA[", "<!DOCTYPE"});
                }
            } else if (d == '?') {
                ok = parse_pi(p, end, true);
            } else {
                if (!in_element && root_seen_) return fail_at("unknown token at ", p);
                ok = parse_start_tag(p, end);
            }
        } else if (!in_element) {
            skip_space(p, end);
            if (p != end && *p != '<') return fail_at("unknown token at ", p);
        } else if (*p == '&') {
            ok = parse_reference(p, end, expand);
        } else {
            ok = parse_text(p, end);
        }
        if (!ok) return false;
        frames_[fi].p = p;
        if (expand != nullptr) {
            expand->active = true;
            frames_.push_back(Frame{expand->value.data(), expand->value.data() + expand->value.size(), expand,
                                    open_.size()});
        }
    }
}

bool Parser::read_qname(const char*& p, const char* end, std::string_view& qname, std::uint32_t& prefix_size) {
    if (p == end) return eos();
    const char* b = p;
    if (!scan_name(p, end)) return fail_at("invalid name token at ", b);
    qname = std::string_view(b, static_cast<std::size_t>(p - b));
    const std::size_t colon = qname.find(':');
    prefix_size = 0;
    if (colon != std::string_view::npos) {
        const std::string_view local = qname.substr(colon + 1);
        std::uint32_t cp = 0;
        if (colon == 0 || local.empty() || local.find(':') != std::string_view::npos ||
            decode_utf8(local.data(), local.data() + local.size(), cp) == 0 || !is_name_start_cp(cp)) {
            p = b;
            return fail_at("invalid name token at ", b);
        }
        prefix_size = static_cast<std::uint32_t>(colon);
    }
    return true;
}

bool Parser::parse_start_tag(const char*& p, const char* end) {
    const char* lt = p;
    ++p;
    std::string_view qname;
    std::uint32_t prefix_size = 0;
    if (!read_qname(p, end, qname, prefix_size)) return false;
    raw_.clear();
    bool empty = false;
    for (;;) {
        const bool space = skip_space(p, end);
        if (p == end) return eos();
        if (*p == '>') {
            ++p;
            break;
        }
        if (*p == '/') {
            ++p;
            if (p == end) return eos();
            if (*p != '>') return fail_expected('>', p, end);
            ++p;
            empty = true;
            break;
        }
        if (!space) return fail_expected_kind("space", p, end);
        RawAttr a{};
        a.start = p;
        if (!read_qname(p, end, a.qname, a.prefix_size)) return false;
        if (!read_eq(p, end)) return false;
        if (p == end) return eos();
        const char quote = *p;
        if (quote != '"' && quote != '\'') return fail_expected_kind("quote mark", p, end);
        ++p;
        a.value_begin = p;
        for (;;) {
            while (p < end && kAttrTable[byte(p)] == kPlain) ++p;
            if (p == end) return eos();
            const std::uint8_t k = kAttrTable[byte(p)];
            if (k == kQuote) {
                if (*p == quote) break;
                ++p;
            } else if (k == kMarkup) {
                if (*p == '<') return fail_at("unescaped '<' found at ", p);
                a.needs_decode = true;
                ++p;
            } else if (k == kSpace) {
                a.needs_decode = true;
                ++p;
            } else if (k == kHigh) {
                const int n = xml_char_len(p, end);
                if (n == 0) return fail_non_xml(p, end);
                p += n;
            } else {
                return fail_non_xml(p, end);
            }
        }
        a.value_end = p;
        ++p;
        a.end = p;
        raw_.push_back(a);
    }
    return finish_start_tag(lt, p, qname, prefix_size, empty);
}

bool Parser::intern_namespace(std::string_view uri, std::uint32_t& ns) {
    auto it = namespace_ids_.find(uri);
    if (it != namespace_ids_.end()) {
        ns = it->second;
        return true;
    }
    if (doc_.namespaces_.size() >= kMaxNamespaces) return fail("more than 2^16 unique namespaces were parsed");
    ns = static_cast<std::uint32_t>(doc_.namespaces_.size());
    doc_.namespaces_.emplace_back(uri);
    namespace_ids_.emplace(std::string(uri), ns);
    return true;
}

bool Parser::bind(std::string_view prefix, std::uint32_t ns, std::size_t depth, const char* at) {
    std::vector<Binding>& stack = prefix.empty() ? default_scope_ : scopes_[prefix];
    if (!stack.empty() && stack.back().depth == depth) {
        if (prefix.empty()) return fail(fmt::format("attribute 'xmlns' at {} is already defined", pos(at)));
        return fail(fmt::format("namespace '{}' at {} is already defined", prefix, pos(at)));
    }
    stack.push_back(Binding{ns, depth});
    undo_.push_back(prefix);
    return true;
}

void Parser::unbind_to(std::size_t mark) {
    while (undo_.size() > mark) {
        const std::string_view prefix = undo_.back();
        undo_.pop_back();
        if (prefix.empty()) default_scope_.pop_back();
        else scopes_[prefix].pop_back();
    }
}

bool Parser::resolve_prefix(std::string_view prefix, const char* at, std::uint32_t& ns) {
    if (prefix == "xml") {
        ns = 0;
        return true;
    }
    if (prefix == "xmlns") return fail(fmt::format("the 'xmlns' prefix is used at {}, but it must not be", pos(at)));
    auto it = scopes_.find(prefix);
    if (it == scopes_.end() || it->second.empty() || it->second.back().ns == kNoNamespace)
        return fail(fmt::format("an unknown namespace prefix '{}' at {}", prefix, pos(at)));
    ns = it->second.back().ns;
    return true;
}

bool Parser::finish_start_tag(const char* lt, const char* gt_end, std::string_view qname, std::uint32_t prefix_size,
                              bool empty) {
    const std::size_t depth = open_.size() + 1;
    const std::size_t undo_mark = undo_.size();
    const auto owner = static_cast<NodeId>(doc_.nodes_.size());  // the id new_node gives below

    // Values first: namespace declarations need theirs decoded.
    for (RawAttr& a : raw_) {
        if (!a.needs_decode) {
            a.value = keep(std::string_view(a.value_begin, static_cast<std::size_t>(a.value_end - a.value_begin)));
            continue;
        }
        const std::size_t start = doc_.owned_.size();
        if (!decode_attr_value(a.value_begin, a.value_end, 0)) return false;
        a.value = owned_since(start);
    }

    for (RawAttr& a : raw_) {
        a.ns = kNoNamespace;
        const bool default_decl = a.qname == "xmlns";
        const bool prefixed_decl = a.prefix_size == 5 && a.qname.starts_with("xmlns:");
        if (!default_decl && !prefixed_decl) continue;
        const std::string_view uri = doc_.str(a.value);
        const std::string_view prefix = default_decl ? std::string_view() : a.qname.substr(6);
        if (prefix == "xmlns") return fail(fmt::format("the 'xmlns' prefix is used at {}, but it must not be", pos(a.start)));
        if (prefix == "xml") {
            if (uri != kXmlNamespace) return fail_at("'xml' namespace prefix mapped to wrong URI at ", a.start);
        } else if (uri == kXmlNamespace) {
            return fail_at("the 'xml' namespace URI is used for not 'xml' prefix at ", a.start);
        }
        if (uri == kXmlnsNamespace)
            return fail(fmt::format("the 'xmlns' URI is used at {}, but it must not be declared", pos(a.start)));
        std::uint32_t ns = kNoNamespace;
        if (!uri.empty() && !intern_namespace(uri, ns)) return false;
        a.ns = ns;
        if (prefix != "xml" && !bind(prefix, ns, depth, a.start)) return false;
        doc_.decls_.push_back(DeclRec{owner, prefix.empty() ? Str{} : keep(prefix), ns});
    }

    std::uint32_t elem_ns = kNoNamespace;
    if (prefix_size == 0) {
        if (!default_scope_.empty()) elem_ns = default_scope_.back().ns;
    } else if (!resolve_prefix(qname.substr(0, prefix_size), lt + 1, elem_ns)) {
        return false;
    }

    // Regular attributes: resolve, then refuse a repeated expanded name.
    order_.clear();
    for (std::uint32_t i = 0; i < raw_.size(); ++i) {
        RawAttr& a = raw_[i];
        if (a.qname == "xmlns" || (a.prefix_size == 5 && a.qname.starts_with("xmlns:"))) continue;
        if (a.prefix_size != 0 && !resolve_prefix(a.qname.substr(0, a.prefix_size), a.start, a.ns)) return false;
        order_.push_back(i);
    }
    auto local_of = [](const RawAttr& a) { return a.prefix_size ? a.qname.substr(a.prefix_size + 1) : a.qname; };
    auto same = [&](const RawAttr& x, const RawAttr& y) { return x.ns == y.ns && local_of(x) == local_of(y); };
    std::size_t dup = SIZE_MAX;
    if (order_.size() <= 16) {
        for (std::size_t j = 1; j < order_.size() && dup == SIZE_MAX; ++j)
            for (std::size_t i = 0; i < j; ++i)
                if (same(raw_[order_[i]], raw_[order_[j]])) {
                    dup = order_[j];
                    break;
                }
    } else {
        std::vector<std::uint32_t>& sorted = sorted_;
        sorted.assign(order_.begin(), order_.end());
        std::stable_sort(sorted.begin(), sorted.end(), [&](std::uint32_t x, std::uint32_t y) {
            const RawAttr& a = raw_[x];
            const RawAttr& b = raw_[y];
            if (a.ns != b.ns) return a.ns < b.ns;
            return local_of(a) < local_of(b);
        });
        for (std::size_t k = 1; k < sorted.size(); ++k)
            if (same(raw_[sorted[k - 1]], raw_[sorted[k]])) dup = std::min<std::size_t>(dup, sorted[k]);
    }
    if (dup != SIZE_MAX)
        return fail(fmt::format("attribute '{}' at {} is already defined", raw_[dup].qname, pos(raw_[dup].start)));

    NodeId id = 0;
    if (!new_node(NodeKind::Element, current_parent(), range_of(lt, gt_end), id)) return false;
    assert(id == owner);
    NodeRec& r = doc_.nodes_[id];
    r.name = keep(qname);
    r.prefix_size = prefix_size;
    r.ns = elem_ns;
    if (doc_.attrs_.size() + order_.size() > 0xFFFFFFFFu) return fail("more than 2^32 attributes were parsed");
    r.attr_begin = static_cast<std::uint32_t>(doc_.attrs_.size());
    for (std::uint32_t i : order_) {
        const RawAttr& a = raw_[i];
        AttrRec& ar = doc_.attrs_.emplace_back();
        const Span range = range_of(a.start, a.end);
        const Span value_range = range_of(a.value_begin, a.value_end);
        ar.start = range.start;
        ar.end = range.end;
        ar.value_start = value_range.start;
        ar.value_end = value_range.end;
        ar.name = keep(a.qname);
        ar.value = a.value;
        ar.ns = a.ns;
        ar.prefix_size = a.prefix_size;
    }
    doc_.nodes_[id].attr_end = static_cast<std::uint32_t>(doc_.attrs_.size());
    if (open_.empty()) root_seen_ = true;
    if (empty) {
        unbind_to(undo_mark);
        return true;
    }
    open_.push_back(Open{id, qname, undo_mark});
    return true;
}

bool Parser::parse_close_tag(const char*& p, const char* end) {
    const char* lt = p;
    p += 2;
    std::string_view qname;
    std::uint32_t prefix_size = 0;
    if (!read_qname(p, end, qname, prefix_size)) return false;
    skip_space(p, end);
    if (p == end) return eos();
    if (*p != '>') return fail_expected('>', p, end);
    ++p;
    if (open_.size() == frames_.back().depth_base) return fail_at("unexpected close tag at ", lt);
    const Open top = open_.back();
    if (top.qname != qname)
        return fail(fmt::format("expected '{}' tag, not '{}' at {}", top.qname, qname, pos(lt)));
    NodeRec& r = doc_.nodes_[top.id];
    r.end = range_of(lt, p).end;
    r.subtree_end = static_cast<NodeId>(doc_.nodes_.size());
    unbind_to(top.undo_mark);
    open_.pop_back();
    return true;
}

bool Parser::parse_comment(const char*& p, const char* end, bool make_node) {
    const char* lt = p;
    const char* b = p + 4;
    const std::string_view rest(b, static_cast<std::size_t>(end - b));
    const std::size_t dd = rest.find("--");
    if (dd == std::string_view::npos) return eos();
    const char* e = b + dd;
    bool has_cr = false;
    if (!check_chars(b, e, has_cr)) return false;
    if (e + 2 == end) return eos();
    if (e[2] != '>') return fail(fmt::format("comment at {} contains '--'", pos(lt)));
    p = e + 3;
    if (!make_node) return true;
    NodeId id = 0;
    if (!new_node(NodeKind::Comment, current_parent(), range_of(lt, p), id)) return false;
    doc_.nodes_[id].text = keep_text(b, e, has_cr);
    return true;
}

bool Parser::parse_pi(const char*& p, const char* end, bool make_node) {
    const char* lt = p;
    p += 2;
    if (p == end) return eos();
    const char* tb = p;
    if (!scan_name(p, end)) return fail_at("invalid name token at ", tb);
    const std::string_view target(tb, static_cast<std::size_t>(p - tb));
    if (eq_ascii_nocase(target, "xml")) return fail_at("unexpected XML declaration at ", lt);
    const char* vb = p;
    const char* ve = p;
    bool has_cr = false;
    if (starts(p, end, "?>")) {
        p += 2;
    } else {
        if (p == end || (p + 1 == end && *p == '?')) return eos();
        if (!skip_space(p, end)) return fail_expected_kind("space", p, end);
        vb = p;
        const std::string_view rest(p, static_cast<std::size_t>(end - p));
        const std::size_t q = rest.find("?>");
        if (q == std::string_view::npos) return eos();
        ve = p + q;
        if (!check_chars(vb, ve, has_cr)) return false;
        p = ve + 2;
    }
    if (!make_node) return true;
    NodeId id = 0;
    if (!new_node(NodeKind::ProcessingInstruction, current_parent(), range_of(lt, p), id)) return false;
    NodeRec& r = doc_.nodes_[id];
    r.name = keep(target);
    r.text = keep_text(vb, ve, has_cr);
    return true;
}

bool Parser::open_text_node(Span range, NodeId& id) {
    const NodeId parent = current_parent();
    const NodeId last = doc_.nodes_[parent].last_child;
    if (last != kNoNode && doc_.nodes_[last].kind == NodeKind::Text) {
        NodeRec& t = doc_.nodes_[last];
        if (!(t.text.offset & kOwnedBit)) {
            const std::size_t start = doc_.owned_.size();
            doc_.owned_.append(doc_.str(t.text));
            t.text = owned_since(start);
        }
        // Nothing else is written to the buffer while a text node is the last child.
        assert((t.text.offset & ~kOwnedBit) + t.text.size == doc_.owned_.size());
        t.end = std::max(t.end, range.end);
        id = last;
        return true;
    }
    if (!new_node(NodeKind::Text, parent, range, id)) return false;
    doc_.nodes_[id].text = owned_since(doc_.owned_.size());
    return true;
}

bool Parser::append_text(std::string_view piece, Span range) {
    if (piece.empty()) return true;
    NodeId id = 0;
    if (!open_text_node(range, id)) return false;
    doc_.owned_.append(piece);
    doc_.nodes_[id].text.size += static_cast<std::uint32_t>(piece.size());
    return true;
}

bool Parser::append_text_raw(const char* b, const char* e, bool has_cr) {
    if (b == e) return true;
    const Span range = range_of(b, e);
    const NodeId parent = current_parent();
    const NodeId last = doc_.nodes_[parent].last_child;
    const bool merge = last != kNoNode && doc_.nodes_[last].kind == NodeKind::Text;
    if (!has_cr && in_source(b)) {
        const Str s = source_str(b, static_cast<std::size_t>(e - b));
        if (!merge) {
            NodeId id = 0;
            if (!new_node(NodeKind::Text, parent, range, id)) return false;
            doc_.nodes_[id].text = s;
            return true;
        }
        NodeRec& t = doc_.nodes_[last];
        if (!(t.text.offset & kOwnedBit) && t.text.offset + t.text.size == s.offset) {
            t.text.size += s.size;
            t.end = std::max(t.end, range.end);
            return true;
        }
    }
    NodeId id = 0;
    if (!open_text_node(range, id)) return false;
    const std::size_t before = doc_.owned_.size();
    if (has_cr) append_normalized_newlines(doc_.owned_, b, e);
    else doc_.owned_.append(b, e);
    doc_.nodes_[id].text.size += static_cast<std::uint32_t>(doc_.owned_.size() - before);
    return true;
}

bool Parser::parse_text(const char*& p, const char* end) {
    const char* b = p;
    bool has_cr = false;
    for (;;) {
        while (p < end && kTextTable[byte(p)] == kPlain) ++p;
        if (p == end) break;
        const std::uint8_t k = kTextTable[byte(p)];
        if (k == kMarkup) break;
        if (k == kBracket) {
            if (starts(p, end, "]]>")) return fail(fmt::format("']]>' at {} is not allowed inside a character data", pos(p)));
            ++p;
        } else if (k == kCr) {
            has_cr = has_cr || frames_.size() == 1;
            ++p;
        } else if (k == kHigh) {
            const int n = xml_char_len(p, end);
            if (n == 0) return fail_non_xml(p, end);
            p += n;
        } else {
            return fail_non_xml(p, end);
        }
    }
    return append_text_raw(b, p, has_cr);
}

bool Parser::parse_cdata(const char*& p, const char* end) {
    const char* lt = p;
    const char* b = p + 9;
    const std::string_view rest(b, static_cast<std::size_t>(end - b));
    const std::size_t close = rest.find("]]>");
    if (close == std::string_view::npos) return eos();
    const char* e = b + close;
    bool has_cr = false;
    if (!check_chars(b, e, has_cr)) return false;
    p = e + 3;
    if (b == e) return true;
    // The text node's range covers the whole section, markup included.
    const Span range = range_of(lt, p);
    NodeId id = 0;
    if (!open_text_node(range, id)) return false;
    const std::size_t before = doc_.owned_.size();
    if (has_cr) append_normalized_newlines(doc_.owned_, b, e);
    else doc_.owned_.append(b, e);
    doc_.nodes_[id].text.size += static_cast<std::uint32_t>(doc_.owned_.size() - before);
    return true;
}

bool Parser::enter_entity(Entity& e, const char* ref) {
    if (e.external)
        return fail(fmt::format("entity resolver failed at {}: external entities are never resolved", pos(ref)));
    if (e.active || frames_.size() > kMaxEntityDepth || e.value.size() > expansion_limit_ - expanded_)
        return fail_at("a possible entity reference loop is detected at ", ref);
    expanded_ += e.value.size();
    return true;
}

bool Parser::parse_reference(const char*& p, const char* end, Entity*& expand) {
    const char* amp = p;
    const char* q = p + 1;
    if (q == end) return eos();
    if (*q == '#') {
        std::uint32_t cp = 0;
        if (!scan_char_ref(q, end, cp)) {
            if (char_ref_truncated(q, end)) return eos();
            return fail_at("malformed entity reference at ", amp);
        }
        char buf[4];
        const int n = append_utf8(cp, buf);
        p = q;
        return append_text(std::string_view(buf, static_cast<std::size_t>(n)), range_of(amp, p));
    }
    const char* nb = q;
    if (!scan_name(q, end)) return fail_at("malformed entity reference at ", amp);
    if (q == end) return eos();
    if (*q != ';') return fail_at("malformed entity reference at ", amp);
    const std::string_view name(nb, static_cast<std::size_t>(q - nb));
    p = q + 1;
    if (const char* ch = predefined_entity(name)) return append_text(std::string_view(ch, 1), range_of(amp, p));
    auto it = entities_.find(name);
    if (it == entities_.end()) return fail(fmt::format("unknown entity reference '{}' at {}", name, pos(amp)));
    if (!enter_entity(it->second, amp)) return false;
    if (!pinned_) {
        pin_ = range_of(amp, p);
        pinned_ = true;
    }
    expand = &it->second;
    return true;
}

// Appends the normalised value of raw attribute text (source or replacement text) to the
// document's buffer.
bool Parser::decode_attr_value(const char* b, const char* e, std::size_t depth) {
    std::string& out = doc_.owned_;
    const char* p = b;
    while (p < e) {
        const char* run = p;
        while (p < e && *p != '&' && *p != '<' && *p != '\t' && *p != '\n' && *p != '\r') ++p;
        out.append(run, p);
        if (p == e) break;
        if (*p == '<') return fail_at("unescaped '<' found at ", p);
        if (is_space(*p)) {
            out.push_back(' ');
            if (*p == '\r' && p + 1 < e && p[1] == '\n') ++p;
            ++p;
            continue;
        }
        const char* amp = p;
        const char* q = p + 1;
        if (q < e && *q == '#') {
            std::uint32_t cp = 0;
            if (!scan_char_ref(q, e, cp)) return fail_at("malformed entity reference at ", amp);
            char buf[4];
            out.append(buf, static_cast<std::size_t>(append_utf8(cp, buf)));
            p = q;
            continue;
        }
        const char* nb = q;
        if (!scan_name(q, e) || q == e || *q != ';') return fail_at("malformed entity reference at ", amp);
        const std::string_view name(nb, static_cast<std::size_t>(q - nb));
        p = q + 1;
        if (const char* ch = predefined_entity(name)) {
            out.push_back(*ch);
            continue;
        }
        auto it = entities_.find(name);
        if (it == entities_.end()) return fail(fmt::format("unknown entity reference '{}' at {}", name, pos(amp)));
        Entity& ent = it->second;
        if (ent.external)
            return fail(fmt::format("entity resolver failed at {}: external entities are never resolved", pos(amp)));
        if (ent.active || depth >= kMaxEntityDepth || ent.value.size() > expansion_limit_ - expanded_)
            return fail_at("a possible entity reference loop is detected at ", amp);
        expanded_ += ent.value.size();
        const bool pin_here = !pinned_;
        if (pin_here) {
            pin_ = range_of(amp, p);
            pinned_ = true;
        }
        ent.active = true;
        // Recursion bounded by kMaxEntityDepth.
        const bool ok = decode_attr_value(ent.value.data(), ent.value.data() + ent.value.size(), depth + 1);
        ent.active = false;
        if (pin_here) pinned_ = false;
        if (!ok) return false;
    }
    return true;
}

bool Parser::parse_doctype(const char*& p, const char* end) {
    doctype_seen_ = true;
    p += 9;  // "<!DOCTYPE"
    if (!skip_space(p, end)) {
        if (p == end) return eos();
        return fail_expected_kind("space", p, end);
    }
    if (p == end) return eos();
    const char* nb = p;
    if (!scan_name(p, end)) return fail_at("invalid name token at ", nb);
    const bool space = skip_space(p, end);
    if (p == end) return eos();
    if (space && (starts(p, end, "SYSTEM") || starts(p, end, "PUBLIC"))) {
        if (!parse_external_id(p, end)) return false;
        skip_space(p, end);
        if (p == end) return eos();
    } else if (*p != '[' && *p != '>') {
        if (space && ends_inside(p, end, {"SYSTEM", "PUBLIC"})) return eos();
        return fail_at("invalid ExternalID at ", p);
    }
    if (*p == '[') {
        ++p;
        if (!parse_internal_subset(p, end)) return false;
        skip_space(p, end);
        if (p == end) return eos();
    }
    if (*p != '>') return fail_expected('>', p, end);
    ++p;
    return true;
}

bool Parser::parse_external_id(const char*& p, const char* end) {
    const char* at = p;
    const bool is_public = starts(p, end, "PUBLIC");
    p += 6;
    std::string_view literal;
    auto quoted = [&]() -> bool {
        if (!skip_space(p, end)) return p == end ? eos() : fail_at("invalid ExternalID at ", at);
        if (p == end) return eos();
        if (*p != '"' && *p != '\'') return fail_at("invalid ExternalID at ", at);
        const char* lb = p + 1;
        if (!read_quoted(p, end, literal)) return false;
        bool has_cr = false;
        return check_chars(lb, lb + literal.size(), has_cr);
    };
    if (!quoted()) return false;
    if (is_public && !quoted()) return false;
    return true;
}

bool Parser::parse_internal_subset(const char*& p, const char* end) {
    for (;;) {
        skip_space(p, end);
        if (p == end) return eos();
        if (*p == ']') {
            ++p;
            return true;
        }
        bool ok = true;
        if (*p == '%') {
            const char* at = p;
            ++p;
            if (!scan_name(p, end)) return fail_at("malformed entity reference at ", at);
            if (p == end) return eos();
            if (*p != ';') return fail_at("malformed entity reference at ", at);
            ++p;  // parameter entities are not expanded
        } else if (starts(p, end, "<!ENTITY")) {
            ok = parse_entity_decl(p, end);
        } else if (starts(p, end, "<!ELEMENT") || starts(p, end, "<!ATTLIST") || starts(p, end, "<!NOTATION")) {
            ok = skip_markup_decl(p, end);
        } else if (starts(p, end, "<!--")) {
            ok = parse_comment(p, end, false);
        } else if (starts(p, end, "<?")) {
            ok = parse_pi(p, end, false);
        } else {
            return fail_token(p, end, {"<!ENTITY", "<!ELEMENT", "<!ATTLIST", "<!NOTATION", "<!--", "<?"});
        }
        if (!ok) return false;
    }
}

bool Parser::skip_markup_decl(const char*& p, const char* end) {
    const char* b = p;
    p += 2;
    char quote = 0;
    while (p < end) {
        const char c = *p;
        if (quote != 0) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            ++p;
            bool has_cr = false;
            return check_chars(b, p, has_cr);
        }
        ++p;
    }
    return eos();
}

bool Parser::parse_entity_value(const char*& p, const char* end, std::string_view& value) {
    const char quote = *p;
    const char* b = p + 1;
    const char* e = static_cast<const char*>(std::memchr(b, quote, static_cast<std::size_t>(end - b)));
    if (e == nullptr) return eos();
    bool has_cr = false;
    if (!check_chars(b, e, has_cr)) return false;
    // Character references are replaced now; entity references stay for expansion at use.
    bool copy = has_cr;
    for (const char* q = b; q < e; ++q) {
        if (*q != '&') continue;
        const char* r = q + 1;
        if (r < e && *r == '#') {
            std::uint32_t cp = 0;
            if (!scan_char_ref(r, e, cp)) return fail_at("malformed entity reference at ", q);
            copy = true;
        } else if (!scan_name(r, e) || r == e || *r != ';') {
            return fail_at("malformed entity reference at ", q);
        }
        q = r - 1;
    }
    p = e + 1;
    if (!copy) {
        value = std::string_view(b, static_cast<std::size_t>(e - b));
        return true;
    }
    std::string& out = entity_texts_.emplace_back();
    std::string raw;
    append_normalized_newlines(raw, b, e);
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '&' && i + 1 < raw.size() && raw[i + 1] == '#') {
            const char* r = raw.data() + i + 1;
            std::uint32_t cp = 0;
            scan_char_ref(r, raw.data() + raw.size(), cp);
            char buf[4];
            out.append(buf, static_cast<std::size_t>(append_utf8(cp, buf)));
            i = static_cast<std::size_t>(r - raw.data()) - 1;
        } else {
            out.push_back(raw[i]);
        }
    }
    value = out;
    return true;
}

bool Parser::parse_entity_decl(const char*& p, const char* end) {
    p += 8;  // "<!ENTITY"
    auto need_space = [&]() -> bool {
        if (skip_space(p, end)) return p != end || eos();
        return p == end ? eos() : fail_expected_kind("space", p, end);
    };
    if (!need_space()) return false;
    bool parameter = false;
    if (*p == '%') {
        parameter = true;
        ++p;
        if (!need_space()) return false;
    }
    const char* nb = p;
    if (!scan_name(p, end)) return fail_at("invalid name token at ", nb);
    const std::string_view name(nb, static_cast<std::size_t>(p - nb));
    if (!need_space()) return false;
    Entity ent;
    if (*p == '"' || *p == '\'') {
        if (!parse_entity_value(p, end, ent.value)) return false;
    } else if (starts(p, end, "SYSTEM") || starts(p, end, "PUBLIC")) {
        if (!parse_external_id(p, end)) return false;
        ent.external = true;
        const bool space = skip_space(p, end);
        if (space && !parameter && starts(p, end, "NDATA")) {
            p += 5;
            if (!need_space()) return false;
            const char* ndb = p;
            if (!scan_name(p, end)) return fail_at("invalid name token at ", ndb);
        }
    } else {
        if (ends_inside(p, end, {"SYSTEM", "PUBLIC"})) return eos();
        return fail_at("invalid ExternalID at ", p);
    }
    skip_space(p, end);
    if (p == end) return eos();
    if (*p != '>') return fail_expected('>', p, end);
    ++p;
    // The first declaration of a name binds; the predefined entities keep their meaning.
    if (!parameter && predefined_entity(name) == nullptr) entities_.try_emplace(name, ent);
    return true;
}

// ---------------------------------------------------------------------------------------
// Document and handles

std::expected<Document, Error> Document::parse(std::string_view text, const Options& options) {
    if (text.size() > kMaxTextSize) return std::unexpected(Error{"XML text exceeds 2 GiB"});
    Document doc;
    doc.source_ = text;
    Parser parser(text, options, doc);
    if (!parser.run()) return std::unexpected(parser.take_error());
    return doc;
}

Node Document::root_element() const {
    return root().first_element_child();
}

Node Document::node(NodeId id) const {
    if (id >= nodes_.size()) throw std::out_of_range("tsr::xml::Document::node: id out of range");
    return Node(this, id);
}

Node Node::first_element_child() const {
    for (Node c = first_child(); c; c = c.next_sibling())
        if (c.is_element()) return c;
    return Node();
}

std::string_view Node::qualified_name() const {
    const NodeRec& r = rec();
    if (r.kind != NodeKind::Element && r.kind != NodeKind::ProcessingInstruction) return {};
    return doc_->str(r.name);
}

std::string_view Node::local_name() const {
    const NodeRec& r = rec();
    const std::string_view q = qualified_name();
    return r.prefix_size ? q.substr(r.prefix_size + 1) : q;
}

std::string_view Node::prefix() const {
    const NodeRec& r = rec();
    return qualified_name().substr(0, r.prefix_size);
}

std::string_view Node::namespace_uri() const {
    const NodeRec& r = rec();
    if (r.kind != NodeKind::Element || r.ns == kNoNamespace) return {};
    return doc_->namespaces_[r.ns];
}

bool Node::has_name(std::string_view ns, std::string_view local) const {
    return is_element() && local_name() == local && namespace_uri() == ns;
}

Attributes Node::attributes() const {
    const NodeRec& r = rec();
    if (r.kind != NodeKind::Element) return {};
    return Attributes{AttributeIterator(doc_, r.attr_begin), AttributeIterator(doc_, r.attr_end)};
}

std::optional<std::string_view> Node::attribute(std::string_view local_name) const {
    for (Attribute a : attributes())
        if (a.rec().ns == kNoNamespace && a.local_name() == local_name) return a.value();
    return std::nullopt;
}

std::optional<std::string_view> Node::attribute(std::string_view ns, std::string_view local_name) const {
    for (Attribute a : attributes())
        if (a.local_name() == local_name && a.namespace_uri() == ns) return a.value();
    return std::nullopt;
}

std::optional<std::string_view> Node::lookup_namespace_uri(std::string_view prefix) const {
    if (prefix == "xml") return kXmlNamespace;
    for (Node n = *this; n; n = n.parent()) {
        const auto& decls = doc_->decls_;
        auto it = std::lower_bound(decls.begin(), decls.end(), n.id_,
                                   [](const DeclRec& d, NodeId id) { return d.owner < id; });
        for (; it != decls.end() && it->owner == n.id_; ++it) {
            const DeclRec& d = *it;
            if (doc_->str(d.prefix) != prefix) continue;
            if (d.ns == kNoNamespace) return std::nullopt;
            return std::string_view(doc_->namespaces_[d.ns]);
        }
    }
    return std::nullopt;
}

std::string_view Node::text() const {
    const NodeRec& r = rec();
    switch (r.kind) {
        case NodeKind::Text:
        case NodeKind::Comment:
        case NodeKind::ProcessingInstruction:
            return doc_->str(r.text);
        case NodeKind::Element: {
            const Node c = first_child();
            return c && c.is_text() ? c.text() : std::string_view();
        }
        case NodeKind::Root:
            break;
    }
    return {};
}

std::string_view Attribute::namespace_uri() const {
    const std::uint32_t ns = rec().ns;
    return ns == kNoNamespace ? std::string_view() : std::string_view(doc_->namespaces_[ns]);
}
std::string_view Attribute::qualified_name() const { return doc_->str(rec().name); }
std::string_view Attribute::local_name() const {
    const std::uint32_t n = rec().prefix_size;
    return n ? qualified_name().substr(n + 1) : qualified_name();
}
std::string_view Attribute::prefix() const { return qualified_name().substr(0, rec().prefix_size); }
std::string_view Attribute::value() const { return doc_->str(rec().value); }
Range Attribute::range() const { return Range{rec().start, rec().end}; }
Range Attribute::value_range() const { return Range{rec().value_start, rec().value_end}; }

}  // namespace tsr::xml
