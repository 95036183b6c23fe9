#include <cmath>
#include <cstring>
#include <limits>

#include "scene3d/model/gltf/internal.h"

namespace tsr::gltf {

namespace {

constexpr std::uint64_t kMaxValues = 16'000'000;

std::size_t component_bytes(std::uint64_t type) {
    switch (type) {
        case 5120:
        case 5121: return 1;
        case 5122:
        case 5123: return 2;
        default: return 4;
    }
}

std::size_t float_element_size(const std::string& type) {
    if (type == "SCALAR") return 1;
    if (type == "VEC2") return 2;
    if (type == "VEC3") return 3;
    if (type == "VEC4" || type == "MAT2") return 4;
    if (type == "MAT3") return 9;
    if (type == "MAT4") return 16;
    return 0;
}

// Where the accessor's components lie, checked against the view and its buffer.
struct Layout {
    const std::uint8_t* view = nullptr;
    std::uint64_t view_length = 0;
    std::uint64_t offset = 0;  // accessor byteOffset
    std::uint64_t stride = 0;
};

std::expected<std::optional<Layout>, ModelImportError> layout(const AccessorContext& ctx, const Value& accessor,
                                                              std::size_t element_bytes, const char* stride_message) {
    const auto view_index = unsigned_of(member(accessor, "bufferView"));
    if (!view_index) return std::optional<Layout>{};
    const auto& views = array_of(member(ctx.root, "bufferViews"));
    if (*view_index >= views.size()) return invalid("no bufferView " + std::to_string(*view_index));
    const Value& view = views[*view_index];
    const std::uint64_t buffer = unsigned_of(member(view, "buffer")).value_or(0);
    if (buffer >= ctx.buffers.size()) return invalid("bufferView buffer out of range");
    const std::uint64_t start = unsigned_of(member(view, "byteOffset")).value_or(0);
    const std::uint64_t length = unsigned_of(member(view, "byteLength")).value_or(0);
    if (start > std::numeric_limits<std::uint64_t>::max() - length) return invalid("buffer view overflow");
    if (start + length > ctx.buffers[buffer].size()) return invalid("buffer view outside buffer");
    std::uint64_t stride = unsigned_of(member(view, "byteStride")).value_or(0);
    if (stride == 0) stride = element_bytes;
    if (stride < element_bytes) return invalid(stride_message);
    return Layout{ctx.buffers[buffer].data() + start, length, unsigned_of(member(accessor, "byteOffset")).value_or(0),
                  stride};
}

// The byte position of component c of element i, or the failure.
std::expected<std::uint64_t, ModelImportError> component_at(const Layout& l, std::uint64_t i, std::uint64_t c,
                                                            std::size_t bytes) {
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    if (i != 0 && l.stride > max / i) return invalid("accessor offset overflow");
    const std::uint64_t step = i * l.stride;
    if (l.offset > max - step) return invalid("accessor offset overflow");
    const std::uint64_t element = l.offset + step;
    const std::uint64_t within = c * bytes;
    if (element > max - within - bytes) return invalid("accessor offset overflow");
    const std::uint64_t pos = element + within;
    if (pos + bytes > l.view_length) return invalid("accessor reads past its buffer view");
    return pos;
}

float decode_float(const std::uint8_t* p, std::uint64_t type, bool normalized) {
    switch (type) {
        case 5120: {
            const auto v = static_cast<std::int8_t>(p[0]);
            return normalized ? std::max(static_cast<float>(v) / 127.0f, -1.0f) : static_cast<float>(v);
        }
        case 5121: return normalized ? static_cast<float>(p[0]) / 255.0f : static_cast<float>(p[0]);
        case 5122: {
            const auto v = static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | p[1] << 8));
            return normalized ? std::max(static_cast<float>(v) / 32767.0f, -1.0f) : static_cast<float>(v);
        }
        case 5123: {
            const auto v = static_cast<std::uint16_t>(p[0] | p[1] << 8);
            return normalized ? static_cast<float>(v) / 65535.0f : static_cast<float>(v);
        }
        case 5125: {
            const std::uint32_t v = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
                                    std::uint32_t{p[3]} << 24;
            return static_cast<float>(v);
        }
        default: {
            const std::uint32_t u = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
                                    std::uint32_t{p[3]} << 24;
            float f;
            std::memcpy(&f, &u, 4);
            return f;
        }
    }
}

