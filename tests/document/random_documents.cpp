#include "random_documents.h"

#include <algorithm>

#include "document/object_id.h"

namespace tsr::testing {

using E = DocumentEdit;

Rgba RandomDocs::color() {
    return Rgba{static_cast<std::uint8_t>(below(256)), static_cast<std::uint8_t>(below(256)),
                static_cast<std::uint8_t>(below(256)), static_cast<std::uint8_t>(below(256))};
}

Pixels RandomDocs::pixels(std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> bytes(std::size_t{w} * h * 4);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(below(256));
    return *Pixels::from_rgba_vec(w, h, std::move(bytes));
}

Geom RandomDocs::geom() {
    auto anchors = [&] {
        std::vector<Anchor> a(static_cast<std::size_t>(1 + below(4)));
        for (auto& x : a) x = Anchor{point(), point(), point(), number(0, 4)};
        return a;
    };
    switch (below(9)) {
    case 0: return Geom{geom::Rect{point(), {number(1, 80), number(1, 80)}, number(0, 5)}};
    case 1: return Geom{geom::Ellipse{point(), {number(1, 30), number(1, 30)}}};
    case 2: return Geom{geom::Polygon{point(), {number(1, 30), number(1, 30)}, static_cast<std::uint32_t>(3 + below(5))}};
    case 3: return Geom{geom::Star{point(), {number(1, 30), number(1, 30)}, number(0, 1), static_cast<std::uint32_t>(3 + below(6))}};
    case 4: return Geom{geom::Line{point(), point()}};
    case 5: return Geom{geom::Path{anchors(), chance(0.5)}};
    case 6: {
        TypeRun run;
        run.origin = point();
        run.content = chance(0.5) ? "Hello" : "Two\nlines";
        run.px = number(8, 40);
        if (chance(0.3)) run.wrap_width = number(20, 200);
        if (chance(0.3)) {
            // The stored sub-records of a text object.
            run.tracking = number(-2, 2);
            run.align = TextAlign{text_align::Justify{static_cast<LastLineAlign>(below(4))}};
            CharSpan span;
            span.end = static_cast<std::uint64_t>(below(6));
            if (chance(0.5)) span.fill = HeldFill(fill());
            if (chance(0.5)) span.leading = Leading{std::variant<float, float>(std::in_place_index<1>, number(8, 20))};
            if (chance(0.5)) span.kerning = static_cast<KerningMode>(below(3));
            run.spans.push_back(span);
            ParagraphStyle para;
            para.start = static_cast<std::uint64_t>(below(4));
            if (chance(0.5)) para.runt = RuntRule{1, 6};
            run.paragraphs.push_back(para);
            run.manual_kern[static_cast<std::uint64_t>(below(5))] = number(-20, 20);
            run.features.push_back(FeatureSetting{{115, 115, 48, 49}, 1});
            if (chance(0.5)) run.frame = TextFrame{};
            if (chance(0.5)) run.on_path = TextOnPath{};
            if (chance(0.5)) run.thread = TextThread{1, std::nullopt, 2};
        }
        return Geom{geom::Text{run}};
    }
    case 7: return Geom{geom::Paths{{PathContour{anchors(), true}, PathContour{anchors(), false}}, chance(0.5)}};
    default: return Geom{geom::Poly{{{point(), point(), point()}}, chance(0.5)}};
    }
}

Fill RandomDocs::fill() {
    switch (below(6)) {
    case 0: return Fill{SvgPattern{std::string("<pattern id=\"p\"/>"), "p", {1, 0, 0, 1, number(0, 4), 0}, number(0, 1)}};
    case 1: {
        Gradient g;
        g.kind = static_cast<GradientKind>(below(4));
        g.from = {number(0, 1), number(0, 1)};
        g.to = {number(0, 1), number(0, 1)};
        g.stops = {{0, color()}, {number(0, 1), color()}};
        if (chance(0.3)) g.radial_axis = std::array<float, 2>{number(0, 1), number(0, 1)};
        g.spread = static_cast<Spread>(below(3));
        return Fill{g};
    }
    case 2: return Fill{Fill::None{}};
    case 3: return Fill{color()};
    case 4: return Fill{Fill::Linear{{0, 0}, {1, number(0, 1)}, color(), color()}};
    default: return Fill{Fill::Radial{color(), color()}};
    }
}

Style RandomDocs::style() {
    Style s;
    s.fill = fill();
    if (chance(0.5)) {
        Stroke k;
        k.alignment = static_cast<StrokeAlignment>(below(3));
        k.color = color();
        k.width = number(0, 6);
        k.cap = static_cast<LineCap>(below(3));
        k.join = static_cast<LineJoin>(below(3));
        if (chance(0.3)) k.dash = std::array<float, 2>{number(1, 5), number(1, 5)};
        s.stroke = k;
    }
    return s;
}

FilterStack RandomDocs::filters() {
    FilterStack f;
    f.enabled = chance(0.8);
    f.legacy_composite = chance(0.1);
    for (int i = below(3); i > 0; --i) {
        switch (below(5)) {
        case 0: f.items.push_back(Fx{Fx::Blur{number(0, 8)}}); break;
        case 1: f.items.push_back(Fx{Fx::Shadow{BlendMode::Multiply, 0.5f, true, 0, 2, 3, 4, color()}}); break;
        case 2: f.items.push_back(Fx{Fx::InnerGlow{number(0, 4), 0, color(), BlendMode::Screen, 1, GlowSource::Center}}); break;
        case 3: f.items.push_back(Fx{Fx::ColorMatrix{}}); break;
        default: f.items.push_back(Fx{DarivUzodu{}}); break;
        }
    }
    return f;
}

// A wrap of mode None is not stored, so the generated wraps always flow text.
TextWrap RandomDocs::text_wrap() {
    return TextWrap{static_cast<TextWrapMode>(1 + below(3)), {number(0, 4), 0, number(0, 4), 0}, chance(0.5), chance(0.5)};
}

FrameLayout RandomDocs::layout() {
    FrameLayout l;
    if (chance(0.5)) return l;
    l.frame = chance(0.5);
    l.width = static_cast<FrameSizing>(below(3));
    l.constraint_x = static_cast<FrameConstraint>(below(5));
    if (chance(0.3)) l.min_width = number(0, 50);
    if (chance(0.3)) l.grid.column = static_cast<std::uint32_t>(below(10));
    if (chance(0.2)) l.image = ImageFill{std::string("aW1hZ2U="), ImageFit::Contain, {0.25f, 0.75f}};
    return l;
}

Shape RandomDocs::shape() {
    Shape s = Shape::create(geom(), style());
    s.rotation = number(-3, 3);
    s.opacity = number(0, 1);
    s.fill_opacity = number(0, 1);
    s.blend = static_cast<BlendMode>(below(16));
    s.visible = chance(0.9);
    s.locked = chance(0.1);
    s.guide = chance(0.1);
    s.filters = filters();
    s.corners = {number(0, 4), number(0, 4), 0, 0};
    if (chance(0.2)) s.mask = pixels(2, 2);
    s.layout = layout();
    if (chance(0.3)) s.text_wrap = text_wrap();
    return s;
}

Layer RandomDocs::vector_layer(int shapes) {
    Layer l = Layer::with_name("Vector " + std::to_string(below(100)));
    LayerKind::Vector v;
    for (int i = 0; i < shapes; ++i) v.shapes.push_back(shape());
    l.kind.v = std::move(v);
    return l;
}

Layer RandomDocs::raster_layer() {
    Layer l = Layer::with_name("Raster " + std::to_string(below(100)));
    LayerKind::Raster r;
    r.pixels = pixels(static_cast<std::uint32_t>(1 + below(4)), static_cast<std::uint32_t>(1 + below(3)));
    r.origin = point();
    if (chance(0.5)) r.size = {number(1, 40), number(1, 40)};
    r.rotation = chance(0.5) ? 0 : number(-3, 3);
    r.shear = chance(0.8) ? 0 : number(-1, 1);
    l.kind.v = std::move(r);
    return l;
}

LayerKind RandomDocs::random_kind() {
    Layer l = chance(0.5) ? vector_layer(below(3)) : raster_layer();
    return l.kind;
}

std::vector<ArtworkMask> RandomDocs::artwork_masks(const Document& doc) {
    std::vector<ArtworkMask> out;
    for (int i = below(3); i > 0 && !doc.layers.empty(); --i) {
        const Layer& src = doc.layers[static_cast<std::size_t>(below(static_cast<int>(doc.layers.size())))];
        ArtworkMask m;
        m.source.layer = src.id;
        // A shape source names the layer that holds the shape, as the document keeps it.
        if (const auto* vec = src.kind.vector(); vec && !vec->shapes.empty() && chance(0.7))
            m.source.shape = vec->shapes[static_cast<std::size_t>(below(static_cast<int>(vec->shapes.size())))].id;
        m.mode = static_cast<ArtworkMaskMode>(below(2));
        m.transform[4] = number(-5, 5);
        if (chance(0.3)) m.region = Bounds{{0, 0}, {number(1, 9), number(1, 9)}};
        out.push_back(m);
    }
    return out;
}

Motion RandomDocs::motion(const Document& doc) {
    Motion m;
    m.duration = number(1, 4);
    m.looped = chance(0.5);
    for (const Layer& l : doc.layers) {
        if (const auto* vec = l.kind.vector())
            for (const Shape& s : vec->shapes)
                if (chance(0.3))
                    m.tracks.push_back(Track{s.id, static_cast<AnimatedProperty>(below(15)),
                                             {Key{0, number(0, 1), Ease{}, std::nullopt},
                                              Key{1, number(0, 1), Ease{Ease::CubicBezier{0.25f, 0, 0.75f, 1}}, color()}}});
        if (chance(0.1)) m.expressions.push_back(Expression{l.id, AnimatedProperty::Opacity, "0.5", chance(0.5)});
    }
    return m;
}

Channel RandomDocs::channel() {
    Channel c;
    c.id = document::next_object_id();
    c.name = "Alpha " + std::to_string(1 + below(9));
    c.plane.width = 2;
    c.plane.height = 1;
    c.plane.samples = std::vector<float>{number(0, 1), number(0, 1)};
    if (chance(0.3)) c.spot = Spot{{number(0, 1), 0, 1}, number(0, 1)};
    return c;
}

QuickMask RandomDocs::quick_mask() {
    return QuickMask{channel(), chance(0.5), QuickMaskOptions{color(), number(0, 1), static_cast<MaskIndicates>(below(2))}};
}

std::vector<Guide> RandomDocs::guides() {
    std::vector<Guide> g;
    for (int i = below(4); i > 0; --i) g.push_back(Guide{chance(0.5), number(-100, 100)});
    return g;
}

std::vector<Artboard> RandomDocs::artboards() {
    return document::default_artboards(static_cast<std::uint32_t>(1 + below(2)), number(10, 500), number(10, 500));
}

std::vector<CommentPin> RandomDocs::comments() {
    std::vector<CommentPin> c;
    if (chance(0.3))
        c.push_back(CommentPin{document::next_object_id(), std::nullopt, point(), "Ada", 1700000000, chance(0.5),
                               {CommentMsg{"Ada", "Looks good", 1700000001}}});
    return c;
}

std::vector<DesignToken> RandomDocs::tokens() {
    std::vector<DesignToken> t;
    if (chance(0.3)) t.push_back(DesignToken{document::next_object_id(), "Accent", TokenValue{color()}});
    if (chance(0.3)) t.push_back(DesignToken{document::next_object_id(), "Gap", TokenValue{number(0, 16)}});
    return t;
}

ScreenExportSettings RandomDocs::screen_export() {
    ScreenExportSettings s;
    if (chance(0.5)) return s;
    s.prefix = "icon-";
    s.rows.push_back(ExportRow{document::next_object_id(), 2, ExportFormat::Jpeg, "@2x", std::nullopt, "", 0, 80, std::nullopt});
    s.assets.push_back(ExportAsset{document::next_object_id(), "Logo", {ExportObject{1, 2}}});
    return s;
}

std::vector<LinkedStyle> RandomDocs::linked_styles() {
    std::vector<LinkedStyle> l;
    if (chance(0.2)) l.push_back(LinkedStyle{document::next_object_id(), "Card", Appearance{style(), filters()}, {1, 2}});
    return l;
}

std::optional<CloudLink> RandomDocs::cloud() {
    if (chance(0.5)) return std::nullopt;
    return CloudLink{"p1", "d" + std::to_string(below(9)), chance(0.5), {"ada@example.com"}, false, ""};
}

std::vector<SourceAttachment> RandomDocs::sources() {
    std::vector<SourceAttachment> out;
    if (chance(0.7)) return out;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(1 + below(16)));
    for (auto& b : bytes) b = static_cast<std::uint8_t>(below(256));
    SourceAttachment s;
    s.sha256 = source_attachment::sha256_hex(bytes);
    s.id = source_attachment::id_from_digest(s.sha256);
    s.name = "art.ai";
    s.format = "illustrator";
    s.data = std::move(bytes);
    out.push_back(std::move(s));
    return out;
}

