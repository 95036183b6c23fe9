#pragma once
// Completing primitives the readers build: smooth normals, tangents, flat shading, and the
// one-mesh model.
#include <vector>

#include "document/scene_records.h"

namespace tsr::model {

void compute_normals(Primitive& primitive);
void compute_tangents(Primitive& primitive);
void flatten_primitive(Primitive& primitive);
Model single_mesh_model(Mesh mesh, std::vector<Material> materials);

}  // namespace tsr::model
