#include "document/live_payload.h"

#include <array>
#include <string_view>

#include "document/document_color.h"
#include "document/schema/schema.h"

namespace tsr::deep_color {
namespace {

constexpr std::uint64_t kMaxPixels = 134'217'728;
constexpr std::uint64_t kMaxBytes = 536'870'912;
constexpr std::uint64_t kMaxIccBytes = 16'777'216;
constexpr std::array<std::string_view, 6> kFields{"cmyk", "depth", "intent", "samples", "icc_bytes", "icc_profile"};

std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

bool is_text(const json::Value* v) { return v && v->kind() == json::Value::Kind::String; }

// An integer within [0, max]; floats with an integral value count.
bool integer_upto(const json::Value& v, std::uint64_t max) {
    switch (v.kind()) {
    case json::Value::Kind::PosInt: return v.as_u64() <= max;
    case json::Value::Kind::NegInt: return v.as_i64() >= 0 && static_cast<std::uint64_t>(v.as_i64()) <= max;
    case json::Value::Kind::Float: {
        const double d = v.as_f64();
        return d >= 0 && d <= static_cast<double>(max) && d == static_cast<double>(static_cast<std::uint64_t>(d));
    }
    default: return false;
    }
}

}  // namespace

std::expected<std::uint64_t, std::string> decode_live_pixel_payload(std::uint32_t w, std::uint32_t h,
                                                                    const json::Value* native) {
    const std::uint64_t pixels = static_cast<std::uint64_t>(w) * h;
    if (pixels == 0 || pixels > kMaxPixels) return fail("Live pixel dimensions exceed the decode budget");
    if (!native || native->is_null()) return pixels * 4;
    if (native->kind() != json::Value::Kind::Object) return fail("Invalid live native payload");
    for (const auto& [key, value] : native->as_object()) {
        bool known = false;
        for (std::string_view f : kFields) known = known || key == f;
        if (!known) return fail("Unsupported live native field");
    }
    const json::Value* depth = native->find("depth");
    if (!depth) return fail("Missing native depth");
    if (auto d = schema::from_value<SampleDepth>(*depth); !d) return fail(std::move(d.error()));
    if (const json::Value* intent = native->find("intent"); intent && !integer_upto(*intent, 3))
        return fail("Invalid live native rendering intent");
    for (std::string_view name : {"samples", "icc_profile"})
        if (!is_text(native->find(name))) return fail("Missing live native " + std::string(name));
    const json::Value* cmyk = native->find("cmyk");
    if (cmyk && !is_text(cmyk)) return fail("Missing live native cmyk");
    std::uint64_t icc = 0;
    if (const json::Value* bytes = native->find("icc_bytes")) {
        if (!integer_upto(*bytes, kMaxIccBytes)) return fail("Invalid live ICC size");
        icc = bytes->kind() == json::Value::Kind::Float ? static_cast<std::uint64_t>(bytes->as_f64())
              : bytes->kind() == json::Value::Kind::NegInt ? static_cast<std::uint64_t>(bytes->as_i64())
                                                           : bytes->as_u64();
    }
    const std::uint64_t size = icc + 20 * pixels * (cmyk ? 2 : 1);
    if (size > kMaxBytes) return fail("Live document exceeds the total pixel budget");
    return size;
}

}  // namespace tsr::deep_color