OptionalBox<SvgFilterGraph> RandomDocs::svg_filter() {
    if (chance(0.5)) return std::nullopt;
    return SvgFilterGraph{std::string("<filter id=\"f\"/>"), std::string("<filter/>"), {"f"}, {1, 0, 0, 1, 0, 0}, {}};
}

Document RandomDocs::document() {
    Document doc = Document::create("Random", chance(0.5), static_cast<std::uint32_t>(below(3)), chance(0.5),
                                    number(10, 800), number(10, 800), 72, chance(0.5));
    for (int i = 1 + below(4); i > 0; --i) {
        Layer l = chance(0.65) ? vector_layer(below(4)) : raster_layer();
        if (chance(0.2)) l.mask = pixels(2, 2);
        l.opacity = number(0, 1);
        l.blend = static_cast<BlendMode>(below(16));
        l.clipped = chance(0.2);
        l.filters = filters();
        l.svg_filter = svg_filter();
        if (chance(0.2)) l.text_wrap = text_wrap();
        doc.layers.push_back(std::move(l));
    }
    // A group holding the last layers.
    if (chance(0.5)) {
        Layer group = Layer::with_name("Group");
        group.is_group = true;
        for (std::size_t i = doc.layers.size() - 1; i > 0 && chance(0.7); --i) doc.layers[i].parent = group.id;
        doc.layers.push_back(std::move(group));
    }
    for (Layer& l : doc.layers) {
        l.artwork_masks = artwork_masks(doc);
        if (auto* vec = l.kind.vector())
            for (Shape& s : vec->shapes)
                if (chance(0.2)) s.artwork_masks = artwork_masks(doc);
    }
    doc.guides = guides();
    doc.motion = motion(doc);
    doc.comments = comments();
    doc.layout_tokens = tokens();
    if (chance(0.3)) doc.saved_channels = {channel()};
    if (chance(0.2)) doc.quick_mask = quick_mask();
    doc.screen_export = screen_export();
    doc.linked_styles = linked_styles();
    doc.cloud = cloud();
    doc.sources = sources();
    if (chance(0.2)) doc.color_tag = ColorTag::Gray;
    if (chance(0.2)) doc.import_notes = {"Converted blend modes"};
    return doc;
}

