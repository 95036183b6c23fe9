#pragma once
// The built-in demo artwork and its image export, without a window or an application object:
// the `--export-demo` mode needs nothing more.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "document/document.h"

namespace tsr::app {

inline constexpr std::size_t kDemoArtLayer = 1;

// The five demo shapes in the order they are added, each with a fresh id; the texts take the
// font that new text gets (empty: the fallback font).
std::vector<Shape> demo_shapes(const std::string& text_font = {});

// "tessarine", 1440 × 900 at 72 dpi with one artboard, and five shapes on the layer at index 1:
// the backdrop, a star, a dot and two lines of text.
Document build_demo_document(const std::string& text_font = {});

// Renders the document at scale 1 as PNG and writes it to `path`, replacing an existing file
// whole or not at all.
std::expected<void, std::string> export_demo_image(const Document& doc, const std::filesystem::path& path);

}  // namespace tsr::app
