#pragma once
// Random documents and random edits for the property tests. Every edit carries the values the
// document holds before it, as the commands that build edits do; a share of them name layers
// or objects that do not exist.
#include <cstddef>
#include <cstdint>
#include <random>
#include <variant>

#include "document/edit.h"

namespace tsr::testing {

inline constexpr std::size_t kEditKinds = std::variant_size_v<DocumentEdit::Kind>;

class RandomDocs {
public:
    explicit RandomDocs(std::uint64_t seed) : rng_(seed) {}

    Document document();
    // An edit of kind `kind` (the variant index) against `doc`.
    DocumentEdit edit(const Document& doc, std::size_t kind);
    DocumentEdit any_edit(const Document& doc);

    Shape shape();
    Layer vector_layer(int shapes);
    Layer raster_layer();
    Pixels pixels(std::uint32_t w, std::uint32_t h);
    Style style();
    Geom geom();

    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }
    // A value on a grid of quarters, so that every written form is short and exact.
    float number(float lo, float hi) {
        return lo + 0.25f * static_cast<float>(below(static_cast<int>((hi - lo) * 4) + 1));
    }

private:
    Pt point() { return {number(-50, 50), number(-50, 50)}; }
    Rgba color();
    Fill fill();
    FilterStack filters();
    TextWrap text_wrap();
    FrameLayout layout();
    std::vector<ArtworkMask> artwork_masks(const Document& doc);
    Motion motion(const Document& doc);
    Channel channel();
    QuickMask quick_mask();
    std::vector<Guide> guides();
    std::vector<Artboard> artboards();
    std::vector<CommentPin> comments();
    std::vector<DesignToken> tokens();
    ScreenExportSettings screen_export();
    std::vector<LinkedStyle> linked_styles();
    std::optional<CloudLink> cloud();
    std::vector<SourceAttachment> sources();
    OptionalBox<SvgFilterGraph> svg_filter();
    LayerKind random_kind();

    // A layer index: mostly an existing one, sometimes one past the end.
    DocumentEdit::Index layer_index(const Document& doc);
    // Mostly a layer that passes the test, so that kinds with needs get applied.
    template <class F>
    DocumentEdit::Index layer_where(const Document& doc, F&& test) {
        std::vector<std::size_t> fit;
        for (std::size_t i = 0; i < doc.layers.size(); ++i)
            if (test(doc.layers[i])) fit.push_back(i);
        if (fit.empty() || chance(0.2)) return layer_index(doc);
        return fit[static_cast<std::size_t>(below(static_cast<int>(fit.size())))];
    }
    // (layer, object) of an existing shape, or a pair that names nothing.
    std::pair<DocumentEdit::Index, DocumentEdit::ObjectId> shape_ref(const Document& doc);
    DocumentEdit batch(const Document& doc);

    std::mt19937_64 rng_;
};

}  // namespace tsr::testing
