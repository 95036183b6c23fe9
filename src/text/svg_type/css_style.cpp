#include "text/svg_type/css_style.h"

#include <tuple>

#include "xml/xml.h"

namespace tsr::svg {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string strip_comments(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        if (s.compare(i, 2, "/*") == 0) {
            const auto end = s.find("*/", i + 2);
            if (end == std::string_view::npos) break;
            i = end + 2;
            out += ' ';
            continue;
        }
        out += s[i++];
    }
    return out;
}

// Splits at `sep` outside quotes and brackets.
std::vector<std::string_view> split_top(std::string_view s, char sep) {
    std::vector<std::string_view> out;
    int depth = 0;
    char quote = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (quote != 0) {
            if (c == '\\') ++i;
            else if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '(' || c == '[') {
            ++depth;
        } else if ((c == ')' || c == ']') && depth > 0) {
            --depth;
        } else if (c == sep && depth == 0) {
            out.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    }
    out.push_back(s.substr(start));
    return out;
}

bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}

std::optional<CssSelector> parse_selector(std::string_view text) {
    text = trim(text);
    if (text.empty()) return std::nullopt;
    CssSelector sel;
    std::size_t i = 0;
    auto name = [&]() {
        const std::size_t b = i;
        while (i < text.size() && is_name_char(text[i])) ++i;
        return std::string(text.substr(b, i - b));
    };
    if (text[0] == '*') {
        sel.element = "*";
        i = 1;
    } else if (is_name_char(text[0])) {
        sel.element = name();
    }
    while (i < text.size()) {
        const char c = text[i++];
        std::string n = name();
        if (n.empty()) return std::nullopt;
        if (c == '.') sel.classes.push_back(std::move(n));
        else if (c == '#' && !sel.id) sel.id = std::move(n);
        else return std::nullopt;
    }
    return sel;
}

std::tuple<int, int, int> specificity(const CssSelector& s) {
    return {s.id ? 1 : 0, static_cast<int>(s.classes.size()), s.element.empty() || s.element == "*" ? 0 : 1};
}

bool matches(const CssSelector& s, const xml::Node& element) {
    if (!s.element.empty() && s.element != "*" && s.element != element.local_name()) return false;
    if (s.id && element.attribute("id") != *s.id) return false;
    if (!s.classes.empty()) {
        const std::string_view classes = element.attribute("class").value_or("");
        for (const std::string& want : s.classes) {
            bool found = false;
            std::size_t i = 0;
            while (i < classes.size() && !found) {
                while (i < classes.size() && is_space(classes[i])) ++i;
                const std::size_t b = i;
                while (i < classes.size() && !is_space(classes[i])) ++i;
                found = classes.substr(b, i - b) == want;
            }
            if (!found) return false;
        }
    }
    return true;
}

}  // namespace

std::vector<CssDeclaration> parse_declarations(std::string_view block) {
    std::vector<CssDeclaration> out;
    const std::string clean = strip_comments(block);
    for (std::string_view decl : split_top(clean, ';')) {
        const auto colon = decl.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view name = trim(decl.substr(0, colon));
        std::string_view value = trim(decl.substr(colon + 1));
        if (name.empty()) continue;
        bool important = false;
        if (const auto bang = value.rfind('!'); bang != std::string_view::npos &&
                                                lower(trim(value.substr(bang + 1))) == "important") {
            important = true;
            value = trim(value.substr(0, bang));
        }
        out.push_back({lower(name), std::string(value), important});
    }
    return out;
}

StyleContext StyleContext::from_sheet(std::string_view sheet) {
    StyleContext ctx;
    const std::string clean = strip_comments(sheet);
    const std::string_view s = clean;
    std::size_t i = 0;
    while (i < s.size()) {
        const auto open = s.find('{', i);
        if (open == std::string_view::npos) break;
        // The matching brace, so that nested blocks of at-rules are passed over whole.
        std::size_t close = open + 1;
        for (int depth = 1; close < s.size(); ++close) {
            if (s[close] == '{') ++depth;
            if (s[close] == '}' && --depth == 0) break;
        }
        std::string_view prelude = trim(s.substr(i, open - i));
        // Statements such as @import end at their semicolon.
        while (prelude.starts_with("@") && prelude.find(';') != std::string_view::npos)
            prelude = trim(prelude.substr(prelude.find(';') + 1));
        if (!prelude.starts_with("@")) {
            CssRule rule;
            bool all_simple = true;
            for (std::string_view part : split_top(prelude, ',')) {
                auto sel = parse_selector(part);
                if (!sel) all_simple = false;
                else rule.selectors.push_back(std::move(*sel));
            }
            // A selector list with one selector it cannot read is dropped whole, as in CSS.
            if (all_simple && !rule.selectors.empty()) {
                rule.declarations = parse_declarations(s.substr(open + 1, close - open - 1));
                ctx.rules.push_back(std::move(rule));
            }
        }
        i = close + 1;
    }
    return ctx;
}

StyleContext StyleContext::from_document(const xml::Document& document) {
    std::string sheets;
    for (xml::Node n : document.nodes()) {
        if (!n.is_element() || n.local_name() != "style") continue;
        for (xml::Node c : n.children())
            if (c.is_text()) sheets.append(c.text());
        sheets += '\n';
    }
    return from_sheet(sheets);
}

std::optional<std::string> css_property_value(const xml::Node& element, const StyleContext& context,
                                              std::string_view name) {
    std::optional<std::string> value;
    // (important, origin, specificity, order): the largest wins.
    using Rank = std::tuple<bool, int, std::tuple<int, int, int>, std::size_t>;
    std::optional<Rank> best;
    auto offer = [&](const Rank& rank, std::string_view v) {
        if (!best || *best <= rank) {
            best = rank;
            value = std::string(v);
        }
    };
    for (const xml::Attribute a : element.attributes())
        if (a.namespace_uri().empty() && a.local_name() == name) offer(Rank{false, 0, {}, 0}, trim(a.value()));
    std::size_t order = 0;
    for (const CssRule& rule : context.rules) {
        ++order;
        std::optional<std::tuple<int, int, int>> spec;
        for (const CssSelector& sel : rule.selectors)
            if (matches(sel, element) && (!spec || *spec < specificity(sel))) spec = specificity(sel);
        if (!spec) continue;
        for (const CssDeclaration& d : rule.declarations)
            if (d.name == name) offer(Rank{d.important, 1, *spec, order}, d.value);
    }
    if (auto style = element.attribute("style"))
        for (const CssDeclaration& d : parse_declarations(*style))
            if (d.name == name) offer(Rank{d.important, 2, {}, 0}, d.value);
    return value;
}

}  // namespace tsr::svg
