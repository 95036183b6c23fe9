#include "scene3d/render/render.h"

#include <algorithm>
#include <cmath>
#include <compare>
#include <optional>

#include "resources/memory_lease.h"
#include "resources/pixel_budget.h"
#include "scene3d/model/geom.h"
#include "scene3d/model/posing.h"
#include "scene3d/scene.h"

namespace tsr::render {

namespace {

double dot(const V3& a, const V3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
V3 cross(const V3& a, const V3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
V3 sub(const V3& a, const V3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
double length(const V3& a) { return std::sqrt(dot(a, a)); }
V3 normalise(const V3& a) {
    const double len = length(a);
    return len > 0 ? V3{a[0] / len, a[1] / len, a[2] / len} : a;
}
bool finite3(const V3& a) { return std::isfinite(a[0]) && std::isfinite(a[1]) && std::isfinite(a[2]); }
bool finite_matrix(const Matrix4& m) {
    for (const auto& row : m)
        for (double v : row)
            if (!std::isfinite(v)) return false;
    return true;
}

std::unexpected<std::string> fail(const char* text) { return std::unexpected(std::string(text)); }

const Object* find_object(const Scene& scene, std::uint64_t id) {
    for (const Object& o : scene.objects)
        if (o.id == id) return &o;
    return nullptr;
}

model::AnimationSelection selection_of(const Object& o, double time) {
    return {o.animation, scene3d::animation_time(o, time)};
}

Material default_material() {
    Material m;
    m.base_color = {0.7f, 0.7f, 0.7f, 1};
    m.metallic = 0;
    m.roughness = 0.8f;
    m.normal_scale = 1;
    m.occlusion_strength = 1;
    m.emissive = {0, 0, 0};
    m.alpha_cutoff = 0.5f;
    m.alpha_mode = AlphaMode::Opaque;
    m.double_sided = false;
    m.unlit = false;
    return m;
}

LightKind to_scene_kind(const ModelLightKind& k) {
    if (const auto* s = std::get_if<model_light_kind::Spot>(&k.v)) return LightKind{light_kind::Spot{s->inner, s->outer}};
    if (std::holds_alternative<model_light_kind::Point>(k.v)) return LightKind{light_kind::Point{}};
    return LightKind{light_kind::Directional{}};
}

// Signed distance of a view-space vertex to clip plane `plane`; inside when ≥ 0.
double plane_distance(int plane, const RasterVertex& q, const CameraFrame& cam, const SceneView& view) {
    const double x = q.v[kView], y = q.v[kView + 1], z = q.v[kView + 2];
    if (const auto* o = std::get_if<camera_projection::Orthographic>(&cam.projection.v)) {
        switch (plane) {
            case 0: return z - o->znear;
            case 1: return o->zfar - z;
            case 2: return x + o->xmag;
            case 3: return o->xmag - x;
            case 4: return y + o->ymag;
            default: return o->ymag - y;
        }
    }
    const auto& p = std::get<camera_projection::Perspective>(cam.projection.v);
    const double hh = std::tan(p.yfov / 2) * z;
    const double hw = (p.aspect ? *p.aspect : view.view_width / view.view_height) * hh;
    switch (plane) {
        case 0: return z - p.znear;
        case 1: return p.zfar ? *p.zfar - z : 1;
        case 2: return x + hw;
        case 3: return hw - x;
        case 4: return y + hh;
        default: return hh - y;
    }
}

}  // namespace

std::vector<RasterVertex> clip_to_frustum(std::vector<RasterVertex> poly, const CameraFrame& camera,
                                          const SceneView& view) {
    std::vector<RasterVertex> out;
    for (int plane = 0; plane < 6 && !poly.empty(); ++plane) {
        out.clear();
        const RasterVertex* prev = &poly.back();
        double d_prev = plane_distance(plane, *prev, camera, view);
        for (const RasterVertex& cur : poly) {
            const double d_cur = plane_distance(plane, cur, camera, view);
            if ((d_prev >= 0) != (d_cur >= 0)) {
                const double t = d_prev / (d_prev - d_cur);
                RasterVertex mid;
                for (std::size_t k = 0; k < mid.v.size(); ++k) mid.v[k] = prev->v[k] + (cur.v[k] - prev->v[k]) * t;
                out.push_back(mid);
            }
            if (d_cur >= 0) out.push_back(cur);
            prev = &cur;
            d_prev = d_cur;
        }
        poly.swap(out);
    }
    return poly;
}

std::optional<Matrix4> skin_matrix(const model::MeshInstance& instance, const Primitive& primitive, std::uint32_t i) {
    if (instance.joints.empty() || i >= primitive.joints.size() || i >= primitive.weights.size()) return std::nullopt;
    Matrix4 sum{};
    double total = 0;
    for (int s = 0; s < 4; ++s) {
        const double w = primitive.weights[i][s];
        const std::size_t j = primitive.joints[i][s];
        if (w == 0 || j >= instance.joints.size()) continue;
        total += w;
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 4; ++k) sum[r][k] += w * instance.joints[j][r][k];
    }
    if (!(total > 1e-9)) return std::nullopt;
    return sum;
}

std::expected<CameraFrame, std::string> evaluate_camera(const Scene& scene, double time) {
    CameraFrame frame;
    if (!scene.imported_camera) {
        const Camera& cam = scene.camera;
        if (const auto* o = std::get_if<projection::Orthographic>(&cam.projection.v)) {
            frame.projection.v = camera_projection::Orthographic{o->height * 0.5, o->height * 0.5, cam.near, cam.far};
        } else {
            const double fov = std::get<projection::Perspective>(cam.projection.v).fov;
            frame.projection.v =
                camera_projection::Perspective{fov * 0.017453292519943295, std::nullopt, cam.near, cam.far};
        }
        frame.forward = normalise(sub(cam.target, cam.position));
        frame.right = normalise(cross(frame.forward, cam.up));
        frame.up = normalise(cross(frame.right, frame.forward));
        frame.eye = cam.position;
        return frame;
    }
    const auto& ic = *scene.imported_camera;
    const Object* object = find_object(scene, ic.object);
    if (!object) return fail("SceneCamera: object missing");
    const Model& model = *object->model;
    const auto entries = model::attachment_nodes(model, model::AttachmentKind::Camera, selection_of(*object, time));
    const auto it = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.node == ic.node; });
    if (it == entries.end()) return fail("SceneCamera: node missing");
    const Matrix4 m = geom::mat4_mul(scene3d::world_matrix(*object), it->world);
    if (!finite_matrix(m)) return fail("SceneTransform: nonfinite animated camera");
    frame.projection = model.cameras[it->index].projection;
    frame.eye = geom::mat4_point(m, {0, 0, 0});
    frame.forward = normalise(geom::mat4_vector(m, {0, 0, -1}));
    const V3 up = geom::mat4_vector(m, {0, 1, 0});
    frame.right = normalise(cross(frame.forward, up));
    frame.up = normalise(cross(frame.right, frame.forward));
    return frame;
}

std::expected<std::vector<Light>, std::string> collect_lights(const Scene& scene, double time) {
    std::vector<Light> lights = scene.lights;
    if (!scene.imported_lights) return lights;
    for (const Object& o : scene.objects) {
        if (!o.visible) continue;
        const Model& model = *o.model;
        const Matrix4 ow = scene3d::world_matrix(o);
        for (const auto& e : model::attachment_nodes(model, model::AttachmentKind::Light, selection_of(o, time))) {
            const Matrix4 m = geom::mat4_mul(ow, e.world);
            if (!finite_matrix(m)) return fail("SceneTransform: nonfinite animated light");
            if (lights.size() >= kMaxActiveLights) return fail("SceneLight: at most 128 active lights");
            const ModelLight& ml = model.lights[e.index];
            Light l;
            l.kind = to_scene_kind(ml.kind);
            l.color = ml.color;
            l.intensity = ml.intensity;
            l.range = ml.range;
            l.position = geom::mat4_point(m, {0, 0, 0});
            l.direction = normalise(geom::mat4_vector(m, {0, 0, -1}));
            lights.push_back(std::move(l));
        }
    }
    return lights;
}

std::expected<ScenePixels, std::string> render_scene(const Scene& scene, const SceneView& view,
                                                     const KeepGoing& keep_going, double time) {
    auto cancelled = [&] { return keep_going && !keep_going(); };
    if (cancelled()) return fail("Cancelled: render cancelled");
    if (auto ok = scene3d::check_scene(scene); !ok) return std::unexpected(ok.error());
    const std::uint64_t pixels = std::uint64_t{view.width} * view.height;
    if (pixels == 0 || pixels > kMaxOutputPixels) return fail("ScenePixels: at most 16 million output pixels");
    bool view_ok = std::isfinite(time) && std::isfinite(view.view_width) && view.view_width > 0 &&
                   std::isfinite(view.view_height) && view.view_height > 0;
    for (double v : {view.a, view.b, view.c, view.d, view.e, view.f}) view_ok = view_ok && std::isfinite(v);
    if (!view_ok) return fail("SceneView: invalid output transform or time");
    auto camera = evaluate_camera(scene, time);
    if (!camera) return std::unexpected(camera.error());
    if (!scene.imported_camera)
        if (auto* o = std::get_if<camera_projection::Orthographic>(&camera->projection.v))
            o->xmag *= view.view_width / view.view_height;
    if (!finite3(camera->eye) || !(length(camera->right) >= 0.9) || !(length(camera->up) >= 0.9) ||
        !(length(camera->forward) >= 0.9))
        return fail("SceneCamera: degenerate animated camera");
    auto lights = collect_lights(scene, time);
    if (!lights) return std::unexpected(lights.error());
    // Colour and depth buffers are admitted against the pixel budget for the render's length.
    const std::uint64_t target_bytes = pixels * (sizeof(std::array<float, 4>) + sizeof(double));
    auto lease = MemoryLease::acquire(PixelBudget::global(), target_bytes);
    if (!lease) return std::unexpected(lease.error());
    RenderTarget target(view.width, view.height);
    const bool ortho = std::holds_alternative<camera_projection::Orthographic>(camera->projection.v);
    const Material fallback = default_material();
    std::uint64_t triangles = 0;

    for (const Object& object : scene.objects) {
        if (!object.visible || !(object.opacity > 0)) continue;
        const Model& model = *object.model;
        const Matrix4 ow = scene3d::world_matrix(object);
        for (const model::MeshInstance& inst : model::mesh_instances(model, selection_of(object, time))) {
            // The transform of an unskinned vertex is the same for the whole instance.
            const Matrix4 instance_c = geom::mat4_mul(ow, inst.matrix);
            std::optional<std::optional<Matrix4>> instance_inverse;
            for (const Primitive& prim : inst.mesh->primitives) {
                const Material& material =
                    prim.material && *prim.material < model.materials.size() ? model.materials[*prim.material] : fallback;
                const TriangleInputs inputs{view,   *camera,          material, object.opacity, model.textures,
                                            scene.ambient, *lights, keep_going};
                auto corner = [&](std::uint32_t i) -> std::expected<RasterVertex, std::string> {
                    Matrix4 c = instance_c;
                    const auto skinned_matrix = skin_matrix(inst, prim, i);
                    const bool skinned = skinned_matrix.has_value();
                    if (skinned) c = geom::mat4_mul(ow, *skinned_matrix);
                    std::optional<Matrix4> inv;
                    if (skinned) {
                        inv = geom::mat4_invert(c);
                    } else {
                        if (!instance_inverse) instance_inverse = geom::mat4_invert(c);
                        inv = *instance_inverse;
                    }
                    if (!inv || !finite_matrix(*inv)) return fail("SceneTransform: singular animated mesh transform");
                    const auto& pos = prim.positions[i];
                    const V3 world = geom::mat4_point(c, {pos[0], pos[1], pos[2]});
                    V3 n{0, 0, 0};
                    if (i < prim.normals.size()) n = {prim.normals[i][0], prim.normals[i][1], prim.normals[i][2]};
                    V3 normal{};
                    for (int r = 0; r < 3; ++r) normal[r] = (*inv)[0][r] * n[0] + (*inv)[1][r] * n[1] + (*inv)[2][r] * n[2];
                    normal = normalise(normal);
                    std::array<double, 4> tan{1, 0, 0, 1};
                    if (i < prim.tangents.size())
                        tan = {prim.tangents[i][0], prim.tangents[i][1], prim.tangents[i][2], prim.tangents[i][3]};
                    const V3 tangent = normalise(geom::mat4_vector(c, {tan[0], tan[1], tan[2]}));
                    const double det = c[0][0] * (c[1][1] * c[2][2] - c[1][2] * c[2][1]) -
                                       c[0][1] * (c[1][0] * c[2][2] - c[1][2] * c[2][0]) +
                                       c[0][2] * (c[1][0] * c[2][1] - c[1][1] * c[2][0]);
                    const double hand = tan[3] * (det < 0 ? -1 : 1);
                    std::array<float, 2> uv{0, 0};
                    if (i < prim.uvs.size()) uv = prim.uvs[i];
                    const V3 d = sub(world, camera->eye);
                    const V3 viewpos{dot(d, camera->right), dot(d, camera->up), dot(d, camera->forward)};
                    if (!finite_matrix(c) || !finite3(world) || !finite3(viewpos) || !finite3(normal) ||
                        !finite3(tangent))
                        return fail("SceneTransform: nonfinite animated mesh");
                    RasterVertex q;
                    q.v = {uv[0],      uv[1],      world[0],   world[1],   world[2],   viewpos[0], viewpos[1], viewpos[2],
                           normal[0],  normal[1],  normal[2],  tangent[0], tangent[1], tangent[2], hand};
                    return q;
                };
                for (std::size_t t = 0; t + 3 <= prim.indices.size(); t += 3) {
                    if (cancelled()) return fail("Cancelled: render cancelled");
                    if (++triangles > kMaxTriangles) return fail("SceneTriangles: at most 250000 rendered triangles");
                    RasterVertex corners[3];
                    for (int k = 0; k < 3; ++k) {
                        auto q = corner(prim.indices[t + k]);
                        if (!q) return std::unexpected(q.error());
                        corners[k] = *q;
                    }
                    const V3 p0 = vertex_position(corners[0]);
                    V3 n = normalise(cross(sub(vertex_position(corners[1]), p0), sub(vertex_position(corners[2]), p0)));
                    if (!finite3(n)) return fail("SceneTransform: triangle normal overflow");
                    V3 sum{0, 0, 0};
                    for (RasterVertex& q : corners) {
                        if (length(vertex_normal(q)) < 1e-10)
                            for (int k = 0; k < 3; ++k) q.v[kNormal + k] = n[k];
                        const V3 cn = vertex_normal(q);
                        for (int k = 0; k < 3; ++k) sum[k] += cn[k];
                    }
                    if (dot(sum, n) < 0) n = {-n[0], -n[1], -n[2]};
                    const V3 to_viewer = ortho ? V3{-camera->forward[0], -camera->forward[1], -camera->forward[2]}
                                               : sub(camera->eye, p0);
                    if (!(dot(to_viewer, n) > 0)) {
                        if (!material.double_sided) continue;
                        for (RasterVertex& q : corners)
                            for (int k = 0; k < 3; ++k) q.v[kNormal + k] = -q.v[kNormal + k];
                    }
                    const auto poly = clip_to_frustum({corners[0], corners[1], corners[2]}, *camera, view);
                    if (poly.size() < 3) continue;
                    for (std::size_t i = 2; i < poly.size(); ++i)
                        if (auto ok = rasterize_triangle(target, poly[0], poly[i - 1], poly[i], inputs); !ok)
                            return std::unexpected(ok.error());
                }
            }
        }
    }

    auto& frags = target.fragments;
    std::stable_sort(frags.begin(), frags.end(), [](const TranslucentFragment& a, const TranslucentFragment& b) {
        if (a.pixel != b.pixel) return a.pixel < b.pixel;
        return std::strong_order(a.depth, b.depth) > 0;
    });
    for (std::size_t i = 0; i < frags.size(); ++i) {
        if (i % 4096 == 0 && cancelled()) return fail("Cancelled: render cancelled");
        const TranslucentFragment& f = frags[i];
        if (!(f.depth <= target.depth[f.pixel])) continue;
        auto& c = target.color[f.pixel];
        const float keep = 1 - f.color[3];
        for (int k = 0; k < 4; ++k) c[k] = f.color[k] + keep * c[k];
    }
    return ScenePixels{view.width, view.height, std::move(target.color)};
}

}  // namespace tsr::render
