#include "scene3d/model/stl.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>

#include "scene3d/model/mesh.h"
#include "scene3d/model/utf8.h"
#include "scene3d/model/validation.h"

namespace tsr::stl {

namespace {

constexpr std::size_t kMaxFacets = 666'666;
constexpr std::size_t kMaxLoopVertices = 1'999'999;

std::unexpected<ModelImportError> fail(std::string m) { return std::unexpected(ModelImportError::invalid(std::move(m))); }


bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

std::optional<float> parse_float(std::string_view tok) {
    const bool plus = !tok.empty() && tok.front() == '+';
    if (plus) tok.remove_prefix(1);
    if (tok.empty() || (plus && (tok.front() == '+' || tok.front() == '-'))) return std::nullopt;
    float v = 0;
    const auto [end, ec] = std::from_chars(tok.data(), tok.data() + tok.size(), v);
    if (ec == std::errc::result_out_of_range) {
        // Beyond f32: infinite (refused later as non-finite) or zero.
        double d = 0;
        const auto [e2, ec2] = std::from_chars(tok.data(), tok.data() + tok.size(), d);
        if (ec2 != std::errc() || e2 != tok.data() + tok.size()) return std::nullopt;
        return static_cast<float>(d);
    }
    if (ec != std::errc() || end != tok.data() + tok.size()) return std::nullopt;
    return v;
}

float read_f32(const std::uint8_t* p) {
    std::uint32_t u = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
                      std::uint32_t{p[3]} << 24;
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

std::uint32_t read_u32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

std::uint8_t five_to_eight(unsigned c) { return static_cast<std::uint8_t>(c * 8 + c / 4); }

std::expected<Model, ModelImportError> read_binary(std::span<const std::uint8_t> bytes) {
    std::optional<std::array<std::uint8_t, 3>> default_color;
    static constexpr char kColor[] = "COLOR=";
    for (std::size_t off = 0; off <= 74; ++off) {
        if (std::memcmp(bytes.data() + off, kColor, 6) == 0) {
            if (off <= 70) default_color = std::array<std::uint8_t, 3>{bytes[off + 6], bytes[off + 7], bytes[off + 8]};
            break;
        }
    }
    const std::uint32_t count = read_u32(bytes.data() + 80);
    if (count > kMaxFacets) return fail("STL facet count exceeds vertex budget");
    TriangleAccumulator acc;
    for (std::uint32_t f = 0; f < count; ++f) {
        const std::uint8_t* rec = bytes.data() + 84 + std::size_t{f} * 50;
        std::array<float, 3> n{}, v[3]{};
        for (int k = 0; k < 3; ++k) n[k] = read_f32(rec + 4 * k);
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k) {
                v[c][k] = read_f32(rec + 12 + 12 * c + 4 * k);
                if (!std::isfinite(v[c][k])) return fail("STL facet contains nonfinite vertex");
            }
        const unsigned a = unsigned{rec[48]} | unsigned{rec[49]} << 8;
        ColorKey key;
        if (default_color) {
            if (a & 0x8000) key = *default_color;
            else key = std::array<std::uint8_t, 3>{five_to_eight(a & 31), five_to_eight(a >> 5 & 31),
                                                   five_to_eight(a >> 10 & 31)};
        } else if (a & 0x8000) {
            key = std::array<std::uint8_t, 3>{five_to_eight(a >> 10 & 31), five_to_eight(a >> 5 & 31),
                                              five_to_eight(a & 31)};
        }
        acc.add(key, n, v[0], v[1], v[2]);
    }
    std::string header = scene3d::lossy_utf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), 80));
    std::string_view name = header;
    while (!name.empty() && (is_space(name.front()) || name.front() == '\0')) name.remove_prefix(1);
    while (!name.empty() && (is_space(name.back()) || name.back() == '\0')) name.remove_suffix(1);
    if (name.size() >= 5 && name.substr(0, 5) == "solid") name = trim(name.substr(5));
    return assemble_model(std::move(acc.groups()), std::string(name));
}

