#include <gtest/gtest.h>

#include <cmath>

#include "scene3d/model/geom.h"
#include "scene3d/model/import_error.h"

namespace tsr {
namespace {

void expect_matrix_near(const Matrix4& a, const Matrix4& b, double eps = 1e-12) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(a[r][c], b[r][c], eps) << r << "," << c;
}

TEST(ModelGeom, ProductAndInverse) {
    const Matrix4 m = model::trs_matrix({1, 2, 3}, {0.2, -0.3, 0.1, 0.9}, {2, 3, 0.5});
    const auto inv = geom::mat4_invert(m);
    ASSERT_TRUE(inv);
    expect_matrix_near(geom::mat4_mul(m, *inv), geom::mat4_identity());
    expect_matrix_near(geom::mat4_mul(*inv, m), geom::mat4_identity());
    // A permutation needs row swaps.
    const Matrix4 p{{{0, 1, 0, 0}, {0, 0, 1, 0}, {1, 0, 0, 0}, {0, 0, 0, 1}}};
    expect_matrix_near(geom::mat4_mul(p, *geom::mat4_invert(p)), geom::mat4_identity());
}

TEST(ModelGeom, SingularMatrices) {
    EXPECT_FALSE(geom::mat4_invert(Matrix4{}));
    Matrix4 tiny = geom::mat4_identity();
    tiny[2][2] = 1e-301;
    EXPECT_FALSE(geom::mat4_invert(tiny));
    tiny[2][2] = 1e-299;
    EXPECT_TRUE(geom::mat4_invert(tiny));
}

TEST(ModelGeom, TrsMatrix) {
    // A quaternion of length 2 is normalised; the zero quaternion is the identity rotation.
    expect_matrix_near(model::trs_matrix({0, 0, 0}, {0, 0, 0, 2}, {1, 1, 1}), geom::mat4_identity());
    const Matrix4 zero = model::trs_matrix({4, 5, 6}, {0, 0, 0, 0}, {2, 3, 4});
    expect_matrix_near(zero, Matrix4{{{2, 0, 0, 4}, {0, 3, 0, 5}, {0, 0, 4, 6}, {0, 0, 0, 1}}});
    // 90 degrees about z, then scale 2 along x: +x goes to +2y.
    const double s = std::sqrt(0.5);
    const Matrix4 m = model::trs_matrix({1, 0, 0}, {0, 0, s, s}, {2, 1, 1});
    const auto p = geom::mat4_point(m, {1, 0, 0});
    EXPECT_NEAR(p[0], 1, 1e-12);
    EXPECT_NEAR(p[1], 2, 1e-12);
    EXPECT_NEAR(p[2], 0, 1e-12);
}

TEST(ModelGeom, NodeMatrixReplacesTrs) {
    ModelNode node;
    node.translation = {5, 5, 5};
    Matrix4 m = geom::mat4_identity();
    m[0][3] = 1;
    node.matrix = m;
    expect_matrix_near(model::node_local_matrix(node), m);
}

TEST(ModelImportErrorDisplay, ByKind) {
    EXPECT_EQ(ModelImportError::unsupported("glTF morph targets").display(), "unsupported: glTF morph targets");
    EXPECT_EQ(ModelImportError::invalid("STL file without facets").display(), "STL file without facets");
    EXPECT_EQ(ModelImportError::missing_resource("tex/a.png").display(), "missing resource `tex/a.png`");
}

}  // namespace
}  // namespace tsr

#include "scene3d/model/utf8.h"

namespace tsr {
namespace {

TEST(ModelText, LossyUtf8ReplacesMaximalInvalidSequences) {
    const std::string r = "\xEF\xBF\xBD";
    EXPECT_EQ(scene3d::lossy_utf8("caf\xC3\xA9"), "caf\xC3\xA9");
    EXPECT_EQ(scene3d::lossy_utf8("a\xFF" "b"), "a" + r + "b");
    EXPECT_EQ(scene3d::lossy_utf8("\xE2\x82"), r);                // a truncated sequence is one replacement
    EXPECT_EQ(scene3d::lossy_utf8("\xE2\x82x"), r + "x");
    EXPECT_EQ(scene3d::lossy_utf8("\xED\xA0\x80"), r + r + r);    // surrogates are not characters
    EXPECT_EQ(scene3d::lossy_utf8("\xF0\x9F\x99\x82"), "\xF0\x9F\x99\x82");
}

}  // namespace
}  // namespace tsr
