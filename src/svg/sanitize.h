#pragma once
// Allow-list sanitiser for SVG fragments that come from files (pattern sources, filter
// graphs) before they are written into output.
#include <optional>
#include <string>
#include <string_view>

namespace tsr::svg {

// The fragment (one or more elements) with everything outside the allow-list cut out:
// elements other than plain SVG shapes, paint servers, filters and text (so no script,
// style, foreignObject, animation); attributes named on* in any letter case; references
// that are not local fragments ("#id", "url(#id)") or data URLs. With `id_prefix`, every
// id and every local reference to one gets the prefix. Kept bytes are copied, never
// re-serialised; rewritten attribute values are escaped, and xlink:href becomes href so that
// the output needs no xlink declaration. None when the fragment does not parse as XML.
std::optional<std::string> sanitize_fragment(std::string_view fragment, std::string_view id_prefix = {});

}  // namespace tsr::svg