const Value* accessor_at(const Value& root, std::uint64_t index) {
    const auto& accessors = array_of(member(root, "accessors"));
    return index < accessors.size() ? &accessors[index] : nullptr;
}

}  // namespace

std::expected<FloatAccessor, ModelImportError> read_float_accessor(const AccessorContext& ctx, std::uint64_t index) {
    const Value* accessor = accessor_at(ctx.root, index);
    if (!accessor) return invalid("no accessor " + std::to_string(index));
    const std::string* type_text = string_of(member(*accessor, "type"));
    const std::size_t size = type_text ? float_element_size(*type_text) : 0;
    if (size == 0) return invalid("accessor type `" + (type_text ? *type_text : std::string()) + "`");
    const std::uint64_t type = unsigned_of(member(*accessor, "componentType")).value_or(5126);
    if (type < 5120 || type > 5126 || type == 5124) return invalid("componentType " + std::to_string(type));
    const Value* norm = member(*accessor, "normalized");
    const bool normalized = norm && norm->kind() == Value::Kind::Bool && norm->as_bool() && type != 5125;
    const std::uint64_t count = unsigned_of(member(*accessor, "count")).value_or(0);
    if (count > kMaxValues / size) return invalid("accessor exceeds float budget");
    FloatAccessor out;
    out.element_size = size;
    const std::size_t bytes = component_bytes(type);
    auto l = layout(ctx, *accessor, bytes * size, "accessor stride is shorter than one element");
    if (!l) return std::unexpected(l.error());
    if (!*l) {
        out.values.assign(count * size, 0.0f);
        return out;
    }
    out.values.reserve(count * size);
    for (std::uint64_t i = 0; i < count; ++i)
        for (std::uint64_t c = 0; c < size; ++c) {
            auto pos = component_at(**l, i, c, bytes);
            if (!pos) return std::unexpected(pos.error());
            out.values.push_back(decode_float((*l)->view + *pos, type, normalized));
        }
    return out;
}

std::expected<std::vector<std::uint32_t>, ModelImportError> read_index_accessor(const AccessorContext& ctx,
                                                                                std::uint64_t index) {
    const Value* accessor = accessor_at(ctx.root, index);
    if (!accessor) return invalid("no accessor " + std::to_string(index));
    const std::uint64_t type = unsigned_of(member(*accessor, "componentType")).value_or(5125);
    if (type == 5126) {
        auto floats = read_float_accessor(ctx, index);
        if (!floats) return std::unexpected(floats.error());
        std::vector<std::uint32_t> out;
        out.reserve(floats->values.size());
        for (float f : floats->values) {
            if (!(f > 0)) out.push_back(0);
            else if (f >= 4294967296.0f) out.push_back(4'294'967'295u);
            else out.push_back(static_cast<std::uint32_t>(f));
        }
        return out;
    }
    const std::string* type_text = string_of(member(*accessor, "type"));
    std::size_t size = 1;
    if (type_text && *type_text == "VEC2") size = 2;
    else if (type_text && *type_text == "VEC3") size = 3;
    else if (type_text && *type_text == "VEC4") size = 4;
    const std::uint64_t count = unsigned_of(member(*accessor, "count")).value_or(0);
    if (count > kMaxValues / size) return invalid("accessor exceeds integer budget");
    const std::size_t bytes = component_bytes(type);
    auto l = layout(ctx, *accessor, bytes * size, "integer accessor stride is shorter than one element");
    if (!l) return std::unexpected(l.error());
    std::vector<std::uint32_t> out;
    if (!*l) {
        out.assign(count * size, 0);
        return out;
    }
    out.reserve(count * size);
    for (std::uint64_t i = 0; i < count; ++i)
        for (std::uint64_t c = 0; c < size; ++c) {
            auto pos = component_at(**l, i, c, bytes);
            if (!pos) return std::unexpected(pos.error());
            const std::uint8_t* p = (*l)->view + *pos;
            std::uint32_t v = p[0];
            if (bytes >= 2) v |= std::uint32_t{p[1]} << 8;
            if (bytes == 4) v |= std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
            out.push_back(v);
        }
    return out;
}

}  // namespace tsr::gltf