std::expected<Model, ModelImportError> read_ascii(std::span<const std::uint8_t> bytes) {
    const std::string text = scene3d::lossy_utf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    TriangleAccumulator acc;
    std::optional<std::string> name;
    std::array<float, 3> normal{};
    std::vector<std::array<float, 3>> loop;
    std::size_t line_no = 0;
    auto close_loop = [&]() -> std::expected<void, ModelImportError> {
        if (loop.size() >= 3) {
            for (std::size_t j = 2; j < loop.size(); ++j) {
                if (acc.triangle_count() >= kMaxFacets) return fail("STL facet count exceeds vertex budget");
                acc.add(std::nullopt, normal, loop[0], loop[j - 1], loop[j]);
            }
        }
        loop.clear();
        return {};
    };
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) nl = text.size();
        std::string_view line(text.data() + pos, nl - pos);
        pos = nl + 1;
        ++line_no;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = trim(line);
        std::vector<std::string_view> tokens;
        for (std::size_t i = 0; i < line.size();) {
            while (i < line.size() && is_space(line[i])) ++i;
            const std::size_t start = i;
            while (i < line.size() && !is_space(line[i])) ++i;
            if (i > start) tokens.push_back(line.substr(start, i - start));
        }
        if (tokens.empty()) {
            if (nl == text.size()) break;
            continue;
        }
        std::string first(tokens[0]);
        for (char& c : first)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (first == "solid") {
            if (!name) name = std::string(trim(line.substr(tokens[0].size())));
        } else if (first == "facet") {
            normal = {0, 0, 0};
            if (tokens.size() >= 5) {
                auto x = parse_float(tokens[2]), y = parse_float(tokens[3]), z = parse_float(tokens[4]);
                if (x && y && z) normal = {*x, *y, *z};
            }
            loop.clear();
        } else if (first == "vertex") {
            std::optional<float> v[3];
            for (int k = 0; k < 3; ++k)
                if (tokens.size() > std::size_t(k + 1)) v[k] = parse_float(tokens[k + 1]);
            if (!v[0] || !v[1] || !v[2]) return fail("STL line " + std::to_string(line_no) + ": expected three numbers");
            if (!std::isfinite(*v[0]) || !std::isfinite(*v[1]) || !std::isfinite(*v[2]))
                return fail("STL vertex must be finite");
            if (loop.size() > kMaxLoopVertices) return fail("STL geometry budget exceeded");
            loop.push_back({*v[0], *v[1], *v[2]});
        } else if (first == "endloop" || first == "endfacet") {
            if (auto ok = close_loop(); !ok) return std::unexpected(ok.error());
        }
        if (nl == text.size()) break;
    }
    return assemble_model(std::move(acc.groups()), name.value_or(""));
}

float srgb_to_linear(std::uint8_t v) {
    const float c = static_cast<float>(v) / 255.0f;
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

Material stl_material(std::string name, std::array<float, 4> color) {
    Material m;
    m.name = std::move(name);
    m.base_color = color;
    m.metallic = 0;
    m.roughness = 0.5f;
    m.normal_scale = 1;
    m.occlusion_strength = 1;
    m.emissive = {0, 0, 0};
    m.alpha_mode = AlphaMode::Opaque;
    m.alpha_cutoff = 0.5f;
    m.double_sided = false;
    m.unlit = false;
    return m;
}

}  // namespace

