// The transform tools' boxes against a real context (Xvfb with Mesa): while
// the button is down, the selected object's box is drawn through its total
// matrix and the viewport's matrices, so its twelve edges lie on the edges
// of the object as displayed (moved, turned and scaled), white over black;
// it follows the object during the drag, an unselected object gets none,
// nothing is drawn once the button is up, and no GL error or changed state
// is left behind.
#include "KSN_SelectToolsGLTestSupport.h"
#include "KsnTestWx.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

[[maybe_unused]] const auto* const Registered = KsnRegisterWxBase({"KSN_Tools_Select_gl_tests"});

namespace {

using namespace ksn_select_test;

// Corner v of the box: bit 0 x, bit 1 y, bit 2 z at the maximum.
constexpr int Faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 6, 7, 3}};

struct TArea {
    float X0, Y0, X1, Y1;   // window pixels
    bool Holds(int x, int y) const { return x >= X0 && x <= X1 && y >= Y0 && y <= Y1; }
};

class TransformGL : public SelectToolsGLFixture {
protected:
    void SetUp() override
    {
        SelectToolsGLFixture::SetUp();
        Mover = Own(std::make_unique<TKSN_MoveTransform>());
        App->selectionType = eSelectionType_Vertex;
    }

    // A cube of half-size h about the origin, moved, turned and scaled by its object transform.
    TKSN_Object* AddTurnedCube(float h)
    {
        std::vector<std::array<float, 3>> corners;
        for (int v = 0; v < 8; ++v) corners.push_back({v & 1 ? h : -h, v & 2 ? h : -h, v & 4 ? h : -h});
        std::vector<SubDTest::TPoly> faces;
        for (const auto& f : Faces) faces.push_back({{f[0], f[1], f[2], f[3]}, {}});
        TKSN_Mesh* mesh = AddMesh("Cube", SubDTest::MakeMesh(corners, {}, faces));
        float turnY[16], turnX[16];
        QORMatrix_Identity4x4(turnY);
        QORMatrix_Identity4x4(turnX);
        const float a = 0.5f, b = 0.35f;   // radians
        turnY[0] = std::cos(a), turnY[2] = -std::sin(a), turnY[8] = std::sin(a), turnY[10] = std::cos(a);
        turnX[5] = std::cos(b), turnX[6] = -std::sin(b), turnX[9] = std::sin(b), turnX[10] = std::cos(b);
        QORMatrix_MultiplyMatrix4x4(turnY, turnX, mesh->RotationMatrix);
        const float position[3] = {-0.3f, 0.1f, 0.05f}, scale[3] = {1.4f, 1.2f, 1.0f};
        std::copy(position, position + 3, mesh->Transform_Pos);
        std::copy(scale, scale + 3, mesh->Transform_Scale);
        Project->OnShapeChanged(mesh->OwnerObject, true, true);
        Project->CalculateWorldDimensions();
        for (int v = 0; v < 8; ++v) mesh->SetVSelect(v, 1.0f);
        mesh->OnSelectionChanged();
        return mesh->OwnerObject;
    }

    // The object's displayed corner v in window pixels.
    static std::array<float, 2> CornerPixel(TKSN_Object* o, int v)
    {
        const std::array<float, 3> s = ToScreen(View(), &o->Mesh->resolvedVertices[3 * v]);
        return {ToPixel(s[0]), ToPixel(s[1])};
    }

