#pragma once
// One change of a document as a value. Every kind names its target by layer index and
// object id and carries the values before and after, so that its inverse can be built
// without the document. Large values sit in boxes to keep an edit small.
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "document/document.h"
#include "geom/box.h"

namespace tsr {

struct DocumentEdit;

// The kinds of DocumentEdit and their payloads; DocumentEdit names them as its members.
namespace edit {

// Layer indices; `target` none means the layer itself, else that shape of the layer.
using Index = std::uint64_t;
using ObjectId = std::uint64_t;
using Target = std::optional<ObjectId>;
// A guide position larger than every guide count.
inline constexpr Index kNoIndex = std::numeric_limits<Index>::max();

struct DocumentSetup {
    std::string name;
    float width = 0;
    float height = 0;
    float dpi = 0;
    bool transparent = false;
    friend bool operator==(const DocumentSetup&, const DocumentSetup&) = default;
};
struct LayerProperties {
    std::string name;
    float opacity = 1;
    bool visible = true;
    bool locked = false;
    BlendMode blend = BlendMode::Normal;
    friend bool operator==(const LayerProperties&, const LayerProperties&) = default;
};
struct ShapeProperties {
    std::string name;
    bool visible = true;
    bool locked = false;
    friend bool operator==(const ShapeProperties&, const ShapeProperties&) = default;
};
struct RasterTransform {
    Pt origin;
    Pt size;
    float rotation = 0;
    friend bool operator==(const RasterTransform&, const RasterTransform&) = default;
};
struct RasterContent {
    Pixels pixels;
    std::optional<Pixels> mask;
    Pt size;
    friend bool operator==(const RasterContent&, const RasterContent&) = default;
};
struct LayerContent {
    LayerKind kind;
    std::optional<Pixels> mask;
    friend bool operator==(const LayerContent&, const LayerContent&) = default;
};
// The pixel selection and the quick-mask channel as they were when the quick mask was
// switched; carried for the quick-mask commands.
struct QuickMaskCompanion {
    std::optional<Plane> selection;
    std::optional<Plane> channel;
    friend bool operator==(const QuickMaskCompanion&, const QuickMaskCompanion&) = default;
};

struct SetLayerClipped {
    Index layer = 0;
    bool old_value = false, new_value = false;
    friend bool operator==(const SetLayerClipped&, const SetLayerClipped&) = default;
};
struct SetQuickMask {
    Box<std::optional<QuickMask>> old_value, new_value;
    std::optional<Box<QuickMaskCompanion>> companion;
    friend bool operator==(const SetQuickMask&, const SetQuickMask&) = default;
};
struct SetSavedChannels {
    std::vector<Channel> old_value, new_value;
    friend bool operator==(const SetSavedChannels&, const SetSavedChannels&) = default;
};
struct SetLayerSvgFilter {
    Index layer = 0;
    OptionalBox<SvgFilterGraph> old_value, new_value;
    friend bool operator==(const SetLayerSvgFilter&, const SetLayerSvgFilter&) = default;
};
struct ReplaceLayer {
    Index layer = 0;
    Box<Layer> old_value, new_value;
    friend bool operator==(const ReplaceLayer&, const ReplaceLayer&) = default;
};
struct SetDocumentColor {
    DocumentColor old_value, new_value;
    friend bool operator==(const SetDocumentColor&, const SetDocumentColor&) = default;
};
struct SetDocumentSetup {
    DocumentSetup old_value, new_value;
    friend bool operator==(const SetDocumentSetup&, const SetDocumentSetup&) = default;
};
struct SetFillOpacity {
    Target target;
    Index layer = 0;
    float old_value = 1, new_value = 1;  // applied clamped to 0..1
    friend bool operator==(const SetFillOpacity&, const SetFillOpacity&) = default;
};
struct SetBlendInterior {
    Target target;
    Index layer = 0;
    bool old_value = false, new_value = false;
    friend bool operator==(const SetBlendInterior&, const SetBlendInterior&) = default;
};
struct SetShapeBlend {
    Index layer = 0;
    ObjectId object = 0;
    BlendMode old_value = BlendMode::Normal, new_value = BlendMode::Normal;
    friend bool operator==(const SetShapeBlend&, const SetShapeBlend&) = default;
};
struct SetLayerParent {
    Index layer = 0;
    std::optional<ObjectId> old_value, new_value;
    friend bool operator==(const SetLayerParent&, const SetLayerParent&) = default;
};
struct SetImportNotes {
    std::vector<std::string> old_value, new_value;
    friend bool operator==(const SetImportNotes&, const SetImportNotes&) = default;
};
struct SetSources {
    std::vector<SourceAttachment> old_value, new_value;
    friend bool operator==(const SetSources&, const SetSources&) = default;
};
struct SetLayerPassThrough {
    Index layer = 0;
    bool old_value = false, new_value = false;
    friend bool operator==(const SetLayerPassThrough&, const SetLayerPassThrough&) = default;
};
struct SetTextWrap {
    Target target;
    Index layer = 0;
    std::optional<TextWrap> old_value, new_value;  // a shape takes none as the default wrap
    friend bool operator==(const SetTextWrap&, const SetTextWrap&) = default;
};
struct SetTextWrapAboveOnly {
    bool old_value = false, new_value = false;
    friend bool operator==(const SetTextWrapAboveOnly&, const SetTextWrapAboveOnly&) = default;
};
struct SetShapeGuide {
    Index layer = 0;
    ObjectId object = 0;
    bool old_value = false, new_value = false;
    friend bool operator==(const SetShapeGuide&, const SetShapeGuide&) = default;
};
// Applied in order; afterwards artwork-mask sources are re-linked when one of its own
// elements inserts or removes layers or moves shapes between layers.
struct Batch {
    std::vector<DocumentEdit> edits;
    friend bool operator==(const Batch&, const Batch&);
};
struct SetArtworkMasks {
    Target target;
    Index layer = 0;
    std::vector<ArtworkMask> old_value, new_value;
    friend bool operator==(const SetArtworkMasks&, const SetArtworkMasks&) = default;
};
struct SetShapeMask {
    Index layer = 0;
    ObjectId object = 0;
    Box<std::optional<Pixels>> old_value, new_value;
    friend bool operator==(const SetShapeMask&, const SetShapeMask&) = default;
};
struct SetLayerMask {
    Index layer = 0;
    Box<std::optional<Pixels>> old_value, new_value;
    friend bool operator==(const SetLayerMask&, const SetLayerMask&) = default;
};
struct SetRasterContent {
    Index layer = 0;
    Box<RasterContent> old_value, new_value;
    friend bool operator==(const SetRasterContent&, const SetRasterContent&) = default;
};
struct AddShape {
    Index layer = 0;
    Box<Shape> shape;
    friend bool operator==(const AddShape&, const AddShape&) = default;
};
struct AddShapes {
    Index layer = 0;
    std::vector<Shape> shapes;
    friend bool operator==(const AddShapes&, const AddShapes&) = default;
};
// Removes the layer's shapes with these ids, and the motion tracks of the ids.
struct RemoveShapes {
    Index layer = 0;
    std::vector<Shape> shapes;
    friend bool operator==(const RemoveShapes&, const RemoveShapes&) = default;
};
struct SetShapeGeometry {
    Index layer = 0;
    ObjectId object = 0;
    Geom old_geom, new_geom;
    float old_rotation = 0, new_rotation = 0;
    friend bool operator==(const SetShapeGeometry&, const SetShapeGeometry&) = default;
};
struct SetShapeStyle {
    Index layer = 0;
    ObjectId object = 0;
    Box<Style> old_value, new_value;
    friend bool operator==(const SetShapeStyle&, const SetShapeStyle&) = default;
};
struct SetShapeOpacity {
    Index layer = 0;
    ObjectId object = 0;
    float old_value = 1, new_value = 1;
    friend bool operator==(const SetShapeOpacity&, const SetShapeOpacity&) = default;
};
struct InsertLayer {
    Box<Layer> layer;
    Index index = 0;
    friend bool operator==(const InsertLayer&, const InsertLayer&) = default;
};
struct RemoveLayer {
    Box<Layer> layer;
    Index index = 0;
    friend bool operator==(const RemoveLayer&, const RemoveLayer&) = default;
};
struct MoveLayer {
    Index from = 0, to = 0;
    friend bool operator==(const MoveLayer&, const MoveLayer&) = default;
};
struct MoveShape {
    Index layer = 0;
    Index from = 0, to = 0;
    friend bool operator==(const MoveShape&, const MoveShape&) = default;
};
struct MoveShapesToLayer {
    Index from_layer = 0, from_position = 0;
    Index to_layer = 0, to_position = 0;
    Index count = 0;
    friend bool operator==(const MoveShapesToLayer&, const MoveShapesToLayer&) = default;
};
struct SetShapeGeometries {
    std::vector<SetShapeGeometry> items;
    friend bool operator==(const SetShapeGeometries&, const SetShapeGeometries&) = default;
};
struct SetLayerProperties {
    Index layer = 0;
    LayerProperties old_value, new_value;
    friend bool operator==(const SetLayerProperties&, const SetLayerProperties&) = default;
};
// mask false: a raster layer's pixels; mask true: the pixels of the layer's mask.
struct SetLayerPixels {
    Index layer = 0;
    bool mask = false;
    Box<Pixels> old_value, new_value;
    friend bool operator==(const SetLayerPixels&, const SetLayerPixels&) = default;
};
// Swaps the sample buffer without copying pixels.
struct SetPixelStorage {
    Index layer = 0;
    bool mask = false;
    PixelBuffer old_value, new_value;
    friend bool operator==(const SetPixelStorage&, const SetPixelStorage&) = default;
};
struct SetLayerContent {
    Index layer = 0;
    Box<LayerContent> old_value, new_value;
    friend bool operator==(const SetLayerContent&, const SetLayerContent&) = default;
};
struct AddGuide {
    Guide guide;
    friend bool operator==(const AddGuide&, const AddGuide&) = default;
};
// Removes the guide at `index`; past the end, the last guide matching `guide`.
struct RemoveGuide {
    Index index = kNoIndex;
    Guide guide;
    friend bool operator==(const RemoveGuide&, const RemoveGuide&) = default;
};
struct InsertGuide {
    Index index = 0;
    Guide guide;
    friend bool operator==(const InsertGuide&, const InsertGuide&) = default;
};
struct SetGuides {
    std::vector<Guide> old_value, new_value;
    friend bool operator==(const SetGuides&, const SetGuides&) = default;
};
struct SetRuler {
    RulerSettings old_value, new_value;
    friend bool operator==(const SetRuler&, const SetRuler&) = default;
};
struct SetMotion {
    Box<Motion> old_value, new_value;
    friend bool operator==(const SetMotion&, const SetMotion&) = default;
};
struct SetLayerFilters {
    Index layer = 0;
    FilterStack old_value, new_value;
    friend bool operator==(const SetLayerFilters&, const SetLayerFilters&) = default;
};
struct SetShapeFilters {
    Index layer = 0;
    ObjectId object = 0;
    FilterStack old_value, new_value;
    friend bool operator==(const SetShapeFilters&, const SetShapeFilters&) = default;
};
struct SetShapeProperties {
    Index layer = 0;
    ObjectId object = 0;
    ShapeProperties old_value, new_value;
    friend bool operator==(const SetShapeProperties&, const SetShapeProperties&) = default;
};
struct SetRasterTransform {
    Index layer = 0;
    RasterTransform old_value, new_value;
    friend bool operator==(const SetRasterTransform&, const SetRasterTransform&) = default;
};
struct SetRasterShear {
    Index layer = 0;
    float old_value = 0, new_value = 0;
    friend bool operator==(const SetRasterShear&, const SetRasterShear&) = default;
};
struct SetArtboards {
    std::vector<Artboard> old_value, new_value;
    friend bool operator==(const SetArtboards&, const SetArtboards&) = default;
};
// The radius also goes to the geometry when it is a rectangle.
struct SetCorners {
    Index layer = 0;
    ObjectId object = 0;
    std::array<float, 4> old_corners{}, new_corners{};
    float old_radius = 0, new_radius = 0;
    friend bool operator==(const SetCorners&, const SetCorners&) = default;
};
struct SetShapeLayout {
    Index layer = 0;
    ObjectId object = 0;
    Box<FrameLayout> old_value, new_value;
    friend bool operator==(const SetShapeLayout&, const SetShapeLayout&) = default;
};
struct ReplaceLayerShapes {
    Index layer = 0;
    std::vector<Shape> old_value, new_value;
    friend bool operator==(const ReplaceLayerShapes&, const ReplaceLayerShapes&) = default;
};
struct SetLayoutTokens {
    std::vector<DesignToken> old_value, new_value;
    friend bool operator==(const SetLayoutTokens&, const SetLayoutTokens&) = default;
};
struct SetScreenExport {
    Box<ScreenExportSettings> old_value, new_value;
    friend bool operator==(const SetScreenExport&, const SetScreenExport&) = default;
};
struct SetColorTag {
    std::optional<ColorTag> old_value, new_value;
    friend bool operator==(const SetColorTag&, const SetColorTag&) = default;
};
struct SetLinkedStyles {
    std::vector<LinkedStyle> old_value, new_value;
    friend bool operator==(const SetLinkedStyles&, const SetLinkedStyles&) = default;
};
struct SetCloudLink {
    Box<std::optional<CloudLink>> old_value, new_value;
    friend bool operator==(const SetCloudLink&, const SetCloudLink&) = default;
};
struct SetComments {
    std::vector<CommentPin> old_value, new_value;
    friend bool operator==(const SetComments&, const SetComments&) = default;
};

}  // namespace edit

struct DocumentEdit {
    using Index = edit::Index;
    using ObjectId = edit::ObjectId;
    using Target = edit::Target;
    static constexpr Index kNoIndex = edit::kNoIndex;
    using DocumentSetup = edit::DocumentSetup;
    using LayerProperties = edit::LayerProperties;
    using ShapeProperties = edit::ShapeProperties;
    using RasterTransform = edit::RasterTransform;
    using RasterContent = edit::RasterContent;
    using LayerContent = edit::LayerContent;
    using QuickMaskCompanion = edit::QuickMaskCompanion;
    using SetLayerClipped = edit::SetLayerClipped;
    using SetQuickMask = edit::SetQuickMask;
    using SetSavedChannels = edit::SetSavedChannels;
    using SetLayerSvgFilter = edit::SetLayerSvgFilter;
    using ReplaceLayer = edit::ReplaceLayer;
    using SetDocumentColor = edit::SetDocumentColor;
    using SetDocumentSetup = edit::SetDocumentSetup;
    using SetFillOpacity = edit::SetFillOpacity;
    using SetBlendInterior = edit::SetBlendInterior;
    using SetShapeBlend = edit::SetShapeBlend;
    using SetLayerParent = edit::SetLayerParent;
    using SetImportNotes = edit::SetImportNotes;
    using SetSources = edit::SetSources;
    using SetLayerPassThrough = edit::SetLayerPassThrough;
    using SetTextWrap = edit::SetTextWrap;
    using SetTextWrapAboveOnly = edit::SetTextWrapAboveOnly;
    using SetShapeGuide = edit::SetShapeGuide;
    using Batch = edit::Batch;
    using SetArtworkMasks = edit::SetArtworkMasks;
    using SetShapeMask = edit::SetShapeMask;
    using SetLayerMask = edit::SetLayerMask;
    using SetRasterContent = edit::SetRasterContent;
    using AddShape = edit::AddShape;
    using AddShapes = edit::AddShapes;
    using RemoveShapes = edit::RemoveShapes;
    using SetShapeGeometry = edit::SetShapeGeometry;
    using SetShapeStyle = edit::SetShapeStyle;
    using SetShapeOpacity = edit::SetShapeOpacity;
    using InsertLayer = edit::InsertLayer;
    using RemoveLayer = edit::RemoveLayer;
    using MoveLayer = edit::MoveLayer;
    using MoveShape = edit::MoveShape;
    using MoveShapesToLayer = edit::MoveShapesToLayer;
    using SetShapeGeometries = edit::SetShapeGeometries;
    using SetLayerProperties = edit::SetLayerProperties;
    using SetLayerPixels = edit::SetLayerPixels;
    using SetPixelStorage = edit::SetPixelStorage;
    using SetLayerContent = edit::SetLayerContent;
    using AddGuide = edit::AddGuide;
    using RemoveGuide = edit::RemoveGuide;
    using InsertGuide = edit::InsertGuide;
    using SetGuides = edit::SetGuides;
    using SetRuler = edit::SetRuler;
    using SetMotion = edit::SetMotion;
    using SetLayerFilters = edit::SetLayerFilters;
    using SetShapeFilters = edit::SetShapeFilters;
    using SetShapeProperties = edit::SetShapeProperties;
    using SetRasterTransform = edit::SetRasterTransform;
    using SetRasterShear = edit::SetRasterShear;
    using SetArtboards = edit::SetArtboards;
    using SetCorners = edit::SetCorners;
    using SetShapeLayout = edit::SetShapeLayout;
    using ReplaceLayerShapes = edit::ReplaceLayerShapes;
    using SetLayoutTokens = edit::SetLayoutTokens;
    using SetScreenExport = edit::SetScreenExport;
    using SetColorTag = edit::SetColorTag;
    using SetLinkedStyles = edit::SetLinkedStyles;
    using SetCloudLink = edit::SetCloudLink;
    using SetComments = edit::SetComments;

