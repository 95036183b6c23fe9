#include "text/svg_type/family_list.h"

#include <array>

#include "document/records_schema.h"
#include "document/records_text.h"
#include "json/text_reader.h"
#include "text/svg_type_records.h"
#include "typography/font_registry.h"

namespace tsr::svg_type {

namespace {

constexpr std::array<std::string_view, 5> kGeneric = {"serif", "sans-serif", "cursive", "fantasy", "monospace"};
constexpr std::array<std::string_view, 5> kWideKeywords = {"inherit", "initial", "unset", "default", "revert"};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_name_start(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80; }
// Colons are let into unquoted names so that project font keys ("tsrtype:" and an id) read
// without quotes.
bool is_name_char(unsigned char c) { return is_name_start(c) || (c >= '0' && c <= '9') || c == '-' || c == ':'; }

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// A backslash escape at value[i] (the backslash); appends what it stands for.
bool read_escape(std::string_view v, std::size_t& i, std::string& out) {
    ++i;
    if (i >= v.size()) return false;
    if (is_hex(v[i])) {
        std::uint32_t cp = 0;
        std::size_t n = 0;
        while (i < v.size() && n < 6 && is_hex(v[i])) {
            const char c = v[i];
            cp = cp * 16 + static_cast<std::uint32_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
            ++i;
            ++n;
        }
        if (i < v.size() && is_space(v[i])) ++i;
        if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
        json::append_utf8(out, cp);
        return true;
    }
    if (v[i] == '\n') return false;
    out += v[i++];
    return true;
}

// An identifier at v[i]; false when there is none.
bool read_ident(std::string_view v, std::size_t& i, std::string& out) {
    const std::size_t begin = i;
    if (i < v.size() && v[i] == '-') {
        out += '-';
        ++i;
    }
    if (i >= v.size()) return false;
    if (v[i] == '\\') {
        if (!read_escape(v, i, out)) return false;
    } else if (is_name_start(static_cast<unsigned char>(v[i])) || (v[i] == '-' && i > begin)) {
        out += v[i++];
    } else {
        return false;
    }
    while (i < v.size()) {
        if (v[i] == '\\') {
            if (!read_escape(v, i, out)) return false;
        } else if (is_name_char(static_cast<unsigned char>(v[i]))) {
            out += v[i++];
        } else {
            break;
        }
    }
    return true;
}

void skip_space(std::string_view v, std::size_t& i) {
    while (i < v.size() && is_space(v[i])) ++i;
}

void walk_families(const TextNode& node, const auto& visit) {
    const auto* element = std::get_if<text_node::Element>(&node.v);
    if (element == nullptr) return;
    if (auto it = element->attributes.find("font-family"); it != element->attributes.end())
        if (auto list = parse_family_list(it->second))
            for (const FamilyListEntry& e : *list) visit(e);
    for (const TextNode& child : element->children) walk_families(child, visit);
}

}  // namespace

std::optional<std::vector<FamilyListEntry>> parse_family_list(std::string_view v) {
    std::vector<FamilyListEntry> out;
    std::size_t i = 0;
    for (;;) {
        skip_space(v, i);
        if (i >= v.size()) return std::nullopt;  // empty value or entry after a comma
        FamilyListEntry entry;
        if (v[i] == '"' || v[i] == '\'') {
            const char quote = v[i++];
            bool closed = false;
            while (i < v.size()) {
                if (v[i] == quote) {
                    ++i;
                    closed = true;
                    break;
                }
                if (v[i] == '\n') return std::nullopt;
                if (v[i] == '\\') {
                    if (i + 1 < v.size() && v[i + 1] == '\n') {
                        i += 2;
                        continue;
                    }
                    if (!read_escape(v, i, entry.name)) return std::nullopt;
                    continue;
                }
                entry.name += v[i++];
            }
            if (!closed) return std::nullopt;
            skip_space(v, i);
        } else {
            std::vector<std::string> words;
            bool escaped_first = false;
            while (i < v.size() && v[i] != ',') {
                std::string word;
                const bool starts_escaped = v[i] == '\\';
                if (!read_ident(v, i, word)) return std::nullopt;
                if (words.empty()) escaped_first = starts_escaped;
                words.push_back(std::move(word));
                skip_space(v, i);
            }
            if (words.empty()) return std::nullopt;
            for (std::size_t w = 0; w < words.size(); ++w) entry.name += (w > 0 ? " " : "") + words[w];
            if (words.size() == 1 && !escaped_first) {
                const std::string lower = ascii_lower(words[0]);
                for (std::string_view k : kWideKeywords)
                    if (lower == k) return std::nullopt;
                for (std::string_view g : kGeneric)
                    if (lower == g) {
                        entry.generic = true;
                        entry.name = lower;
                    }
            }
        }
        out.push_back(std::move(entry));
        if (i >= v.size()) return out;
        if (v[i] != ',') return std::nullopt;
        ++i;
    }
}

std::vector<std::string> registered_font_families(std::string_view value) {
    std::vector<std::string> out;
    const auto list = parse_family_list(value);
    if (!list) return out;
    for (const FamilyListEntry& e : *list)
        if (!e.generic && e.name.size() >= text::kProjectFontPrefix.size() && e.name.starts_with(text::kProjectFontPrefix))
            out.push_back(e.name);
    return out;
}

void collect_font_families(const TextNode& root, std::set<std::string>& families) {
    walk_families(root, [&](const FamilyListEntry& e) { families.insert(e.name); });
}

void collect_font_sources(const TextNode& root, std::set<std::string>& keys) {
    walk_families(root, [&](const FamilyListEntry& e) {
        if (!e.generic && (text::is_project_font_key(e.name) || text::is_font_registered(e.name))) keys.insert(e.name);
    });
}

}  // namespace tsr::svg_type