    // Every edge of the displayed cube carries the white line (with its black
    // border) at a quarter, half and three quarters of its length, and every
    // pixel outside the cube's outline (with the border's margin) and outside
    // `guides` is background.
    static void ExpectBoxOnCube(TKSN_Object* cube, const TArea& guides)
    {
        const std::vector<unsigned char> rgba = ReadAll();
        auto at = [&](int x, int y) { return At(rgba, x, y); };
        // White at half alpha over the black border: a light grey over the blue.
        auto light = [&](int x, int y) {
            const TRgb p = at(x, y);
            return p[0] >= 100 && std::abs(p[0] - p[1]) <= 2 && p[2] >= p[0];
        };
        TArea outline{1e9f, 1e9f, -1e9f, -1e9f};
        for (int v = 0; v < 8; ++v) {
            const auto c = CornerPixel(cube, v);
            outline = {std::min(outline.X0, c[0]), std::min(outline.Y0, c[1]), std::max(outline.X1, c[0]),
                       std::max(outline.Y1, c[1])};
        }
        for (int v = 0; v < 8; ++v)
            for (int bit : {1, 2, 4}) {
                if (v & bit) continue;
                const auto p = CornerPixel(cube, v), q = CornerPixel(cube, v | bit);
                for (float t : {0.25f, 0.5f, 0.75f}) {
                    const int x = int(p[0] + (q[0] - p[0]) * t), y = int(p[1] + (q[1] - p[1]) * t);
                    bool found = false;
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dx = -1; dx <= 1; ++dx) found |= light(x + dx, y + dy);
                    EXPECT_TRUE(found) << "edge " << v << "-" << (v | bit) << " at " << t << ": pixel " << x << ","
                                       << y;
                }
            }
        const TArea margin{outline.X0 - 3, outline.Y0 - 3, outline.X1 + 3, outline.Y1 + 3};
        int stray = 0;
        for (int y = 0; y < Size; ++y)
            for (int x = 0; x < Size; ++x)
                if (!margin.Holds(x, y) && !guides.Holds(x, y) && at(x, y) != TRgb{0, 0, 255}) ++stray;
        EXPECT_EQ(stray, 0) << "pixels drawn outside the box";
    }

    static void ExpectStateLeftAsFound()
    {
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        EXPECT_FALSE(glIsEnabled(GL_BLEND));
        EXPECT_FALSE(glIsEnabled(GL_LINE_STIPPLE));
        GLfloat width = 0.0f;
        glGetFloatv(GL_LINE_WIDTH, &width);
        EXPECT_EQ(width, 1.0f);
        GLint depth[2] = {0, 0};
        glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth[0]);
        glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &depth[1]);
        EXPECT_EQ(depth[0], 1);
        EXPECT_EQ(depth[1], 1);
        GLfloat modelView[16];
        glGetFloatv(GL_MODELVIEW_MATRIX, modelView);
        EXPECT_TRUE(QORMatrix_IsIdentity4x4(modelView, 0.0f)) << "the caller's matrices are back";
    }

    // The press point's guides: the cross hairs (20 pixels each way) and the
    // motion lines towards the pointer.
    static TArea GuidesAround(float x0, float y0, float x1, float y1)
    {
        return {std::min(ToPixel(x0), ToPixel(x1)) - 24, std::min(ToPixel(y0), ToPixel(y1)) - 24,
                std::max(ToPixel(x0), ToPixel(x1)) + 24, std::max(ToPixel(y0), ToPixel(y1)) + 24};
    }

    TKSN_MoveTransform* Mover = nullptr;
};

TEST_F(TransformGL, TheBoxLiesOnTheDisplayedObjectAndFollowsTheDrag)
{
    TKSN_Object* cube = AddTurnedCube(0.15f);
    TKSN_Object* other = AddSquare("Other", 0.1f, 0.5f, -0.5f);
    ASSERT_FALSE(QORMatrix_IsIdentity4x4(cube->Mesh->TotalMatrix, 1e-3f));
    const float p[2] = {0.6f, 0.8f};   // on the background: the selection stays

    Press(Mover, View(), p[0], p[1]);
    ASSERT_EQ(KSN_GetTransformAffectedObjects(), std::vector<TKSN_Object*>{cube}) << "the square is not selected";
    Clear();   // the press rendered the pending view into the window
    Mover->OnDraw(nullptr, View(), p[0], p[1]);
    {
        SCOPED_TRACE("at the press");
        ExpectBoxOnCube(cube, GuidesAround(p[0], p[1], p[0], p[1]));
        ExpectStateLeftAsFound();
    }

    // Past the click gate, a drag moves the cube; the box moves with it.
    TransformMouseButtonTimer.Stop();
    TransformMouseButtonTimer.SetTime(1.0);
    const auto before = CornerPixel(cube, 0);
    Move(Mover, View(), p[0] + 0.2f, p[1] - 0.1f);
    const auto after = CornerPixel(cube, 0);
    ASSERT_NEAR(after[0] - before[0], 0.1f * Size, 0.5f) << "the cube moved on screen";
    ASSERT_NEAR(after[1] - before[1], -0.05f * Size, 0.5f);
    Clear();
    Mover->OnDraw(nullptr, View(), p[0] + 0.2f, p[1] - 0.1f);
    {
        SCOPED_TRACE("during the drag");
        ExpectBoxOnCube(cube, GuidesAround(p[0], p[1], p[0] + 0.2f, p[1] - 0.1f));
        ExpectStateLeftAsFound();
    }
    EXPECT_FLOAT_EQ(other->Mesh->Transform_Pos[0], 0.0f);

    // Released: no box and no guides.
    Release(Mover, View(), p[0] + 0.2f, p[1] - 0.1f);
    Clear();
    Mover->OnDraw(nullptr, View(), p[0] + 0.2f, p[1] - 0.1f);
    EXPECT_EQ(DrawnPixels(), 0);
    ExpectStateLeftAsFound();
}

} // namespace