void TriangleAccumulator::add(const ColorKey& key, const std::array<float, 3>& n, const std::array<float, 3>& a,
                              const std::array<float, 3>& b, const std::array<float, 3>& c) {
    auto convert = [](const std::array<float, 3>& v) { return std::array<float, 3>{v[0], v[2], -v[1]}; };
    const auto A = convert(a), B = convert(b), C = convert(c);
    const double e1[3] = {double{B[0]} - A[0], double{B[1]} - A[1], double{B[2]} - A[2]};
    const double e2[3] = {double{C[0]} - A[0], double{C[1]} - A[1], double{C[2]} - A[2]};
    double f[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    double len = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
    std::array<float, 3> normal{0, 1, 0};
    if (len > 1e-20 && std::isfinite(len)) {
        normal = {static_cast<float>(f[0] / len), static_cast<float>(f[1] / len), static_cast<float>(f[2] / len)};
    } else if (std::isfinite(n[0]) && std::isfinite(n[1]) && std::isfinite(n[2])) {
        const auto s = convert(n);
        len = std::sqrt(double{s[0]} * s[0] + double{s[1]} * s[1] + double{s[2]} * s[2]);
        if (len > 1e-20 && std::isfinite(len))
            normal = {static_cast<float>(s[0] / len), static_cast<float>(s[1] / len), static_cast<float>(s[2] / len)};
    }
    auto [it, inserted] = index_.try_emplace(key, groups_.size());
    if (inserted) groups_.push_back({key, Primitive{}});
    Primitive& p = groups_[it->second].primitive;
    for (const auto& v : {A, B, C}) {
        p.indices.push_back(static_cast<std::uint32_t>(p.positions.size()));
        p.positions.push_back(v);
        p.normals.push_back(normal);
    }
    ++triangles_;
}

std::expected<Model, ModelImportError> read_stl(std::span<const std::uint8_t> bytes) {
    const std::size_t size = bytes.size();
    const std::uint64_t declared = size >= 84 ? 84 + 50 * std::uint64_t{read_u32(bytes.data() + 80)} : 0;
    if (size >= 84 && size == declared) return read_binary(bytes);
    const std::string head =
        scene3d::lossy_utf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), std::min<std::size_t>(size, 512)));
    std::string_view h = head;
    while (!h.empty() && is_space(h.front())) h.remove_prefix(1);
    bool solid = h.size() >= 5;
    for (std::size_t i = 0; solid && i < 5; ++i) solid = (h[i] | 0x20) == "solid"[i];
    if (solid && (head.find("facet") != std::string::npos || head.find("endsolid") != std::string::npos))
        return read_ascii(bytes);
    if (size < 84 || size < declared) return fail("not an STL file (truncated binary facets or no `solid` keyword)");
    return read_binary(bytes);
}

std::expected<Model, ModelImportError> assemble_model(std::vector<TriangleGroup> groups, std::string name) {
    std::size_t triangles = 0;
    for (const TriangleGroup& g : groups) triangles += g.primitive.indices.size() / 3;
    if (triangles == 0) return fail("STL file without facets");
    std::vector<Material> materials;
    for (TriangleGroup& g : groups) {
        if (!g.key) continue;
        const auto& k = *g.key;
        char hex[8];
        std::snprintf(hex, sizeof hex, "#%02X%02X%02X", k[0], k[1], k[2]);
        g.primitive.material = materials.size();
        materials.push_back(stl_material(hex, {srgb_to_linear(k[0]), srgb_to_linear(k[1]), srgb_to_linear(k[2]), 1}));
    }
    if (!materials.empty()) {
        std::optional<std::uint64_t> plain;
        for (TriangleGroup& g : groups) {
            if (g.primitive.material) continue;
            if (!plain) {
                plain = materials.size();
                materials.push_back(stl_material("STL", {0.6f, 0.6f, 0.6f, 1}));
            }
            g.primitive.material = plain;
        }
    }
    Mesh mesh;
    mesh.name = std::move(name);
    for (TriangleGroup& g : groups) mesh.primitives.push_back(std::move(g.primitive));
    Model model = model::single_mesh_model(std::move(mesh), std::move(materials));
    if (auto ok = validation::validate_model(model); !ok) return std::unexpected(ok.error());
    return model;
}

}  // namespace tsr::stl
