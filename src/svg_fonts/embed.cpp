#include "svg_fonts/embed.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "encoding/base64.h"
#include "svg/markup.h"
#include "svg_fonts/font_query.h"
#include "text/svg_type/family_list.h"
#include "text/svg_type/fonts.h"
#include "typography/fnv.h"
#include "typography/ft_face.h"

#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

namespace tsr::svg_fonts {
namespace {

std::vector<std::uint8_t> sfnt_table(FT_Face face, FT_ULong tag, bool& present) {
    FT_ULong length = 0;
    present = FT_Load_Sfnt_Table(face, tag, 0, nullptr, &length) == 0;
    std::vector<std::uint8_t> table(length);
    if (present && length > 0 && FT_Load_Sfnt_Table(face, tag, 0, table.data(), &length) != 0) present = false;
    return table;
}

std::uint16_t u16(const std::vector<std::uint8_t>& t, std::size_t at) {
    return static_cast<std::uint16_t>((t[at] << 8) | t[at + 1]);
}
std::uint32_t u32(const std::vector<std::uint8_t>& t, std::size_t at) {
    return (std::uint32_t{t[at]} << 24) | (std::uint32_t{t[at + 1]} << 16) | (std::uint32_t{t[at + 2]} << 8) | t[at + 3];
}
float fixed(std::uint32_t v) { return static_cast<float>(static_cast<std::int32_t>(v) / 65536.0); }

bool permits_editing(const std::vector<std::uint8_t>& os2) {
    const std::uint16_t version = os2.size() >= 2 ? u16(os2, 0) : 0;
    const std::uint16_t fs = os2.size() >= 10 ? u16(os2, 8) : 0;
    const bool allowed = version <= 2 ? ((fs & 0x000F) == 0 || (fs & 0x0008) != 0) : (fs & 0x0007) == 0;
    if (os2.size() >= 10 && version >= 2 && (fs & 0x0200) != 0) return false;
    return allowed;
}

std::optional<std::string> family_name_of(std::span<const std::uint8_t> bytes) {
    typography::FtFace face = typography::open_face(typography::thread_freetype(), bytes);
    if (!face) return std::nullopt;
    const auto records = typography::name_records(face.get());
    for (const std::uint16_t id : {std::uint16_t{16}, std::uint16_t{1}}) {
        for (const auto& r : records) {
            if (r.name_id != id || !r.text) continue;
            if (std::ranges::all_of(*r.text, [](unsigned char c) { return std::isspace(c) != 0; })) continue;
            return r.text;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<FaceTraits> face_traits(std::span<const std::uint8_t> bytes) {
    typography::FtFace face = typography::open_face(typography::thread_freetype(), bytes);
    if (!face) return std::nullopt;
    FaceTraits out;
    bool present = false;
    const auto os2 = sfnt_table(face.get(), TTAG_OS2, present);
    out.has_os2 = present;
    out.embedding_allowed = present && permits_editing(os2);
    out.weight_class = os2.size() >= 6 ? u16(os2, 4) : 0;
    if (os2.size() >= 64 && (u16(os2, 62) & 1) != 0) {
        out.italic = true;
    } else {
        bool has_post = false;
        const auto post = sfnt_table(face.get(), TTAG_post, has_post);
        out.italic = has_post && post.size() >= 8 && u32(post, 4) != 0;
    }
    bool has_fvar = false;
    const auto fvar = sfnt_table(face.get(), TTAG_fvar, has_fvar);
    if (has_fvar && fvar.size() >= 16) {
        const std::size_t offset = u16(fvar, 4);
        const std::size_t count = u16(fvar, 8);
        const std::size_t size = u16(fvar, 10);
        for (std::size_t i = 0; i < count && size >= 16; ++i) {
            const std::size_t at = offset + i * size;
            if (at + 16 > fvar.size()) break;
            FaceTraits::Axis axis;
            std::copy_n(fvar.begin() + static_cast<std::ptrdiff_t>(at), 4, axis.tag.begin());
            axis.minimum = fixed(u32(fvar, at + 4));
            axis.default_value = fixed(u32(fvar, at + 8));
            axis.maximum = fixed(u32(fvar, at + 12));
            if (!out.weight_axis && axis.tag == std::array<std::uint8_t, 4>{'w', 'g', 'h', 't'})
                out.weight_axis = std::array<float, 2>{axis.minimum, axis.maximum};
            out.axes.push_back(axis);
        }
    }
    return out;
}

std::string face_id(Fingerprint fingerprint) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out = "tsr-font-";
    for (int shift = 124; shift >= 0; shift -= 4) out += hex[static_cast<unsigned>(fingerprint >> shift) & 0xF];
    return out;
}

std::expected<std::string, std::string> embed_face(SvgFontExport& state, const text::FontBytes& bytes) {
    auto fail = [](std::string_view message) { return std::unexpected(std::string(message)); };
    if (!bytes) return fail(kInvalidFont);
    if (bytes->size() > kMaxFaceBytes) return fail(kFaceTooLarge);
    const auto traits = face_traits(*bytes);
    if (!traits) return fail(kInvalidFont);
    if (!traits->embedding_allowed) return fail(kEmbeddingRefused);

    const Fingerprint fingerprint = typography::fnv1a_128(*bytes);
    std::string id = face_id(fingerprint);
    if (const auto found = state.faces.find(fingerprint); found != state.faces.end()) {
        if (*found->second == *bytes) return id;
        return fail(kFingerprintCollision);
    }

    std::size_t total = 0;
    if (__builtin_add_overflow(state.embedded_bytes, bytes->size(), &total)) return fail(kSizeOverflow);
    // The raised total stays even when the limits refuse the face: the export fails anyway.
    state.embedded_bytes = total;
    if (total > kMaxTotalBytes || state.faces.size() >= kMaxFaces) return fail(kEmbeddingLimits);

    std::string weight;
    if (traits->weight_axis) {
        weight = svg::num((*traits->weight_axis)[0]) + " " + svg::num((*traits->weight_axis)[1]);
    } else {
        weight = std::to_string(traits->weight_class);
    }
    std::string rule;
    rule.reserve(bytes->size() / 3 * 4 + 256);
    rule += "@font-face{font-family:'";
    rule += id;
    rule += "';font-style:";
    rule += traits->italic ? "italic" : "normal";
    rule += ";font-weight:";
    rule += weight;
    rule += ";src:url(data:font/ttf;base64,";
    base64::encode_append(*bytes, rule);
    rule += ") format('truetype');}\n";
    state.css += rule;
    state.faces.emplace(fingerprint, bytes);
    return id;
}

std::expected<std::string, std::string> font_family_value(SvgFontExport& state, const FontProperties& properties,
                                                          const svg_type::FontDatabase& database) {
    const auto entries = svg_import::query_font_entries(properties.family, properties.weight, properties.style,
                                                        properties.stretch, database);
    std::vector<std::string> primary;
    std::vector<std::string> names;
    auto add = [](std::vector<std::string>& list, std::string word) {
        if (std::ranges::find(list, word) == list.end()) list.push_back(std::move(word));
    };
    for (const auto& entry : entries) {
        if (!entry.face) {
            add(primary, svg_import::family_css(entry));
            continue;
        }
        auto loaded = svg_type::load_face_data(database, *entry.face);
        if (!loaded) return std::unexpected(std::string(kFontUnavailable));
        if (!*loaded) return std::unexpected(loaded->error());
        const auto face_bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(**loaded));
        if (const auto name = family_name_of(*face_bytes)) add(names, svg_type::css_quote(*name));
        auto id = embed_face(state, face_bytes);
        if (!id) return std::unexpected(std::move(id.error()));
        add(primary, "'" + *id + "'");
    }
    std::string out;
    for (const auto* list : {&primary, &names}) {
        for (const auto& word : *list) {
            if (!out.empty()) out += ", ";
            out += word;
        }
    }
    if (out.empty()) return std::unexpected(std::string(kNoFont));
    return out;
}

}  // namespace tsr::svg_fonts
