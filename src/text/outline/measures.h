#pragma once
// Connects the geometry's text bounds to the text modules: laid-out SVG type, composed size and
// glyph outlines.

namespace tsr::text {

// Call once at start-up, before documents are measured.
void install_text_measures();

}  // namespace tsr::text
