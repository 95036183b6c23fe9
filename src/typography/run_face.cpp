#include "typography/run_face.h"

#include "typography/ft_outline.h"

#include FT_MULTIPLE_MASTERS_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <utility>

namespace tsr::typography {

void apply_variations(FT_Face face, const AxisSettings& settings) {
    if (face == nullptr || settings.empty() || !FT_HAS_MULTIPLE_MASTERS(face)) return;
    FT_MM_Var* mm = nullptr;
    if (FT_Get_MM_Var(face, &mm) != 0 || mm == nullptr) return;
    std::vector<FT_Fixed> coords(mm->num_axis);
    if (!coords.empty() && FT_Get_Var_Design_Coordinates(face, mm->num_axis, coords.data()) == 0) {
        bool changed = false;
        for (const AxisSetting& s : settings) {
            if (!std::isfinite(s.value)) continue;
            const FT_ULong tag = (FT_ULong{s.tag[0]} << 24) | (FT_ULong{s.tag[1]} << 16) | (FT_ULong{s.tag[2]} << 8) |
                                 FT_ULong{s.tag[3]};
            // 16.16 fixed point holds ±32767; FreeType clamps to the axis range anyway.
            const double v = std::clamp(static_cast<double>(s.value), -32767.0, 32767.0);
            for (FT_UInt i = 0; i < mm->num_axis; ++i) {
                if (mm->axis[i].tag != tag) continue;
                coords[i] = static_cast<FT_Fixed>(std::lround(v * 65536.0));
                changed = true;
            }
        }
        if (changed) FT_Set_Var_Design_Coordinates(face, mm->num_axis, coords.data());
    }
    FT_Done_MM_Var(face->glyph->library, mm);
}

namespace {

struct Collector {
    std::vector<PathSegment> segments;
    std::size_t contour_start = 0;
    Pt at;
};

Pt pt(const FT_Vector* v) { return {static_cast<float>(v->x), static_cast<float>(v->y)}; }

// FreeType closes every contour with a line back to its start; a closing line of no length
// adds nothing and is dropped.
void end_contour(Collector& c) {
    if (c.segments.size() > c.contour_start) {
        const PathSegment& last = c.segments.back();
        if (last.kind == PathSegmentKind::Line && last.pts[0] == last.pts[1]) c.segments.pop_back();
    }
    c.contour_start = c.segments.size();
}

int move_to(const FT_Vector* to, void* user) {
    auto& c = *static_cast<Collector*>(user);
    end_contour(c);
    c.at = pt(to);
    return 0;
}
int line_to(const FT_Vector* to, void* user) {
    auto& c = *static_cast<Collector*>(user);
    c.segments.push_back(PathSegment::line(c.at, pt(to)));
    c.at = pt(to);
    return 0;
}
int conic_to(const FT_Vector* control, const FT_Vector* to, void* user) {
    auto& c = *static_cast<Collector*>(user);
    c.segments.push_back(PathSegment::quad(c.at, pt(control), pt(to)));
    c.at = pt(to);
    return 0;
}
int cubic_to(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    auto& c = *static_cast<Collector*>(user);
    c.segments.push_back(PathSegment::cubic(c.at, pt(c1), pt(c2), pt(to)));
    c.at = pt(to);
    return 0;
}

}  // namespace

std::optional<std::vector<PathSegment>> outline_segments(FT_Face face, std::uint16_t glyph) {
    if (face == nullptr) return std::nullopt;
    if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return std::nullopt;
    if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE || face->glyph->outline.n_points == 0) return std::nullopt;
    static const FT_Outline_Funcs funcs = {move_to, line_to, conic_to, cubic_to, 0, 0};
    Collector c;
    if (FT_Outline_Decompose(&face->glyph->outline, &funcs, &c) != 0) return std::nullopt;
    end_contour(c);
    if (c.segments.empty()) return std::nullopt;
    return std::move(c.segments);
}

}  // namespace tsr::typography

namespace tsr::text {

struct FontFace::Library {
    FT_Library library = nullptr;
    ~Library() {
        if (library != nullptr) FT_Done_FreeType(library);
    }
};

FontFace::FontFace(FontFace&& o) noexcept
    : library_(std::move(o.library_)), face_(std::exchange(o.face_, nullptr)), bytes_(std::move(o.bytes_)) {}

FontFace& FontFace::operator=(FontFace&& o) noexcept {
    std::swap(library_, o.library_);
    std::swap(face_, o.face_);
    std::swap(bytes_, o.bytes_);
    return *this;
}

FontFace::~FontFace() {
    // The face goes before its library.
    if (face_ != nullptr) FT_Done_Face(face_);
}

std::optional<FontFace> FontFace::open(FontBytes bytes) {
    if (!bytes || bytes->empty()) return std::nullopt;
    FontFace f;
    // A library of its own, so that the face may move to another thread.
    f.library_ = std::make_unique<Library>();
    if (FT_Init_FreeType(&f.library_->library) != 0) {
        f.library_->library = nullptr;
        return std::nullopt;
    }
    if (FT_New_Memory_Face(f.library_->library, bytes->data(), static_cast<FT_Long>(bytes->size()), 0, &f.face_) != 0) {
        f.face_ = nullptr;
        return std::nullopt;
    }
    f.bytes_ = std::move(bytes);
    return f;
}

std::uint16_t FontFace::units_per_em() const { return face_->units_per_EM; }

void FontFace::set_variations(const AxisSettings& settings) { typography::apply_variations(face_, settings); }

std::vector<float> FontFace::variation_coordinates() const {
    std::vector<float> out;
    if (!FT_HAS_MULTIPLE_MASTERS(face_)) return out;
    FT_MM_Var* mm = nullptr;
    if (FT_Get_MM_Var(face_, &mm) != 0 || mm == nullptr) return out;
    std::vector<FT_Fixed> coords(mm->num_axis);
    if (!coords.empty() && FT_Get_Var_Design_Coordinates(face_, mm->num_axis, coords.data()) == 0)
        for (FT_Fixed c : coords) out.push_back(static_cast<float>(static_cast<double>(c) / 65536.0));
    FT_Done_MM_Var(library_->library, mm);
    return out;
}

std::optional<std::vector<PathSegment>> FontFace::glyph_outline(std::uint16_t glyph) const {
    return typography::outline_segments(face_, glyph);
}

std::optional<FontFace> face_with_variations(FontBytes bytes, const AxisSettings& variations) {
    auto face = FontFace::open(std::move(bytes));
    if (face) face->set_variations(variations);
    return face;
}

std::optional<GlyphOutlineAt> glyph_outline_in(std::string_view font_source, const AxisSettings& variations, float px,
                                               std::uint16_t glyph) {
    auto path = resolve_font_source_path(font_source);
    if (!path) return std::nullopt;
    FontBytes bytes = cached_font_file(*path);
    if (!bytes) return std::nullopt;
    typography::FtFace face = typography::open_face(typography::thread_freetype(), *bytes);
    if (!face || face.get()->units_per_EM == 0) return std::nullopt;
    typography::apply_variations(face.get(), variations);
    auto segments = typography::outline_segments(face.get(), glyph);
    if (!segments) return std::nullopt;
    return GlyphOutlineAt{std::move(*segments), std::fmax(px, 1.0f) / static_cast<float>(face.get()->units_per_EM)};
}

}  // namespace tsr::text
