// Mesh transform, bounds and the symmetric lookups.
#include "GeometryTestSupport.h"

#include "QORMatrix.h"

#include <cmath>

namespace {

using GeometryTest::MakeMesh;

// Multiplies a row vector by a 4x4 matrix whose translation sits in elements 12 to 14. The arrays
// p and out must not overlap, since out[0] is written before p[0] is read for the next component.
void Apply(const float* m, const float* p, float* out)
{
    for (int i = 0; i < 3; ++i) out[i] = p[0] * m[i] + p[1] * m[4 + i] + p[2] * m[8 + i] + m[12 + i];
}

void ExpectPoint(const float* got, float x, float y, float z, float tolerance = 1e-5f)
{
    EXPECT_NEAR(got[0], x, tolerance);
    EXPECT_NEAR(got[1], y, tolerance);
    EXPECT_NEAR(got[2], z, tolerance);
}

// Two corners of the box (0,0,0)–(2,2,2) plus its centre.
std::unique_ptr<TQORPolyMesh> Box()
{
    return MakeMesh({{0, 0, 0}, {2, 2, 2}, {1, 1, 1}}, {{0, 1, 2}});
}

TEST(PolyMeshTransform, TheDefaultPlacementIsTheIdentityWhateverTheBounds)
{
    // The centre of these bounds is (1,1,4), away from the origin, so a pivot shift that failed to
    // cancel out would show in the matrices.
    auto mesh = MakeMesh({{-3, 4, 1}, {5, -2, 7}}, {});
    mesh->CalculateBounds();
    EXPECT_TRUE(mesh->TotalMatrixIsIdentity);
    EXPECT_TRUE(mesh->LinearMatrixIsIdentity);
    for (const float* m : {mesh->TotalMatrix, mesh->LinearMatrix, mesh->InverseTotalMatrix,
                           mesh->InverseRotationMatrix, mesh->InverseLinearMatrix})
        EXPECT_TRUE(QORMatrix_IsIdentity4x4(m, 1e-6f));
    ExpectPoint(mesh->boundsMin, -3, -2, 1);
    ExpectPoint(mesh->boundsMax, 5, 4, 7);
    ExpectPoint(mesh->transformedBoundsMax, 5, 4, 7);
    // The extents are 8, 6 and 6, giving a diagonal of sqrt(136), about 11.66.
    EXPECT_NEAR(mesh->boundsDiagonal, std::sqrt(64.0f + 36.0f + 36.0f), 1e-4f);
}

TEST(PolyMeshTransform, ScaleActsAboutTheWorldOriginAndTheInverseUndoesIt)
{
    auto mesh = Box();
    for (float& s : mesh->Transform_Scale) s = 2.0f;
    mesh->CalculateBounds();
    // This is the centre of the box. Scaling about the centre would leave it at (1,1,1), so the
    // expected (2,2,2) shows that the origin is the fixed point.
    const float p[3] = {1, 1, 1};
    float q[3], back[3];
    Apply(mesh->TotalMatrix, p, q);
    ExpectPoint(q, 2, 2, 2);
    Apply(mesh->InverseTotalMatrix, q, back);
    ExpectPoint(back, 1, 1, 1);
    EXPECT_FALSE(mesh->TotalMatrixIsIdentity);
    EXPECT_FALSE(mesh->LinearMatrixIsIdentity);
    ExpectPoint(mesh->transformedBoundsMin, 0, 0, 0);
    ExpectPoint(mesh->transformedBoundsMax, 4, 4, 4);
}

TEST(PolyMeshTransform, RotationTurnsAboutTheBoundsCentre)
{
    auto mesh = Box();
    // With row vectors, row 0 is the image of the x axis, (0,1,0), and row 1 the image of the y
    // axis, (-1,0,0).
    QORMatrix_Identity4x4(mesh->RotationMatrix);   // 90° about z: x → y, y → −x
    mesh->RotationMatrix[0] = 0;
    mesh->RotationMatrix[1] = 1;
    mesh->RotationMatrix[4] = -1;
    mesh->RotationMatrix[5] = 0;
    // The move comes after the turn; otherwise the offset itself would be turned towards y.
    mesh->Transform_Pos[0] = 10;
    mesh->CalculateBounds();
    // The centre stays put under the turn and only moves, to (11,1,1). The other point lies at
    // centre + (1,0,0), turns to centre + (0,1,0) = (1,2,1) and then moves to (11,2,1).
    const float centre[3] = {1, 1, 1}, corner[3] = {2, 1, 1};
    float q[3], back[3];
    Apply(mesh->TotalMatrix, centre, q);
    ExpectPoint(q, 11, 1, 1);
    Apply(mesh->TotalMatrix, corner, q);
    ExpectPoint(q, 11, 2, 1);
    Apply(mesh->InverseTotalMatrix, q, back);
    ExpectPoint(back, 2, 1, 1);
}

TEST(PolyMeshTransform, AZeroScaleCollapsesItsAxisInTheInverse)
{
    auto mesh = Box();
    // A zero scale has no reciprocal, so a plain inverse would fill with infinities or NaN.
    mesh->Transform_Scale[1] = 0.0f;
    mesh->CalculateBounds();
    for (float e : mesh->InverseTotalMatrix) EXPECT_TRUE(std::isfinite(e));
    const float p[3] = {3, 5, 7};
    float q[3];
    Apply(mesh->InverseTotalMatrix, p, q);
    // The y value 5 becomes 0, while x and z, whose scale is 1, pass through unchanged.
    ExpectPoint(q, 3, 0, 7);
}

TEST(PolyMeshTransform, AnEmptyMeshHasZeroBoundsAndKeepsItsMatrices)
{
    TQORPolyMesh mesh;
    // With vertices present this scale would end the identity, so the flag checked below tells
    // whether the matrices were touched.
    mesh.Transform_Scale[0] = 3.0f;
    mesh.CalculateBounds();
    EXPECT_EQ(mesh.boundsDiagonal, 0.0f);
    ExpectPoint(mesh.boundsMax, 0, 0, 0);
    ExpectPoint(mesh.transformedBoundsMax, 0, 0, 0);
    EXPECT_TRUE(mesh.TotalMatrixIsIdentity);   // not recomputed
}

TEST(PolyMeshSymmetry, PointsFoldOntoTheKeptSide)
{
    // Direction 1 keeps the side above the plane, 2 the side below, and 0 folds nothing. A point
    // on the other side is mirrored to 2 * offset - x: with offset 1, x = -3 becomes 2 + 3 = 5.
    const struct {
        int axis;
        float offset;
        int direction;
        float in[3], out[3];
    } cases[] = {
        {0, 0, 1, {-3, 1, 2}, {3, 1, 2}},
        {0, 0, 1, {3, 1, 2}, {3, 1, 2}},
        {0, 0, 2, {3, 1, 2}, {-3, 1, 2}},
        {0, 1, 1, {-3, 0, 0}, {5, 0, 0}},
        {1, 0, 2, {0, 4, 0}, {0, -4, 0}},
        {2, 0, 1, {1, 1, 0}, {1, 1, 0}},   // on the plane
        {0, 0, 0, {-3, 1, 2}, {-3, 1, 2}},   // no symmetry map active
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "axis " << c.axis << " offset " << c.offset << " direction " << c.direction);
        // The mesh has no placement, so the base and resolved lookups must give the same point.
        auto mesh = MakeMesh({{c.in[0], c.in[1], c.in[2]}}, {});
        mesh->symmetryAxis = c.axis;
        mesh->symmetryOffset = c.offset;
        mesh->symmetryState = c.direction;
        float base[3], resolved[3];
        mesh->GetSymmetricBaseVertex_NewStyle(0, base);
        mesh->GetSymmetricResolvedVertex_NewStyle(0, resolved);
        ExpectPoint(base, c.out[0], c.out[1], c.out[2]);
        ExpectPoint(resolved, c.out[0], c.out[1], c.out[2]);
    }
}

