// The tile set-up tool's drawing: the projection guide of the current
// mapping style (flat plane, cylinder, sphere), the axis tripod and the drag
// feedback. Every guide is a 2D figure at the viewport's world-to-screen
// images of points of the tile, drawn twice over itself: a dark pass in
// black with thick lines and large points, then a light pass in white or a
// shade of grey, all at alpha 0.15. The caller has set identity matrices, so
// normalised viewport coordinates are the vertices.
//
// Angles: the eight-fold angles are j x pi / 4 (j = 1..7) in double
// precision, rounded to float; the one-degree steps are i x 3.14159 / 180 in
// double precision, rounded to float; sines and cosines are taken in double
// precision and their products with the radius rounded to float. Tile space
// angles about y start on the -z side: a point at angle a and distance r
// has the tile offsets x = -r sin a, z = -r cos a.
#include "KSN_TileSetupTool.h"

#include <GL/gl.h>

#include <cmath>

#include "KSN_Application.h"
#include "KSN_Project.h"
#include "KSN_TileSetupTool_Internal.h"
#include "KSN_Viewport.h"
#include "QORPolyMesh_Normals.h"
#include "QORString.h"

using namespace ksn_tiling;

namespace {

constexpr float kAlpha = 0.15f;
constexpr double kPi = 3.141592653589793;

float EightFoldAngle(int j) { return float(double(j) * kPi * 2.0 * 0.125); }
float DegreeStep(int i) { return float(double(i) * 3.14159 / 180.0); }

// The tile's frame as the guides need it.
struct TTileFrame {
    float T[16];        // tile offsets to world offsets
    float Centre[3];
    const float* WorldToScreen;

    explicit TTileFrame(TKSN_Viewport* viewport) : WorldToScreen(viewport->CombinedMatrix)
    {
        Transpose(Project->TileRotationMatrix, T);
        std::copy(Project->TileCentre, Project->TileCentre + 3, Centre);
    }
    // The world point at a tile offset from base.
    void World(const float* base, const float* offset, float* out) const
    {
        float w[3];
        Apply(T, offset, w);
        for (int c = 0; c < 3; ++c) out[c] = base[c] + w[c];
    }
    // Its 2D image (x, y of the world-to-screen map; the depth is dropped).
    void Screen(const float* world, float* out) const
    {
        float s[3];
        Apply(WorldToScreen, world, s);
        out[0] = s[0];
        out[1] = s[1];
    }
    void ScreenOf(const float* base, const float* offset, float* out) const
    {
        float w[3];
        World(base, offset, w);
        Screen(w, out);
    }
};

// Offset of the rim point at angle a, at distance r from the y axis.
void RimOffset(float r, float a, float* out)
{
    out[0] = float(double(-r) * std::sin(double(a)));
    out[1] = 0.0f;
    out[2] = float(double(-r) * std::cos(double(a)));
}

void Grey(float s) { glColor4f(s, s, s, kAlpha); }

// The dotted pattern the viewport panels keep as global state, which the
// renderer's stippled layers rely on.
void RestoreStipple() { glLineStipple(1, 0xAAAA); }

// The shade of a front line along the tile direction d (3 floats, tile space).
void ShadeFrontLine(const TTileFrame& frame, const float* d, TKSN_Viewport* viewport)
{
    float w[3];
    ApplyDirection(frame.T, d, w);
    Grey(KSN_TilingGuideShade(w, viewport->ViewVector));
}

} // namespace

float KSN_TilingGuideShade(const float* d, const float* eyeDirection)
{
    const float q = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    const float y = QORPolyMesh_FastInverseSqrt(q);
    const float dot = d[0] * y * eyeDirection[0] + d[1] * y * eyeDirection[1] + d[2] * y * eyeDirection[2];
    return (dot + 1.0f) * 0.5f * 0.75f + 0.25f;
}

// ============================================================================
// [SECTION] The three guides
// ============================================================================

void DrawFlatPlaneMapping(TKSN_Viewport* viewport)
{
    if (!viewport || !Project) return;
    const TTileFrame frame(viewport);
    const float hw = 0.5f * Project->TileWidth, hh = 0.5f * Project->TileHeight;
    const float offsets[4][3] = {{-hw, -hh, 0.0f}, {hw, -hh, 0.0f}, {hw, hh, 0.0f}, {-hw, hh, 0.0f}};
    float corners[4][2], centre[2];
    for (int k = 0; k < 4; ++k) frame.ScreenOf(frame.Centre, offsets[k], corners[k]);
    frame.Screen(frame.Centre, centre);

    struct TPass {
        float Line, Point, Grey;
    };
    for (const TPass& pass : {TPass{3.0f, 8.0f, 0.0f}, TPass{1.0f, 4.0f, 1.0f}}) {
        glLineWidth(pass.Line);
        glPointSize(pass.Point);
        Grey(pass.Grey);
        glBegin(GL_LINE_LOOP);
        for (const float* c : corners) glVertex2fv(c);
        glEnd();
        glBegin(GL_POINTS);
        glVertex2fv(centre);
        glEnd();
    }
    glLineWidth(1.0f);
    glPointSize(1.0f);
}

