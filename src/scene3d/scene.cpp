#include "scene3d/scene.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

#include "document/object_id.h"
#include "scene3d/model/geom.h"
#include "scene3d/model/posing.h"
#include "scene3d/model/validation.h"

namespace tsr::scene3d {

namespace {

constexpr double kHalfPi = 1.5707963267948966;
constexpr double kMax = 1e12;
constexpr std::uint64_t kIdCeiling = 18'446'744'073'709'351'615ull;  // 2^64 − 200,001

using V3 = std::array<double, 3>;

bool valid(double v) { return std::isfinite(v) && std::fabs(v) <= kMax; }
bool valid3(const V3& v) { return valid(v[0]) && valid(v[1]) && valid(v[2]); }
V3 cross(const V3& a, const V3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double length(const V3& a) { return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]); }

std::unexpected<std::string> fail(const char* text) { return std::unexpected(std::string(text)); }

}  // namespace

std::expected<std::uint64_t, std::string> add_model_object(Scene& scene, Model model, std::string name) {
    if (auto ok = validation::validate_model(model); !ok) return std::unexpected(ok.error().display());
    if (scene.objects.size() >= kMaxObjects) return fail("SceneLimit: at most 32 model objects");
    const std::uint64_t id = document::next_object_id();
    if (scene.objects.empty()) {
        if (const auto box = model::bounds(model)) {
            V3 c{}, d{};
            for (int a = 0; a < 3; ++a) c[a] = (box->min[a] + box->max[a]) / 2, d[a] = box->max[a] - box->min[a];
            const double r = std::max(length(d), 0.01) / 2;
            Camera& cam = scene.camera;
            cam.target = c;
            cam.position = {c[0], c[1], c[2] + r / 0.3826834323650898 * 1.2};
            cam.near = std::max(0.001 * r, 1e-5);
            cam.far = std::fabs(cam.position[2]) + 1000 * r;
        }
        const auto cameras = model::attachment_nodes(model, model::AttachmentKind::Camera, {});
        if (!cameras.empty()) scene.imported_camera = ImportedCamera{id, cameras.front().node};
        if (!model.lights.empty()) scene.lights.clear();
    }
    Object object;
    object.id = id;
    object.name = std::move(name);
    object.animation = model.animations.empty() ? std::nullopt : std::optional<std::uint64_t>(0);
    object.model = Shared<Model>(std::move(model));
    scene.objects.push_back(std::move(object));
    return id;
}

std::expected<void, std::string> check_scene(const Scene& scene) {
    if (scene.objects.size() > kMaxObjects || scene.lights.size() > kMaxSceneLights)
        return fail("SceneLimit: too many objects or lights");
    std::set<std::uint64_t> ids;
    for (const Object& o : scene.objects) {
        if (o.id == 0 || o.id >= kIdCeiling || !ids.insert(o.id).second) return fail("SceneId: duplicate model id");
        if (auto ok = validation::validate_model(*o.model); !ok) return std::unexpected(ok.error().display());
        bool ok = valid3(o.translation) && valid3(o.rotation) && valid3(o.scale) && o.scale[0] != 0 &&
                  o.scale[1] != 0 && o.scale[2] != 0 && std::isfinite(o.opacity) && o.opacity >= 0 &&
                  o.opacity <= 1 && valid(o.time_scale) && valid(o.time_offset) &&
                  (!o.animation || *o.animation < o.model->animations.size());
        if (!ok) return fail("SceneTransform: invalid transform, opacity or clip");
    }
    const Camera& cam = scene.camera;
    const V3 view{cam.target[0] - cam.position[0], cam.target[1] - cam.position[1], cam.target[2] - cam.position[2]};
    if (!valid3(cam.position) || !valid3(cam.target) || !valid3(cam.up) || !valid(cam.near) || !valid(cam.far) ||
        !(cam.near > 0) || !(cam.near < cam.far) || !(length(cross(view, cam.up)) >= 1e-10))
        return fail("SceneCamera: invalid camera or clipping range");
    if (const auto* o = std::get_if<projection::Orthographic>(&cam.projection.v)) {
        if (!(std::isfinite(o->height) && o->height > 0))
            return fail("SceneCamera: orthographic height must be positive");
    } else {
        const double fov = std::get<projection::Perspective>(cam.projection.v).fov;
        if (!(std::isfinite(fov) && fov >= 1 && fov < 179))
            return fail("SceneCamera: field of view must be 1–179 degrees");
    }
    for (double a : scene.ambient)
        if (!(std::isfinite(a) && a >= 0 && a <= 1000)) return fail("SceneLight: invalid ambient light");
    for (const Light& l : scene.lights) {
        bool ok = valid3(l.position) && valid3(l.direction) && valid3(l.color) && valid(l.intensity) &&
                  l.intensity >= 0 && (!l.range || (std::isfinite(*l.range) && *l.range > 0)) &&
                  length(l.direction) >= 1e-10;
        for (double c : l.color) ok = ok && c >= 0;
        if (!ok) return fail("SceneLight: invalid light");
        if (const auto* s = std::get_if<light_kind::Spot>(&l.kind.v)) {
            if (!(std::isfinite(s->inner) && std::isfinite(s->outer) && s->outer <= kHalfPi && s->inner >= 0 &&
                  s->inner <= s->outer))
                return fail("SceneLight: invalid spot cone");
        }
    }
    if (scene.imported_camera) {
        const auto& ic = *scene.imported_camera;
        const auto it = std::find_if(scene.objects.begin(), scene.objects.end(),
                                     [&](const Object& o) { return o.id == ic.object; });
        if (it == scene.objects.end() || ic.node >= it->model->nodes.size() || !it->model->nodes[ic.node].camera)
            return fail("SceneCamera: imported camera node is missing");
    }
    return {};
}

double clip_duration(const Object& object) {
    if (!object.animation || *object.animation >= object.model->animations.size()) return 0;
    double d = 0;
    bool any = false;
    for (const model::Channel& ch : object.model->animations[*object.animation].channels) {
        if (ch.times.empty()) continue;
        d = any ? std::max(d, double{ch.times.back()}) : double{ch.times.back()};
        any = true;
    }
    return d;
}

double animation_time(const Object& object, double t) {
    double local = t * object.time_scale + object.time_offset;
    if (object.looped) {
        const double d = clip_duration(object);
        if (d > 0) {
            local = std::fmod(local, d);
            if (local < 0) local += d;
        }
    }
    return local;
}

Matrix4 world_matrix(const Object& o) {
    constexpr double deg = 0.017453292519943295;
    const double ax = o.rotation[0] * deg, ay = o.rotation[1] * deg, az = o.rotation[2] * deg;
    const double cx = std::cos(ax), sx = std::sin(ax), cy = std::cos(ay), sy = std::sin(ay), cz = std::cos(az),
                 sz = std::sin(az);
    const Matrix4 rz{{{cz, -sz, 0, 0}, {sz, cz, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    const Matrix4 ry{{{cy, 0, sy, 0}, {0, 1, 0, 0}, {-sy, 0, cy, 0}, {0, 0, 0, 1}}};
    const Matrix4 rx{{{1, 0, 0, 0}, {0, cx, -sx, 0}, {0, sx, cx, 0}, {0, 0, 0, 1}}};
    Matrix4 m = geom::mat4_mul(geom::mat4_mul(rz, ry), rx);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) m[r][c] *= o.scale[c];
        m[r][3] = o.translation[r];
    }
    return m;
}

}  // namespace tsr::scene3d