namespace tsr::svg_type {

std::string css_quote(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\\') out += "\\\\";
        else if (c == '\'') out += "\\'";
        else out += c;
    }
    out += '\'';
    return out;
}

std::string rename_family_list(const FamilyRenames& map, std::string_view value) {
    const auto families = parse_family_list(value);
    if (!families) return std::string(value);
    std::string out;
    for (const FamilyListEntry& f : *families) {
        if (!out.empty()) out += ", ";
        if (f.generic) {
            out += f.name;
            continue;
        }
        const auto it = map.find(f.name);
        out += css_quote(it != map.end() && it->second ? *it->second : f.name);
    }
    return out;
}

std::expected<void, std::string> rename_font_families(TextNode& node, const std::optional<std::string>& inherited,
                                                      std::uint64_t& counter, const FamilyRenames& map) {
    if (const auto* leaf = std::get_if<text_node::Characters>(&node.v)) {
        counter += leaf->count;
        return {};
    }
    auto& el = std::get<text_node::Element>(node.v);
    std::optional<std::string> family = inherited;
    if (auto it = el.attributes.find("font-family"); it != el.attributes.end() && it->second != "unset" && it->second != "inherit")
        family = it->second;
    for (TextNode& child : el.children)
        if (auto r = rename_font_families(child, family, counter, map); !r) return r;
    if (family) el.attributes["font-family"] = rename_family_list(map, *family);
    return {};
}

std::expected<void, std::string> rename_flow_source_fonts(TextNode& node, const FamilyRenames& map) {
    auto* el = std::get_if<text_node::Element>(&node.v);
    if (el == nullptr) return {};
    if (auto it = el->attributes.find("data-tsr-flow-source"); it != el->attributes.end()) {
        auto source = schema::from_text<FlowSource>(it->second);
        if (!source) return std::unexpected(source.error());
        std::uint64_t counter = 0;
        if (auto r = rename_font_families(source->root, std::nullopt, counter, map); !r) return r;
        it->second = FlowSource::to_json(*source);
    }
    for (TextNode& child : el->children)
        if (auto r = rename_flow_source_fonts(child, map); !r) return r;
    return {};
}

}  // namespace tsr::svg_type

namespace tsr {

void TextNode::collect_registered_fonts(std::set<std::string>& fonts) const {
    const auto* element = std::get_if<text_node::Element>(&v);
    if (element == nullptr) return;
    if (auto it = element->attributes.find("font-family"); it != element->attributes.end())
        for (std::string& name : svg_type::registered_font_families(it->second)) fonts.insert(std::move(name));
    for (const TextNode& child : element->children) child.collect_registered_fonts(fonts);
}

}  // namespace tsr