    using Kind = std::variant<SetLayerClipped, SetQuickMask, SetSavedChannels, SetLayerSvgFilter, ReplaceLayer,
                              SetDocumentColor, SetDocumentSetup, SetFillOpacity, SetBlendInterior, SetShapeBlend,
                              SetLayerParent, SetImportNotes, SetSources, SetLayerPassThrough, SetTextWrap,
                              SetTextWrapAboveOnly, SetShapeGuide, Batch, SetArtworkMasks, SetShapeMask, SetLayerMask,
                              SetRasterContent, AddShape, AddShapes, RemoveShapes, SetShapeGeometry, SetShapeStyle,
                              SetShapeOpacity, InsertLayer, RemoveLayer, MoveLayer, MoveShape, MoveShapesToLayer,
                              SetShapeGeometries, SetLayerProperties, SetLayerPixels, SetPixelStorage, SetLayerContent,
                              AddGuide, RemoveGuide, InsertGuide, SetGuides, SetRuler, SetMotion, SetLayerFilters,
                              SetShapeFilters, SetShapeProperties, SetRasterTransform, SetRasterShear, SetArtboards,
                              SetCorners, SetShapeLayout, ReplaceLayerShapes, SetLayoutTokens, SetScreenExport,
                              SetColorTag, SetLinkedStyles, SetCloudLink, SetComments>;

    Kind kind;

    DocumentEdit();
    template <class K>
        requires(!std::is_same_v<std::remove_cvref_t<K>, DocumentEdit>)
    DocumentEdit(K&& k) : kind(std::forward<K>(k)) {}
    DocumentEdit(const DocumentEdit&);
    DocumentEdit(DocumentEdit&&) noexcept;
    DocumentEdit& operator=(const DocumentEdit&);
    DocumentEdit& operator=(DocumentEdit&&) noexcept;
    ~DocumentEdit();

    // A deep copy; pixel and other shared buffers stay shared.
    DocumentEdit clone() const { return *this; }
    // The edit that undoes this one; reads nothing but the edit.
    DocumentEdit inverse() &&;
    // Merges a newer edit of the same kind and target into an older one: the older keeps
    // its old values and takes the newer's new values. False when they do not merge.
    static bool absorb(DocumentEdit& older, const DocumentEdit& newer);

    friend bool operator==(const DocumentEdit&, const DocumentEdit&);
};

}  // namespace tsr