TEST(PolyMeshSymmetry, PolygonCentresFoldThroughTheWeldMasters)
{
    auto mesh = MakeMesh({{-1, 0, 0}, {-1, 1, 0}, {-3, 1, 0}, {-9, 9, 9}}, {{0, 1, 3}, {}});
    // Corner 3 at (-9,9,9) must be read as its master, vertex 2 at (-3,1,0). The far-off position
    // makes a missed weld obvious.
    mesh->VertexInfo[3].WeldMaster = 2;
    mesh->Welded = true;
    mesh->symmetryState = 1;
    float out[3];
    mesh->GetSymmetricResolvedPolyCentre_NewStyle(0, out);
    // The corners fold to (1,0,0), (1,1,0) and (3,1,0), which average to (5/3, 2/3, 0).
    ExpectPoint(out, 5.0f / 3.0f, 2.0f / 3.0f, 0);
    // Dividing by a corner count of zero must be avoided; the result is the origin.
    mesh->GetSymmetricResolvedPolyCentre_NewStyle(1, out);   // no corners
    ExpectPoint(out, 0, 0, 0);
}

TEST(PolyMeshSymmetry, APlacedMeshFoldsInItsOwnFrame)
{
    // Placed 10 to the right: the plane x = 0 of the mesh lies at x = 10.
    auto mesh = MakeMesh({{-3, 0, 0}, {3, 0, 0}}, {});
    mesh->Transform_Pos[0] = 10.0f;
    mesh->CalculateBounds();
    // Set by hand to the base position -3 plus the move of 10.
    mesh->resolvedVertices[0] = 7.0f;   // the placed position of vertex 0
    mesh->symmetryState = 1;
    float out[3];
    mesh->GetSymmetricResolvedVertex_NewStyle(0, out);
    // The point lies 3 to the left of the placed plane at 10 and is mirrored to 13. A fold about
    // the world plane x = 0 would have left it at 7.
    ExpectPoint(out, 13, 0, 0);
    // The base positions are not placed: they fold as they are.
    mesh->GetSymmetricBaseVertex_NewStyle(0, out);
    ExpectPoint(out, 3, 0, 0);
    // Vertex 1 is already on the kept side and stays where it is.
    mesh->GetSymmetricBaseVertex_NewStyle(1, out);
    ExpectPoint(out, 3, 0, 0);
}

}  // namespace
