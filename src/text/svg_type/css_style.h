#pragma once
// The CSS value of a property for an element of a parsed SVG document: its presentation
// attribute, then the rules of the document's style sheets, then its style attribute.
// Kept with SVG type until the SVG scene module takes CSS over.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tsr::xml {
class Document;
class Node;
}  // namespace tsr::xml

namespace tsr::svg {

struct CssDeclaration {
    std::string name;  // lowercase
    std::string value;  // trimmed, without "!important"
    bool important = false;
};

// One compound selector of a rule: an optional element name (empty or "*": any), classes and
// an id. Selectors with combinators, attributes or pseudo-classes are not kept.
struct CssSelector {
    std::string element;
    std::vector<std::string> classes;
    std::optional<std::string> id;
};

struct CssRule {
    std::vector<CssSelector> selectors;
    std::vector<CssDeclaration> declarations;
};

// The style sheets of one document (the text of its `style` elements, in document order).
struct StyleContext {
    std::vector<CssRule> rules;
    static StyleContext from_document(const xml::Document& document);
    static StyleContext from_sheet(std::string_view sheet);
};

// The declarations of a style attribute or rule block, in order.
std::vector<CssDeclaration> parse_declarations(std::string_view block);

// The property's value for the element: its presentation attribute (trimmed), replaced by
// matching style-sheet rules and by the style attribute, by the CSS cascade; none when
// nothing sets it.
std::optional<std::string> css_property_value(const xml::Node& element, const StyleContext& context,
                                              std::string_view name);

}  // namespace tsr::svg