void DrawCylindricalMapping(TKSN_Viewport* viewport)
{
    if (!viewport || !Project) return;
    const TTileFrame frame(viewport);
    const float r = 0.5f * Project->TileWidth;
    const float top[3] = {0.0f, 0.5f * Project->TileHeight, 0.0f}, bottom[3] = {0.0f, -0.5f * Project->TileHeight, 0.0f};
    float ct[3], cb[3], ct2[2], cb2[2];
    frame.World(frame.Centre, top, ct);
    frame.World(frame.Centre, bottom, cb);
    frame.Screen(ct, ct2);
    frame.Screen(cb, cb2);
    auto rim = [&](const float* base, float a, float* out) {
        float o[3];
        RimOffset(r, a, o);
        frame.ScreenOf(base, o, out);
    };

    // Stippled: the axis and the seven hidden generators, dark and light dashes interleaved.
    glLineWidth(1.0f);
    glEnable(GL_LINE_STIPPLE);
    for (int pass = 0; pass < 2; ++pass) {
        glLineStipple(1, pass == 0 ? 0xAAAA : 0x5555);
        Grey(pass == 0 ? 0.0f : 1.0f);
        glBegin(GL_LINES);
        glVertex2fv(ct2);
        glVertex2fv(cb2);
        for (int j = 1; j <= 7; ++j) {
            float t[2], b[2];
            rim(ct, EightFoldAngle(j), t);
            rim(cb, EightFoldAngle(j), b);
            glVertex2fv(t);
            glVertex2fv(b);
        }
        glEnd();
    }
    glDisable(GL_LINE_STIPPLE);
    RestoreStipple();

    float rt0[2], rb0[2];
    rim(ct, 0.0f, rt0);
    rim(cb, 0.0f, rb0);
    const float down[3] = {0.0f, -1.0f, 0.0f}, up[3] = {0.0f, 1.0f, 0.0f}, front[3] = {0.0f, 0.0f, -1.0f};
    for (int pass = 0; pass < 2; ++pass) {
        const bool light = pass == 1;
        glLineWidth(light ? 1.0f : 3.0f);
        Grey(light ? 1.0f : 0.0f);
        const float* segments[3][2] = {{cb2, rb0}, {ct2, rt0}, {rb0, rt0}};
        const float* shades[3] = {down, up, front};
        for (int k = 0; k < 3; ++k) {
            if (light) ShadeFrontLine(frame, shades[k], viewport);
            glBegin(GL_LINES);
            glVertex2fv(segments[k][0]);
            glVertex2fv(segments[k][1]);
            glEnd();
        }
        if (light) Grey(1.0f);
        for (const float* base : {cb, ct}) {
            glBegin(GL_LINE_LOOP);
            for (int i = 0; i < 360; ++i) {
                float p[2];
                rim(base, DegreeStep(i), p);
                glVertex2fv(p);
            }
            glEnd();
        }
    }
    glLineWidth(1.0f);

    for (int pass = 0; pass < 2; ++pass) {
        glPointSize(pass == 0 ? 4.0f : 2.0f);
        Grey(pass == 0 ? 0.0f : 1.0f);
        glBegin(GL_POINTS);
        glVertex2fv(ct2);
        glVertex2fv(cb2);
        glEnd();
    }
    glPointSize(1.0f);
}

