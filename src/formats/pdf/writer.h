#pragma once
// The PDF writer's state and its page-content builders. Internal to the PDF module and its tests:
// it carries the PDF object library's headers.
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "document/artwork_mask.h"
#include "document/blend_mode.h"
#include "document/style.h"
#include "geom/primitives.h"

namespace tsr {
struct Document;
struct Layer;
struct Shape;
namespace raster {
class Path;
}
}  // namespace tsr

namespace tsr::pdf::export_ {

using Result = std::expected<void, std::string>;

inline constexpr std::uint32_t kMaxDepth = 64;

// Left, top, right, bottom in page space; every form's BBox.
struct PageBox {
    float left = 0;
    float top = 0;
    float right = 0;
    float bottom = 0;
};

struct PdfOperation {
    std::string op;
    std::vector<QPDFObjectHandle> operands;
};

// One content stream under construction and the resources it names.
class PdfContent {
public:
    std::vector<PdfOperation> ops;
    // Category ("ExtGState", "XObject", ...) to resource name to value.
    std::map<std::string, std::map<std::string, QPDFObjectHandle>> resources;

    void push(std::string op, std::vector<QPDFObjectHandle> operands = {});
    void push_reals(std::string op, std::initializer_list<float> values);
    // "R" and the object number, registered under the category.
    std::string register_resource(const std::string& category, int object);
    void resource_op(std::string op, const std::string& category, int object);
    // Appends the nested operations and takes over its resources, names kept.
    void merge(const PdfContent& nested);
    // One operation per line.
    std::string encode() const;
};

// Layers and shapes that some artwork mask of a document draws; they are not painted on their own.
struct MaskSourceSet {
    std::unordered_map<std::uint64_t, bool> layers;
    std::map<std::pair<std::uint64_t, std::uint64_t>, bool> shapes;
};

// One export: the object table and the caches that keep images and graphics states unique.
class PdfWriter {
public:
    PdfWriter();
    PdfWriter(const PdfWriter&) = delete;
    PdfWriter& operator=(const PdfWriter&) = delete;

    QPDF& pdf() { return *pdf_; }
    int last_object() const;
    // A new indirect object numbered last + 1.
    int add(QPDFObjectHandle object);
    int add_stream(QPDFObjectHandle dictionary, std::string data);
    // The next object number, kept for a stream whose data is written later.
    int reserve_stream();
    void fill_stream(int number, std::string data);
    QPDFObjectHandle object(int number);
    QPDFObjectHandle reference(int number) { return object(number); }
    // Appends the note unless an equal one is there.
    void add_note(std::string note);

    // Layer optional-content entries: "L" and the layer id to the group's reference.
    QPDFObjectHandle properties = QPDFObjectHandle::newDictionary();
    std::unordered_map<std::uint64_t, int> image_cache;
    std::map<std::tuple<std::uint8_t, std::uint8_t, std::uint8_t>, int> ext_gstates;
    std::vector<std::string> notes;
    std::uint32_t pattern_depth = 0;
    // The mask-source set of a document walked in this export, made once; every document walked
    // lives as long as the writer.
    const MaskSourceSet& mask_sources(const Document& document);

    // The file: every object in number order, the cross-reference table and the trailer.
    std::expected<std::vector<std::uint8_t>, std::string> save();

private:
    std::unique_ptr<QPDF> pdf_;
    std::vector<int> unfilled_;
    std::unordered_map<const Document*, MaskSourceSet> mask_sources_;
};

QPDFObjectHandle real(double value);
QPDFObjectHandle name(const std::string& text);  // without the slash
std::string blend_name(BlendMode mode);
// clamp(x, 0, 1) × 255, halves away from zero; NaN gives 0.
std::uint8_t alpha_byte(float x);

// Root key 0 (object ids are never 0), else the frame's id.
using ShapeIndex = std::unordered_map<std::uint64_t, std::vector<const Shape*>>;
ShapeIndex shape_index(std::span<const Shape> shapes);

Result write_layer_list(PdfWriter& writer, const Document& document, std::optional<std::uint64_t> group,
                        const PageBox& page, PdfContent& content, std::uint32_t depth, bool mask_mode);
Result write_layer(PdfWriter& writer, const Document& document, const Layer& layer, const PageBox& page,
                   PdfContent& content, std::uint32_t depth, bool mask_mode);
Result write_shape_list(PdfWriter& writer, const Document& document, const Layer& layer, const ShapeIndex& index,
                        std::optional<std::uint64_t> frame, const PageBox& page, PdfContent& content,
                        std::uint32_t depth, bool mask_source_mode, std::optional<std::uint64_t> mask_source);
Result write_shape(PdfWriter& writer, const Document& document, const Layer& layer, const ShapeIndex& index,
                   const Shape& shape, const PageBox& page, PdfContent& content, std::uint32_t depth,
                   bool mask_source_mode, std::optional<std::uint64_t> mask_source);

// The content's resource dictionary with every registered name bound to its object.
QPDFObjectHandle content_resources(PdfWriter& writer, const PdfContent& content);
int form_xobject(PdfWriter& writer, const PdfContent& content, const PageBox& page, bool isolated);
int ext_gstate(PdfWriter& writer, std::uint8_t fill_alpha, std::uint8_t stroke_alpha, BlendMode blend);
// Straight RGBA rows, top first; the colour image (with an SMask when any alpha is below 255).
std::expected<int, std::string> write_image(PdfWriter& writer, std::span<const std::uint8_t> rgba,
                                            std::uint32_t width, std::uint32_t height);
// One grey byte a pixel: A × (0.2126 R + 0.7152 G + 0.0722 B) ÷ 255.
std::expected<int, std::string> write_gray_image(PdfWriter& writer, std::span<const std::uint8_t> rgba,
                                                 std::uint32_t width, std::uint32_t height);
// The cm operands that map an image's unit square onto the pixel grid placed by `t`.
std::array<float, 6> image_placement(const AffineTransform& t, std::uint32_t width, std::uint32_t height);

// Paint.
enum class PaintMode { Fill, Stroke };
void write_path(PdfContent& content, const raster::Path& path);
// The shape's render path (rotation included); false when it has none.
bool write_shape_path(PdfContent& content, const Shape& shape);
Result write_paint(PdfWriter& writer, const Shape& shape, PaintMode mode, const PageBox& page, PdfContent& target);
std::expected<std::vector<int>, std::string> gradient_shadings(PdfWriter& writer, const Gradient& gradient,
                                                               const Bounds& bounds, bool alpha);
std::vector<float> gradient_color_at(std::span<const GradientStop> stops, float t, bool right, bool alpha);

// Masks.
struct RasterMask {
    std::span<const std::uint8_t> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    AffineTransform placement;  // mask pixels to page space
};
std::expected<int, std::string> apply_masks(PdfWriter& writer, const Document& document, int form,
                                            std::span<const ArtworkMask> masks,
                                            const std::optional<RasterMask>& raster_mask, const PageBox& page,
                                            std::uint32_t depth);
int soft_mask_form(PdfWriter& writer, int masked, int mask, bool luminosity, const PageBox& page);
std::optional<Bounds> layer_bounds(const Layer& layer);

// Shapes.
Result paint_shape(PdfWriter& writer, const Shape& shape, const PageBox& page, PdfContent& target);
// Live text into a new content, or the reason it cannot be written.
std::expected<PdfContent, std::string> write_text(PdfWriter& writer, const Shape& shape, const PageBox& page);

}  // namespace tsr::pdf::export_