DocumentEdit::Index RandomDocs::layer_index(const Document& doc) {
    if (doc.layers.empty() || chance(0.1)) return doc.layers.size() + static_cast<std::size_t>(below(3));
    return static_cast<std::size_t>(below(static_cast<int>(doc.layers.size())));
}

std::pair<DocumentEdit::Index, DocumentEdit::ObjectId> RandomDocs::shape_ref(const Document& doc) {
    std::vector<std::pair<std::size_t, std::uint64_t>> all;
    for (std::size_t i = 0; i < doc.layers.size(); ++i)
        if (const auto* vec = doc.layers[i].kind.vector())
            for (const Shape& s : vec->shapes) all.emplace_back(i, s.id);
    if (all.empty() || chance(0.1)) return {layer_index(doc), document::next_object_id()};
    return all[static_cast<std::size_t>(below(static_cast<int>(all.size())))];
}

// A batch as the layer-tree commands build one: each element is made against the document as
// the elements before it left it, and removals go to the end first and keep the animation.
DocumentEdit RandomDocs::batch(const Document& doc) {
    Document scratch = doc;
    E::Batch b;
    const auto add = [&](DocumentEdit e) {
        scratch.apply_edit(e);
        b.edits.push_back(std::move(e));
    };
    if (chance(0.4)) {
        // Remove one shape: move it to the end, remove it, restore the animation on undo.
        const auto [layer, id] = shape_ref(scratch);
        if (const Layer* l = layer < scratch.layers.size() ? &scratch.layers[layer] : nullptr; l && l->find_shape(id)) {
            const auto& shapes = l->kind.vector()->shapes;
            const auto pos = static_cast<std::size_t>(
                std::find_if(shapes.begin(), shapes.end(), [&](const Shape& s) { return s.id == id; }) - shapes.begin());
            const Motion before = scratch.motion;
            add(E::MoveShape{layer, pos, shapes.size() - 1});
            add(E::RemoveShapes{layer, {*scratch.layers[layer].find_shape(id)}});
            add(E::SetMotion{before, scratch.motion});
        }
    }
    for (int i = 1 + below(3); i > 0; --i) {
        std::size_t k = static_cast<std::size_t>(below(static_cast<int>(kEditKinds)));
        if (k == 17) k = 28;  // no nested batch here; an insertion instead
        add(edit(scratch, k));
    }
    return b;
}