void DrawSphericalMapping(TKSN_Viewport* viewport)
{
    if (!viewport || !Project) return;
    const TTileFrame frame(viewport);
    const float r = 0.5f * Project->TileWidth;
    float c[2];
    frame.Screen(frame.Centre, c);
    // The surface point at longitude phi and polar angle theta (0 the -y pole).
    auto surface = [&](float phi, float theta, float* out) {
        const double sp = std::sin(double(phi)), cp = std::cos(double(phi));
        const double st = std::sin(double(theta)), ct = std::cos(double(theta));
        const float o[3] = {float(double(-r) * sp * st), float(double(-r) * ct), float(double(-r) * cp * st)};
        frame.ScreenOf(frame.Centre, o, out);
    };
    auto meridian = [&](float phi) {
        glBegin(GL_LINES);
        float previous[2];
        surface(phi, DegreeStep(0), previous);
        for (int i = 1; i <= 180; ++i) {
            float p[2];
            surface(phi, DegreeStep(i), p);
            glVertex2fv(previous);
            glVertex2fv(p);
            previous[0] = p[0];
            previous[1] = p[1];
        }
        glEnd();
    };

    glLineWidth(1.0f);
    glEnable(GL_LINE_STIPPLE);
    for (int pass = 0; pass < 2; ++pass) {
        glLineStipple(1, pass == 0 ? 0xAAAA : 0x5555);
        Grey(pass == 0 ? 0.0f : 1.0f);
        for (int j = 1; j <= 7; ++j) meridian(EightFoldAngle(j));
    }
    glDisable(GL_LINE_STIPPLE);
    RestoreStipple();

    for (int pass = 0; pass < 2; ++pass) {
        glPointSize(pass == 0 ? 4.0f : 2.0f);
        Grey(pass == 0 ? 0.0f : 1.0f);
        glBegin(GL_POINTS);
        glVertex2fv(c);
        glEnd();
    }
    glPointSize(1.0f);

    // The outline is a circle on the screen around the projected centre, not
    // a projected great circle.
    const float z = viewport->GetZoom();
    const float rx = r / z, ry = r / z / viewport->Aspect;
    const float front[3] = {0.0f, 0.0f, -1.0f};
    for (int pass = 0; pass < 2; ++pass) {
        const bool light = pass == 1;
        glLineWidth(light ? 1.0f : 3.0f);
        Grey(light ? 1.0f : 0.0f);
        glBegin(GL_LINE_LOOP);
        for (int i = 0; i < 360; i += 2)
            for (int k = i; k <= i + 1; ++k) {
                const double a = double(DegreeStep(k));
                glVertex2f(c[0] + float(std::cos(a)) * rx, c[1] + float(std::sin(a)) * ry);
            }
        glEnd();
        if (light) ShadeFrontLine(frame, front, viewport);
        meridian(0.0f);
        if (light) Grey(1.0f);
    }
    glLineWidth(1.0f);

    const float pole[3] = {0.0f, r, 0.0f};
    float p[2];
    frame.ScreenOf(frame.Centre, pole, p);
    for (int pass = 0; pass < 2; ++pass) {
        glPointSize(pass == 0 ? 8.0f : 4.0f);
        Grey(pass == 0 ? 0.0f : 1.0f);
        glBegin(GL_POINTS);
        glVertex2fv(p);
        glEnd();
    }
    glPointSize(1.0f);
}

// ============================================================================
// [SECTION] The tool's drawing
// ============================================================================

void TKSN_TileSetupTool::OnDraw(TKSN_Mesh* mesh, TKSN_Viewport* viewport, float fx, float fy)
{
    if (!viewport || !KSN_IsBrushTilingOn()) return;
    Project->BeforeConsiderTiling(viewport);
    const bool current = App && App->currentTool == static_cast<TKSN_Tool*>(this);
    if (!current) {
        // Drawn over another painting tool's view: see-through and on top.
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glDisable(GL_DEPTH_TEST);
    }

    // A depth move makes the guide shimmer by a fraction of a pixel.
    bool jitter = false;
    if (MouseState == 0 && MoveMode && GetDirDepth() && QORrandom(2) != 0) {
        const int r1 = QORrandom(3);
        const int r2 = QORrandom(3);
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glTranslatef(float(r1 - 1) * 0.5f / float(std::max(1, int(viewport->WindowWidth))),
                     float(r2 - 1) * 0.5f / float(std::max(1, int(viewport->WindowHeight))), 0.0f);
        glMatrixMode(GL_MODELVIEW);
        jitter = true;
    }
    switch (Project->BrushTilingStyle) {
    case 1: DrawFlatPlaneMapping(viewport); break;
    case 2: DrawCylindricalMapping(viewport); break;
    case 3: DrawSphericalMapping(viewport); break;
    default: break;
    }
    if (jitter) {
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
    }

    if (current) {
        glEnable(GL_DEPTH_TEST);
        glClear(GL_DEPTH_BUFFER_BIT);
        glDepthFunc(GL_LEQUAL);
        const TTileFrame frame(viewport);
        const float length = viewport->GetZoom() * 0.25f;
        float centre[2], tips[3][2];
        frame.Screen(frame.Centre, centre);
        for (int axis = 0; axis < 3; ++axis) {
            float unit[3] = {0.0f, 0.0f, 0.0f};
            unit[axis] = length;
            frame.ScreenOf(frame.Centre, unit, tips[axis]);
        }
        static const float colours[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        for (int pass = 0; pass < 2; ++pass) {
            glLineWidth(pass == 0 ? 3.0f : 1.0f);
            glBegin(GL_LINES);
            for (int axis = 0; axis < 3; ++axis) {
                if (pass == 0)
                    glColor4f(0.0f, 0.0f, 0.0f, kAlpha);
                else
                    glColor4f(colours[axis][0], colours[axis][1], colours[axis][2], kAlpha);
                glVertex2fv(centre);
                glVertex2fv(tips[axis]);
            }
            glEnd();
        }
        glLineWidth(1.0f);
    }
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);

    TKSN_Viewport* currentViewport = Project->GetCurrentViewport();
    if (MouseState != 0 || viewport != currentViewport) return;
    if (MoveMode) {
        if (GetDirDepth())
            DrawDepthMotionViaConcentricBoxes(mesh, currentViewport, fx, fy);
        else
            DrawHorizVertMotion(mesh, currentViewport, fx, fy);
    }
    if (RotateMode) {
        if (GetDirDepth())
            DrawDepthMotionHorizontally(mesh, currentViewport, fx, fy);
        else
            DrawHorizVertMotion(mesh, currentViewport, fx, fy);
    }
}
