#include "document/compositions_check.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_set>

#include "document/document.h"

namespace tsr {
namespace {

using Result = std::expected<void, std::string>;
Result fail(const char* text) { return std::unexpected(std::string(text)); }

constexpr std::uint32_t kMaxDepth = 8;
constexpr std::uint64_t kMaxCompositions = 128;
constexpr std::size_t kMaxExpressions = 256;
constexpr std::size_t kMaxExpressionBytes = 4096;
constexpr std::size_t kMaxTracks = 10000;
constexpr std::uint64_t kMaxKeys = 100000;
constexpr std::size_t kMaxRemapKeys = 10000;
// Composition ids leave room for the offsets added to them when targets are numbered.
constexpr std::uint64_t kIdHeadroom = 200001;

bool finite(float v) { return std::isfinite(v); }

bool key_data_ok(const Key& k) { return finite(k.t) && finite(k.value) && compositions::is_valid_curve(k.ease); }

bool transform_ok(const Composition& c) {
    for (float v : {c.start, c.end, c.source_start, c.speed, c.position.x, c.position.y, c.anchor.x, c.anchor.y,
                    c.scale.x, c.scale.y, c.rotation, c.opacity})
        if (!finite(v)) return false;
    return c.start < c.end && c.speed != 0 && c.scale.x != 0 && c.scale.y != 0 && c.opacity >= 0 && c.opacity <= 1;
}

bool remap_ok(const std::vector<Key>& keys) {
    if (keys.size() > kMaxRemapKeys || compositions::keys_out_of_order(keys)) return false;
    for (const Key& k : keys)
        if (!key_data_ok(k)) return false;
    return true;
}

std::unordered_set<std::uint64_t> object_ids(const Document& doc) {
    std::unordered_set<std::uint64_t> ids;
    for (const Layer& layer : doc.layers) {
        ids.insert(layer.id);
        if (const auto* v = layer.kind.vector())
            for (const Shape& s : v->shapes) ids.insert(s.id);
    }
    return ids;
}

Result check(const Document& doc, std::uint32_t depth, std::uint64_t& counter) {
    if (depth > kMaxDepth) return fail("CompositionDepth: at most eight nested compositions");
    if (!(finite(doc.width) && doc.width > 0 && finite(doc.height) && doc.height > 0))
        return fail("CompositionSize: dimensions must be finite and positive");
    const Motion& m = doc.motion;
    if (!(finite(m.duration) && m.duration >= 0.01f && m.duration <= 3600 && finite(m.fps) && m.fps >= 1 &&
          m.fps <= 240))
        return fail("MotionRange: invalid duration or frame rate");
    if (m.expressions.size() > kMaxExpressions) return fail("ExpressionLimit: invalid expression data");
    for (const Expression& e : m.expressions)
        if (e.source.size() > kMaxExpressionBytes || e.prop == AnimatedProperty::Fill)
            return fail("ExpressionLimit: invalid expression data");
    std::uint64_t keys = 0;
    for (const Track& t : m.tracks) keys += t.keys.size();
    if (m.tracks.size() > kMaxTracks || keys > kMaxKeys)
        return fail("KeyframeLimit: composition exceeds keyframe budget");
    for (const Track& t : m.tracks) {
        bool ok = !compositions::keys_out_of_order(t.keys);
        for (const Key& k : t.keys) ok = ok && key_data_ok(k) && k.t >= 0;
        if (!ok) return fail("KeyframeData: keys must have finite ordered times, values and valid curves");
    }
    std::unordered_set<std::uint64_t> seen;
    std::optional<std::unordered_set<std::uint64_t>> objects;  // built on the first composition
    for (const Composition& c : m.compositions) {
        if (++counter > kMaxCompositions) return fail("CompositionLimit: at most 128 compositions");
        if (!objects) objects = object_ids(doc);
        if (c.id == 0 || c.id > std::numeric_limits<std::uint64_t>::max() - kIdHeadroom ||
            !seen.insert(c.id).second || objects->contains(c.id))
            return fail("CompositionId: duplicate or zero target id");
        if (!transform_ok(c)) return fail("CompositionTransform: invalid timing, transform or opacity");
        if (!remap_ok(c.time_remap)) return fail("CompositionTime: invalid time-remap keys");
        if (auto ok = check(*c.document, depth + 1, counter); !ok) return ok;
    }
    return {};
}

}  // namespace

namespace compositions {

bool keys_out_of_order(const std::vector<Key>& keys) {
    for (std::size_t i = 1; i < keys.size(); ++i)
        if (!(keys[i - 1].t < keys[i].t)) return true;
    return false;
}

bool is_valid_curve(const Ease& ease) {
    const auto* c = std::get_if<Ease::CubicBezier>(&ease.v);
    if (!c) return true;
    for (float v : {c->x1, c->y1, c->x2, c->y2})
        if (!finite(v) || std::fabs(v) > 10000) return false;
    return c->x1 >= 0 && c->x1 <= 1 && c->x2 >= 0 && c->x2 <= 1;
}

}  // namespace compositions

std::expected<void, std::string> Document::validate_compositions(std::uint32_t depth, std::uint64_t* counter) const {
    std::uint64_t fresh = 0;
    return check(*this, depth, counter ? *counter : fresh);
}

}  // namespace tsr