DocumentEdit RandomDocs::any_edit(const Document& doc) {
    return edit(doc, static_cast<std::size_t>(below(static_cast<int>(kEditKinds))));
}

DocumentEdit RandomDocs::edit(const Document& doc, std::size_t kind) {
    const auto layer_or_null = [&](E::Index i) -> const Layer* { return i < doc.layers.size() ? &doc.layers[i] : nullptr; };
    const auto shape_or_null = [&](E::Index l, E::ObjectId id) -> const Shape* {
        const Layer* layer = layer_or_null(l);
        return layer ? layer->find_shape(id) : nullptr;
    };
    const auto target = [&]() -> std::pair<E::Index, E::Target> {
        if (chance(0.5)) return {layer_index(doc), std::nullopt};
        const auto [l, id] = shape_ref(doc);
        return {l, id};
    };

    switch (kind) {
    case 0: {
        const E::Index l = layer_index(doc);
        const Layer* layer = layer_or_null(l);
        const bool old = layer && layer->clipped;
        return E::SetLayerClipped{l, old, !old};
    }
    case 1: {
        E::SetQuickMask e{doc.quick_mask, chance(0.5) ? std::optional(quick_mask()) : std::nullopt, std::nullopt};
        if (chance(0.5)) e.companion = E::QuickMaskCompanion{std::nullopt, channel().plane};
        return e;
    }
    case 2: return E::SetSavedChannels{doc.saved_channels, chance(0.5) ? std::vector{channel()} : std::vector<Channel>{}};
    case 3: {
        const E::Index l = layer_index(doc);
        const Layer* layer = layer_or_null(l);
        return E::SetLayerSvgFilter{l, layer ? layer->svg_filter : OptionalBox<SvgFilterGraph>{}, svg_filter()};
    }
    case 4: {
        const E::Index l = layer_index(doc);
        const Layer* layer = layer_or_null(l);
        Layer old = layer ? *layer : Layer{};
        Layer now = old;
        now.name += " edited";
        now.visible = !now.visible;
        if (auto* vec = now.kind.vector(); vec && !vec->shapes.empty()) vec->shapes.front().opacity = number(0, 1);
        return E::ReplaceLayer{l, std::move(old), std::move(now)};
    }
    case 5: {
        DocumentColor c{static_cast<ColorModel>(below(2)), static_cast<SampleDepth>(below(3)), {1, 2, 3}, 1};
        return E::SetDocumentColor{doc.color, c};
    }
    case 6:
        return E::SetDocumentSetup{{doc.name, doc.width, doc.height, doc.dpi, doc.transparent},
                                   {"Renamed", number(1, 900), number(1, 900), 300, chance(0.5)}};
    case 7: {
        const auto [l, t] = target();
        float old = 1;
        if (t) {
            if (const Shape* s = shape_or_null(l, *t)) old = s->fill_opacity;
        } else if (const Layer* layer = layer_or_null(l)) {
            old = layer->fill_opacity;
        }
        return E::SetFillOpacity{t, l, old, number(-0.5f, 1.5f)};
    }
    case 8: {
        const auto [l, t] = target();
        bool old = false;
        if (t) {
            if (const Shape* s = shape_or_null(l, *t)) old = s->blend_interior;
        } else if (const Layer* layer = layer_or_null(l)) {
            old = layer->blend_interior;
        }
        return E::SetBlendInterior{t, l, old, !old};
    }
    case 9: {
        const auto [l, id] = shape_ref(doc);
        const Shape* s = shape_or_null(l, id);
        return E::SetShapeBlend{l, id, s ? s->blend : BlendMode::Normal, static_cast<BlendMode>(below(16))};
    }
    case 10: {
        const E::Index l = layer_index(doc);
        const Layer* layer = layer_or_null(l);
        std::optional<std::uint64_t> parent;
        for (const Layer& g : doc.layers)
            if (g.is_group && chance(0.5)) parent = g.id;
        return E::SetLayerParent{l, layer ? layer->parent : std::nullopt, parent};
    }
    case 11: return E::SetImportNotes{doc.import_notes, {"Note " + std::to_string(below(9))}};
    case 12: return E::SetSources{doc.sources, sources()};
    case 13: {
        const E::Index l = layer_index(doc);
        const Layer* layer = layer_or_null(l);
        const bool old = layer && layer->pass_through;
        return E::SetLayerPassThrough{l, old, !old};
    }
    case 14: {
        const auto [l, t] = target();
        std::optional<TextWrap> old;
        if (t) {
            if (const Shape* s = shape_or_null(l, *t)) old = s->text_wrap;
        } else if (const Layer* layer = layer_or_null(l)) {
            old = layer->text_wrap;
        }
        return E::SetTextWrap{t, l, old, chance(0.7) ? std::optional(text_wrap()) : std::nullopt};
    }
    case 15: return E::SetTextWrapAboveOnly{doc.text_wrap_above_only, !doc.text_wrap_above_only};
    case 16: {
        const auto [l, id] = shape_ref(doc);
        const Shape* s = shape_or_null(l, id);
        const bool old = s && s->guide;
        return E::SetShapeGuide{l, id, old, !old};
    }
    case 17: return batch(doc);
    case 18: {
        const auto [l, t] = target();
        std::vector<ArtworkMask> old;
        if (t) {
            if (const Shape* s = shape_or_null(l, *t)) old = s->artwork_masks;
        } else if (const Layer* layer = layer_or_null(l)) {
            old = layer->artwork_masks;
        }
        return E::SetArtworkMasks{t, l, old, artwork_masks(doc)};
    }
    case 19: {
        const auto [l, id] = shape_ref(doc);
        const Shape* s = shape_or_null(l, id);
        return E::SetShapeMask{l, id, s ? s->mask : std::nullopt, chance(0.7) ? std::optional(pixels(2, 3)) : std::nullopt};
    }
    case 20: {
        const E::Index l = layer_index(doc);
        const Layer* layer = layer_or_null(l);
        return E::SetLayerMask{l, layer ? layer->mask : std::nullopt, chance(0.7) ? std::optional(pixels(3, 2)) : std::nullopt};
    }
    case 21: {
        const E::Index l = layer_where(doc, [](const Layer& l) { return l.is_raster(); });
        const Layer* layer = layer_or_null(l);
        E::RasterContent old{pixels(1, 1), layer ? layer->mask : std::nullopt, {}};
        if (const auto* r = layer ? layer->kind.raster() : nullptr) {
            old.pixels = r->pixels;
            old.size = r->size;
        }
        return E::SetRasterContent{l, std::move(old),
                                   E::RasterContent{pixels(2, 2), chance(0.5) ? std::optional(pixels(2, 2)) : std::nullopt,
                                                    {number(1, 30), number(1, 30)}}};
    }
    case 22: return E::AddShape{layer_index(doc), shape()};
    case 23: return E::AddShapes{layer_index(doc), {shape(), shape()}};
    case 24: {
        // The trailing shapes of a layer, when none of them is animated: what AddShapes puts back.
        const E::Index l = layer_index(doc);
        const Layer* layer = layer_or_null(l);
        std::vector<Shape> tail;
        if (const auto* vec = layer ? layer->kind.vector() : nullptr) {
            const std::size_t n = std::min<std::size_t>(vec->shapes.size(), static_cast<std::size_t>(1 + below(2)));
            tail.assign(vec->shapes.end() - static_cast<std::ptrdiff_t>(n), vec->shapes.end());
        }
        const bool animated = std::any_of(tail.begin(), tail.end(), [&](const Shape& s) {
            return std::any_of(doc.motion.tracks.begin(), doc.motion.tracks.end(), [&](const Track& t) { return t.shape == s.id; }) ||
                   std::any_of(doc.motion.expressions.begin(), doc.motion.expressions.end(),
                               [&](const Expression& x) { return x.shape == s.id; });
        });
        if (animated) tail.clear();
        return E::RemoveShapes{l, std::move(tail)};
    }
    case 25: {
        const auto [l, id] = shape_ref(doc);
        const Shape* s = shape_or_null(l, id);
        return E::SetShapeGeometry{l, id, s ? s->geom : Geom{}, geom(), s ? s->rotation : 0.0f, number(-3, 3)};
    }
    case 26: {
        const auto [l, id] = shape_ref(doc);
        const Shape* s = shape_or_null(l, id);
        return E::SetShapeStyle{l, id, s ? s->style : Style{}, style()};
    }
    case 27: {
        const auto [l, id] = shape_ref(doc);
        const Shape* s = shape_or_null(l, id);
        return E::SetShapeOpacity{l, id, s ? s->opacity : 1.0f, number(0, 1.5f)};
    }
    case 28: return E::InsertLayer{chance(0.5) ? vector_layer(below(3)) : raster_layer(), static_cast<E::Index>(below(static_cast<int>(doc.layers.size()) + 4))};
    case 29: {
        const E::Index i = layer_index(doc);
        // The carried record is not compared; sometimes it is not the layer at the index.
        Layer carried = i < doc.layers.size() && chance(0.8) ? doc.layers[i] : vector_layer(1);
        return E::RemoveLayer{std::move(carried), i};
    }
    case 30: return E::MoveLayer{layer_index(doc), static_cast<E::Index>(below(static_cast<int>(doc.layers.size()) + 4))};
    case 31: {
        const E::Index l = layer_where(doc, [](const Layer& l) { return l.is_vector() && !l.kind.vector()->shapes.empty(); });
        const Layer* layer = layer_or_null(l);
        const int n = layer && layer->kind.vector() ? static_cast<int>(layer->kind.vector()->shapes.size()) : 0;
        return E::MoveShape{l, static_cast<E::Index>(below(n + 2)), static_cast<E::Index>(below(n + 4))};
    }
    case 32: {
        const E::Index from = layer_where(doc, [](const Layer& l) { return l.is_vector() && !l.kind.vector()->shapes.empty(); });
        const Layer* layer = layer_or_null(from);
        const int n = layer && layer->kind.vector() ? static_cast<int>(layer->kind.vector()->shapes.size()) : 0;
        const E::Index to = layer_where(doc, [&](const Layer& l) { return l.is_vector() && &l != layer; });
        return E::MoveShapesToLayer{from, static_cast<E::Index>(below(n + 1)), to,
                                    static_cast<E::Index>(below(6)), static_cast<E::Index>(below(4))};
    }
    case 33: {
        E::SetShapeGeometries e;
        for (int i = 1 + below(3); i > 0; --i) {
            const auto [l, id] = shape_ref(doc);
            if (std::any_of(e.items.begin(), e.items.end(), [&](const auto& g) { return g.object == id; })) continue;
            const Shape* s = shape_or_null(l, id);
            e.items.push_back(E::SetShapeGeometry{l, id, s ? s->geom : Geom{}, geom(), s ? s->rotation : 0.0f, number(-3, 3)});
        }
        return e;
    }
    case 34: {
        const E::Index l = layer_index(doc);
        const Layer* layer = layer_or_null(l);
        E::LayerProperties old;
        if (layer) old = {layer->name, layer->opacity, layer->visible, layer->locked, layer->blend};
        return E::SetLayerProperties{l, old, {"Layer " + std::to_string(below(50)), number(0, 1), chance(0.5), chance(0.5), static_cast<BlendMode>(below(16))}};
    }
    case 35: {
        const bool mask = chance(0.4);
        const E::Index l = layer_where(doc, [&](const Layer& x) { return mask ? x.mask.has_value() : x.is_raster(); });
        const Layer* layer = layer_or_null(l);
        Pixels old = pixels(1, 1);
        if (layer && mask && layer->mask) old = *layer->mask;
        if (layer && !mask && layer->kind.raster()) old = layer->kind.raster()->pixels;
        return E::SetLayerPixels{l, mask, std::move(old), pixels(3, 3)};
    }
    case 36: {
        const bool mask = chance(0.4);
        const E::Index l = layer_where(doc, [&](const Layer& x) { return mask ? x.mask.has_value() : x.is_raster(); });
        const Layer* layer = layer_or_null(l);
        PixelBuffer old;
        if (layer && mask && layer->mask) old = layer->mask->rgba;
        if (layer && !mask && layer->kind.raster()) old = layer->kind.raster()->pixels.rgba;
        std::vector<std::uint8_t> bytes(chance(0.9) ? old.size() : old.size() + 4);
        for (auto& b : bytes) b = static_cast<std::uint8_t>(below(256));
        return E::SetPixelStorage{l, mask, old, *PixelBuffer::from_vec(std::move(bytes))};
    }
    case 37: {
        const E::Index l = layer_index(doc);
        const Layer* layer = layer_or_null(l);
        E::LayerContent old;
        if (layer) old = {layer->kind, layer->mask};
        return E::SetLayerContent{l, std::move(old), E::LayerContent{random_kind(), chance(0.3) ? std::optional(pixels(1, 2)) : std::nullopt}};
    }
    case 38: return E::AddGuide{Guide{chance(0.5), number(-100, 100)}};
    case 39: {
        if (!doc.guides.empty() && chance(0.5)) {
            const Guide g = doc.guides[static_cast<std::size_t>(below(static_cast<int>(doc.guides.size())))];
            return E::RemoveGuide{E::kNoIndex, Guide{g.vertical, g.pos + 0.005f}};
        }
        return E::RemoveGuide{static_cast<E::Index>(below(static_cast<int>(doc.guides.size()) + 2)), Guide{chance(0.5), 3}};
    }
    case 40: return E::InsertGuide{static_cast<E::Index>(below(static_cast<int>(doc.guides.size()) + 3)), Guide{chance(0.5), number(-100, 100)}};
    case 41: return E::SetGuides{doc.guides, guides()};
    case 42: return E::SetRuler{doc.ruler, RulerSettings{point(), static_cast<MeasureUnit>(below(5)), chance(0.5), chance(0.5)}};
    case 43: return E::SetMotion{doc.motion, motion(doc)};
    case 44: {
        const E::Index l = layer_index(doc);
        const Layer* layer = layer_or_null(l);
        return E::SetLayerFilters{l, layer ? layer->filters : FilterStack{}, filters()};
    }
    case 45: {
        const auto [l, id] = shape_ref(doc);
        const Shape* s = shape_or_null(l, id);
        return E::SetShapeFilters{l, id, s ? s->filters : FilterStack{}, filters()};
    }
    case 46: {
        const auto [l, id] = shape_ref(doc);
        const Shape* s = shape_or_null(l, id);
        E::ShapeProperties old;
        if (s) old = {s->name, s->visible, s->locked};
        return E::SetShapeProperties{l, id, old, {"Shape " + std::to_string(below(50)), chance(0.5), chance(0.5)}};
    }
    case 47: {
        const E::Index l = layer_where(doc, [](const Layer& l) { return l.is_raster(); });
        const Layer* layer = layer_or_null(l);
        E::RasterTransform old;
        if (const auto* r = layer ? layer->kind.raster() : nullptr) old = {r->origin, r->size, r->rotation};
        return E::SetRasterTransform{l, old, {point(), {number(0, 40), number(0, 40)}, number(-3, 3)}};
    }
    case 48: {
        const E::Index l = layer_where(doc, [](const Layer& l) { return l.is_raster(); });
        const Layer* layer = layer_or_null(l);
        const auto* r = layer ? layer->kind.raster() : nullptr;
        return E::SetRasterShear{l, r ? r->shear : 0.0f, number(-1, 1)};
    }
    case 49: return E::SetArtboards{doc.artboards, artboards()};
    case 50: {
        const auto [l, id] = shape_ref(doc);
        const Shape* s = shape_or_null(l, id);
        float old_radius = 0;
        if (const auto* rect = s ? std::get_if<geom::Rect>(&s->geom.kind) : nullptr) old_radius = rect->radius;
        return E::SetCorners{l, id, s ? s->corners : std::array<float, 4>{}, {number(0, 9), number(0, 9), number(0, 9), number(0, 9)}, old_radius, number(0, 9)};
    }
    case 51: {
        const auto [l, id] = shape_ref(doc);
        const Shape* s = shape_or_null(l, id);
        return E::SetShapeLayout{l, id, s ? s->layout : FrameLayout{}, layout()};
    }
    case 52: {
        const E::Index l = layer_index(doc);
        const Layer* layer = layer_or_null(l);
        std::vector<Shape> old;
        if (const auto* vec = layer ? layer->kind.vector() : nullptr) old = vec->shapes;
        std::vector<Shape> now = old;
        std::shuffle(now.begin(), now.end(), rng_);
        if (!now.empty() && chance(0.5)) now.pop_back();
        if (chance(0.5)) now.push_back(shape());
        return E::ReplaceLayerShapes{l, std::move(old), std::move(now)};
    }
    case 53: return E::SetLayoutTokens{doc.layout_tokens, tokens()};
    case 54: return E::SetScreenExport{doc.screen_export, screen_export()};
    case 55: return E::SetColorTag{doc.color_tag, chance(0.5) ? std::optional(static_cast<ColorTag>(below(2))) : std::nullopt};
    case 56: return E::SetLinkedStyles{doc.linked_styles, linked_styles()};
    case 57: return E::SetCloudLink{doc.cloud, cloud()};
    default: return E::SetComments{doc.comments, comments()};
    }
}

}  // namespace tsr::testing
