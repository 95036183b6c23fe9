#include "svg/sanitize.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

#include "svg/markup.h"
#include "xml/xml.h"

namespace tsr::svg {
namespace {

constexpr std::string_view kOpen =
    "<tsr-fragment xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\">";
constexpr std::string_view kClose = "</tsr-fragment>";

constexpr std::array<std::string_view, 52> kElements = {
    "g", "defs", "symbol", "use", "path", "rect", "circle", "ellipse", "line", "polyline", "polygon",
    "text", "tspan", "textPath", "title", "desc", "linearGradient", "radialGradient", "stop", "pattern",
    "clipPath", "mask", "marker", "image", "filter", "feBlend", "feColorMatrix", "feComponentTransfer",
    "feComposite", "feConvolveMatrix", "feDiffuseLighting", "feDisplacementMap", "feDistantLight",
    "feDropShadow", "feFlood", "feFuncA", "feFuncB", "feFuncG", "feFuncR", "feGaussianBlur", "feImage",
    "feMerge", "feMergeNode", "feMorphology", "feOffset", "fePointLight", "feSpecularLighting",
    "feSpotLight", "feTile", "feTurbulence", "switch", "metadata"};

std::string lower_compact(std::string_view v) {
    // Browsers ignore whitespace and control characters inside scheme names.
    std::string s;
    for (unsigned char c : v)
        if (c > 0x20) s += static_cast<char>(std::tolower(c));
    return s;
}

bool starts_with_ci(std::string_view s, std::string_view p) {
    return s.size() >= p.size() &&
           std::equal(p.begin(), p.end(), s.begin(), [](char a, char b) { return std::tolower(a) == std::tolower(b); });
}

bool is_local_or_data(std::string_view value) {
    const std::string v = lower_compact(value);
    return v.empty() || v.front() == '#' || v.starts_with("data:");
}

// Every url(...) in the value names a local fragment or a data URL.
bool urls_are_local(std::string_view value) {
    const std::string v = lower_compact(value);
    if (v.find("javascript:") != std::string::npos || v.find("expression(") != std::string::npos ||
        v.find("@import") != std::string::npos)
        return false;
    for (std::size_t at = v.find("url("); at != std::string::npos; at = v.find("url(", at + 4)) {
        std::string_view rest = std::string_view(v).substr(at + 4);
        if (!rest.empty() && (rest.front() == '\'' || rest.front() == '"')) rest.remove_prefix(1);
        if (!(rest.starts_with("#") || rest.starts_with("data:"))) return false;
    }
    return true;
}

// Prefixes the ids named by url(#id) and by a leading "#id".
std::string prefix_refs(std::string_view value, std::string_view prefix, bool whole_is_ref) {
    std::string out;
    if (whole_is_ref) {
        std::size_t i = 0;
        while (i < value.size() && std::isspace(static_cast<unsigned char>(value[i]))) ++i;
        if (i < value.size() && value[i] == '#') {
            out.append(value.substr(0, i + 1));
            out.append(prefix);
            out.append(value.substr(i + 1));
            return out;
        }
        return std::string(value);
    }
    std::size_t last = 0;
    for (std::size_t at = value.find("url("); at != std::string_view::npos; at = value.find("url(", at + 4)) {
        std::size_t h = at + 4;
        while (h < value.size() && (value[h] == '\'' || value[h] == '"' || value[h] == ' ')) ++h;
        if (h < value.size() && value[h] == '#') {
            out.append(value.substr(last, h + 1 - last));
            out.append(prefix);
            last = h + 1;
        }
    }
    out.append(value.substr(last));
    return out;
}

struct Edit {
    std::size_t start, end;
    std::string text;
};

}  // namespace

std::optional<std::string> sanitize_fragment(std::string_view fragment, std::string_view prefix) {
    std::string wrapped;
    wrapped.reserve(fragment.size() + kOpen.size() + kClose.size());
    wrapped.append(kOpen).append(fragment).append(kClose);
    auto doc = xml::Document::parse(wrapped);
    if (!doc) return std::nullopt;
    const std::size_t base = kOpen.size();
    std::vector<Edit> edits;
    const xml::Node root = doc->root_element();

    // Walk in document order; skip the subtrees of removed nodes.
    const auto count = static_cast<xml::NodeId>(doc->node_count());
    for (xml::NodeId id = root.id() + 1; id < root.subtree_end();) {
        const xml::Node n = doc->node(id);
        if (n.kind() == xml::NodeKind::ProcessingInstruction ||
            (n.is_element() && (n.namespace_uri() != "http://www.w3.org/2000/svg" ||
                                std::find(kElements.begin(), kElements.end(), n.local_name()) == kElements.end()))) {
            edits.push_back({n.range().start, n.range().end, {}});
            id = n.subtree_end();
            continue;
        }
        if (n.is_element()) {
            for (const xml::Attribute a : n.attributes()) {
                const std::string_view local = a.local_name();
                const std::string_view ns = a.namespace_uri();
                const bool is_href = local == "href" && (ns.empty() || ns == "http://www.w3.org/1999/xlink");
                bool drop = starts_with_ci(local, "on") || (ns == xml::kXmlNamespace && local == "base") ||
                            (!ns.empty() && ns != "http://www.w3.org/1999/xlink" && ns != xml::kXmlNamespace &&
                             ns != xml::kXmlnsNamespace);
                if (!drop && is_href) drop = !is_local_or_data(a.value());
                if (!drop && !is_href) drop = !urls_are_local(a.value());
                if (drop) {
                    // Take the whitespace before the attribute with it.
                    std::size_t s = a.range().start;
                    while (s > 0 && std::isspace(static_cast<unsigned char>(wrapped[s - 1]))) --s;
                    edits.push_back({s, a.range().end, {}});
                    continue;
                }
                // The output declares no xlink prefix, so xlink:href becomes the plain SVG 2 href.
                if (is_href && !ns.empty()) {
                    const std::string v = prefix.empty() ? std::string(a.value()) : prefix_refs(a.value(), prefix, true);
                    edits.push_back({a.range().start, a.range().end, "href=\"" + escape_attribute(v) + "\""});
                    continue;
                }
                if (prefix.empty()) continue;
                std::string v;
                if (local == "id" && ns.empty())
                    v = std::string(prefix) + std::string(a.value());
                else if (is_href)
                    v = prefix_refs(a.value(), prefix, true);
                else if (a.value().find("url(") != std::string_view::npos)
                    v = prefix_refs(a.value(), prefix, false);
                else
                    continue;
                edits.push_back({a.value_range().start, a.value_range().end, escape_attribute(v)});
            }
        }
        ++id;
        (void)count;
    }
    std::sort(edits.begin(), edits.end(), [](const Edit& x, const Edit& y) { return x.start < y.start; });
    std::string out;
    std::size_t at = base;
    for (const Edit& e : edits) {
        if (e.start < at) continue;  // inside a removed element
        out.append(wrapped, at, e.start - at);
        out += e.text;
        at = e.end;
    }
    out.append(wrapped, at, wrapped.size() - kClose.size() - at);
    return out;
}

}  // namespace tsr::svg
