// The geometric shaper: shape fitting at the press, the pull per motion step
// and the outlines drawn while the drag is live.
#include "KSN_DeformerShaper.h"

#include <GL/gl.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "KSN_Mesh.h"
#include "KSN_Parameter.h"
#include "KSN_Viewport.h"
#include "OS.h"
#include "QOREvents.h"
#include "QORLanguage.h"

namespace {

float Dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Multiplies a point by an affine matrix in OpenGL element order. The fourth row is not read and
// nothing is divided by w. The input is copied first, so out may be the same array as v.
void Apply(const float* m, const float* v, float* out)
{
    const float x = v[0], y = v[1], z = v[2];
    out[0] = m[0] * x + m[4] * y + m[8] * z + m[12];
    out[1] = m[1] * x + m[5] * y + m[9] * z + m[13];
    out[2] = m[2] * x + m[6] * y + m[10] * z + m[14];
}

// The position in this table is the ShapeType number that the switches below test.
const char* const kShapeNames[5] = {"Sphere", "Box", "Cylinder", "Plane", "Paraboloid"};

} // namespace

// The well-known bit-level estimate of 1/sqrt(x) with one Newton step; x must be positive. For 4
// the first guess is about 0.4831 and the step brings it to about 0.4992 instead of 0.5, so fitted
// vertices land up to about 0.2 percent inside the exact radius.
float KSN_FastInverseSqrt(float x)
{
    const uint32_t bits = 0x5F3759DFu - (std::bit_cast<uint32_t>(x) >> 1);
    float y = std::bit_cast<float>(bits);
    return y * (1.5f - 0.5f * x * y * y);
}

TKSN_GeometricShaper::TKSN_GeometricShaper()
{
    SetName("%s", Lang.GetText(122));
    SetHint("%s", Lang.GetText(123));
    IconName = "GeometricShaper";
}

bool TKSN_GeometricShaper::DoesUseAutoCalcDepth()
{
    switch (ShapeType) {
    case 0:
    case 4: return true;
    // A cylinder along the viewing axis keeps each vertex's depth, so the depth of its centre has
    // no effect and the choice is not offered.
    case 2: return Horizontal || Vertical;
    // Only the plane facing the viewer is placed by the centre's depth; the other two use its
    // height or its sideways position. The box, in the default branch, is built from the view box
    // alone.
    case 3: return Depth;
    default: return false;
    }
}

void TKSN_GeometricShaper::OnParameterChange(TKSN_Parameter* parameter)
{
    TKSN_Tool::OnParameterChange(parameter);
    if (!parameter) return;
    bool* data = static_cast<bool*>(parameter->Data);
    // The switches are recognised by the address of the bool they edit; other parameters leave the
    // axis alone.
    if (data != &Horizontal && data != &Vertical && data != &Depth) return;
    // The three behave as radio buttons. Clicking the one that is already on sets it again, so one
    // of them stays on after any change.
    Horizontal = data == &Horizontal;
    Vertical = data == &Vertical;
    Depth = data == &Depth;
    QOREvents_PushEvent(431);
}

void TKSN_GeometricShaper::UpdateParameters()
{
    TKSN_Deformer::UpdateParameters();
    TKSN_Parameter* type = KSN_MakeListParameter(this, Lang.GetText(669), Lang.GetText(670), Type_ListFunc);
    // The shape list goes right after the header parameters. The clamp keeps the position valid in
    // a shorter list: a header count of 3 with 2 parameters present inserts at 2.
    Parameters->Insert(std::clamp(HeaderParameterCount, 0, Parameters->Count()), type);
    if (DoesUseAutoCalcDepth()) AddAutoDepthCalParameter();
}

bool TKSN_GeometricShaper::Type_ListFunc(TQOREvent* event)
{
    auto* tool = KSN_GetListParameterTool<TKSN_GeometricShaper>(event);
    if (!tool) return false;
    const int index = event->GetIndex();
    switch (event->GetCommand()) {
    case KSN_LIST_ITEM_NAME:
        event->AssignStringParameter(index >= 0 && index < 5 ? kShapeNames[index] : "ERROR", 0);
        return true;
    case KSN_LIST_CURRENT: event->SetIndex(tool->ShapeType); return true;
    case KSN_LIST_CHOOSE:
        tool->ShapeType = index;
        QOREvents_PushEvent(431);
        return true;
    // Has to match the length of kShapeNames and the range checked for the item name.
    case KSN_LIST_COUNT: event->intParameters[0] = 5; return true;
    default: return false;
    }
}

bool TKSN_GeometricShaper::OnMouse(TKSN_Mesh* mesh, TKSN_Viewport* viewport, int button, int state, float fx,
                                   float fy)
{
    // The base has to handle the press first, since the fit below reads the centre, the view box
    // and the press matrices.
    if (!TKSN_Deformer::OnMouse(mesh, viewport, button, state, fx, fy)) return false;
    if (state != 0) return true;
    float K[3];
    Apply(PressModelView, Centre, K);
    // From here on Centre is in view space, like the view box and the fitted shape. This must
    // happen once per press, as a second pass would transform it twice.
    std::memcpy(Centre, K, sizeof K);
    const float* B1 = ViewBoxMin;
    const float* B2 = ViewBoxMax;
    const float h[3] = {(B2[0] - B1[0]) * 0.5f, (B2[1] - B1[1]) * 0.5f, (B2[2] - B1[2]) * 0.5f};
    switch (ShapeType) {
    case 0: {
        const float d[3] = {B2[0] - B1[0], B2[1] - B1[1], B2[2] - B1[2]};
        // Half the box diagonal over the square root of 3 is the root mean square of the half
        // extents. A 2 x 2 x 2 box gives radius 1, a sphere touching its faces.
        ShapeRadius = std::sqrt(Dot3(d, d)) * 0.5f / std::sqrt(3.0f);
        break;
    }
    case 1: {
        const float normals[6][3] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, -1}};
        const float* corners[6] = {B1, B2, B1, B2, B1, B2};
        for (int i = 0; i < 6; ++i) {
            std::memcpy(ShapePlanes[i], normals[i], 3 * sizeof(float));
            // With this offset, normal . p + offset is the signed distance to the plane. For B1.x
            // = -2 the first plane has offset -2, and a point at x = 1 gets -3.
            ShapePlanes[i][3] = -Dot3(normals[i], corners[i]);
        }
        break;
    }
    case 3: {
        float n[3] = {0, 0, 0};
        // The switch names the plane's direction on screen, so a horizontal plane has the view's Y
        // axis as its normal and a vertical one has X.
        if (Horizontal)
            n[1] = 1.0f;
        else if (Vertical)
            n[0] = 1.0f;
        else
            n[2] = 1.0f;
        std::memcpy(ShapePlanes[0], n, sizeof n);
        // Puts the plane through the centre in view space.
        ShapePlanes[0][3] = -Dot3(n, K);
        break;
    }
    case 2:
    case 4:
        OS.DebugMessage("Min = %.4f, %.4f, %.4f", double(B1[0]), double(B1[1]), double(B1[2]));
        OS.DebugMessage("Max = %.4f, %.4f, %.4f", double(B2[0]), double(B2[1]), double(B2[2]));
        // The radius is the root mean square of the two half extents across the axis: 3 and 1 give
        // about 2.24, and equal extents give that extent. The paraboloid uses it as its widest
        // radius.
        if (Vertical) {
            CylinderAxis = 1;
            ShapeRadius = std::sqrt((h[0] * h[0] + h[2] * h[2]) / 2.0f);
        } else if (Horizontal) {
            CylinderAxis = 0;
            ShapeRadius = std::sqrt((h[1] * h[1] + h[2] * h[2]) / 2.0f);
        } else {
            CylinderAxis = 2;
            ShapeRadius = std::sqrt((h[0] * h[0] + h[1] * h[1]) / 2.0f);
        }
        break;
    default: break;
    }
    return true;
}

bool TKSN_GeometricShaper::OnMotion(TKSN_Mesh* mesh, TKSN_Viewport* viewport, float fx, float fy)
{
    if (!TKSN_Deformer::OnMotion(mesh, viewport, fx, fy)) return false;
    // The upright paraboloid is driven by plain sideways travel, the other cases by the tool's
    // one-dimensional strength.
    const float raw = (ShapeType == 4 && Vertical) ? fx - PressX
                                                   : GetOneDimStrength(mesh, viewport, PressX, PressY, fx, fy, false);
    // Dragging either way pulls towards the shape, so -0.4 acts as 0.4.
    float amount = std::fabs(AdjustValueForSensitvity(GetStrength() * raw));
    // A NaN would pass through the clamp in DeformVertex and spoil every selected vertex.
    if (std::isnan(amount)) amount = 0.0f;
    // The square root makes the radius grow as a paraboloid's does with distance from its tip.
    if (ShapeType == 4) ParaboloidExponent = 0.5f;
    const float zero[3] = {0.0f, 0.0f, 0.0f};
    for (TKSN_Mesh* m : KSN_GetAffectableMeshes()) {
        if (!m->TempMorph) continue;
        m->TempMorph->Clear();
        // DeformVertex measures from the resolved vertices, so the cleared morph has to be
        // resolved before the new pull is worked out.
        ResolveTempMorphs(m);
        m->RecalculateSelectedNormals();
        // Rounds amount in place before it is copied into a, so the pull matches the number shown.
        PrintStrengthHintAndSnapPrecision(m, Lang.GetText(460), GetStrength(), &amount, 1, 2, 4);
        const float a[3] = {amount, 0.0f, 0.0f};
        DeformSelectedVertices(m, viewport, a, Centre, zero, false, true);
        ResolveTempMorphs(m);
        m->AfterDeformStep();
    }
    return true;
}

// Sets the distance from the axis to radius and keeps the position along it. With the centre at 0,
// axis 1 and radius 2, {3, 5, 4} lies 5 from the axis, is scaled by 0.4 and becomes about {1.2, 5,
// 1.6}.
void TKSN_GeometricShaper::ScaleAroundAxis(const float* p, float radius, float* q) const
{
    float u[3] = {p[0] - Centre[0], p[1] - Centre[1], p[2] - Centre[2]};
    const int axis = std::clamp(CylinderAxis, 0, 2);
    const float axial = u[axis];
    u[axis] = 0.0f;
    const float length2 = Dot3(u, u);
    // A point on the axis has no direction to be pushed in and stays put; the test also keeps 0
    // out of the inverse root.
    if (length2 > 0.0f) {
        const float scale = radius * KSN_FastInverseSqrt(length2);
        for (float& c : u) c *= scale;
    }
    u[axis] = axial;
    for (int k = 0; k < 3; ++k) q[k] = Centre[k] + u[k];
}

void TKSN_GeometricShaper::DeformVertex_Sphere(const float* p, float* q) const
{
    float u[3] = {p[0] - Centre[0], p[1] - Centre[1], p[2] - Centre[2]};
    const float length2 = Dot3(u, u);
    // A vertex exactly at the centre stays there for want of a direction.
    if (length2 > 0.0f) {
        const float scale = ShapeRadius * KSN_FastInverseSqrt(length2);
        for (float& c : u) c *= scale;
    }
    for (int k = 0; k < 3; ++k) q[k] = Centre[k] + u[k];
}

void TKSN_GeometricShaper::DeformVertex_Box(const float* p, float* q) const
{
    int chosen = -1;
    float best = 1e30f;
    for (int i = 0; i < 6; ++i) {
        const float distance = std::fabs(Dot3(ShapePlanes[i], p) + ShapePlanes[i][3]);
        if (!(distance < best)) continue;   // ties keep the lower plane; NaN never wins
        best = distance;
        chosen = i;
    }
    // The distance is unsigned, so the step reaches the plane from the side its normal points away
    // from: with a face at x = 2, a point at 1.5 moves by 0.5. If no plane was chosen the point is
    // returned unchanged.
    for (int k = 0; k < 3; ++k) q[k] = p[k] + (chosen >= 0 ? best * ShapePlanes[chosen][k] : 0.0f);
}

void TKSN_GeometricShaper::DeformVertex_Cylinder(const float* p, float* q) const { ScaleAroundAxis(p, ShapeRadius, q); }

void TKSN_GeometricShaper::DeformVertex_SinglePlane(const float* p, float* q) const
{
    // The sign is kept here, so points on both sides drop onto the plane: for the plane y = 1, a
    // point at y = 3 has s = 2 and ends at 1.
    const float s = Dot3(ShapePlanes[0], p) + ShapePlanes[0][3];
    for (int k = 0; k < 3; ++k) q[k] = p[k] - s * ShapePlanes[0][k];
}

bool TKSN_GeometricShaper::DeformVertex_Paraboloid(const float* p, float* q) const
{
    const int a = std::clamp(CylinderAxis, 0, 2);
    // The farther end of the view box along the axis sets the scale, so t runs from 0 at the
    // centre to 1 at that end.
    const float m = std::max(std::fabs(Centre[a] - ViewBoxMin[a]), std::fabs(Centre[a] - ViewBoxMax[a]));
    // A selection with no extent along the axis cannot be fitted, and this avoids dividing by
    // zero.
    if (m < 1e-30f) return false;
    const double t = std::fabs(double(Centre[a]) - p[a]) / m;
    // With radius 2 and exponent 0.5, a vertex a quarter of the way along gets radius 1. The
    // absolute distance in t makes the shape open both ways from the centre.
    const float r = float(double(ShapeRadius) * std::pow(t, double(ParaboloidExponent)));
    ScaleAroundAxis(p, r, q);
    return true;
}

void TKSN_GeometricShaper::DeformVertex(TKSN_Mesh* mesh, TKSN_Viewport*, int vertex, const float* a, float weight,
                                        const float*, const float*, float* out, int)
{
    const float* v = mesh->resolvedVertices + 3 * vertex;
    float p[3], q[3];
    // The shape was fitted in the view space of the press, so the vertex is taken there with the
    // same matrix, and the result returns through its inverse.
    Apply(PressModelView, v, p);
    switch (ShapeType) {
    case 0: DeformVertex_Sphere(p, q); break;
    case 1: DeformVertex_Box(p, q); break;
    case 2: DeformVertex_Cylinder(p, q); break;
    case 3: DeformVertex_SinglePlane(p, q); break;
    case 4:
        // Leaves out as the caller set it.
        if (!DeformVertex_Paraboloid(p, q)) return;
        break;
    default: return;
    }
    float back[3];
    Apply(PressInverseModelView, q, back);
    // The clamp stops a vertex on the shape: weight 0.5 with amount 1 goes half of the way, and
    // with amount 3 it arrives without overshooting.
    const float f = std::clamp(weight * a[0], 0.0f, 1.0f);
    for (int k = 0; k < 3; ++k) out[k] = (back[k] - v[k]) * f;
}

// [SECTION] Drawing

void TKSN_GeometricShaper::Project(const float* viewPoint, float* screen) const
{
    // Uses the projection of the press, which belongs to the view space the shape is kept in.
    Apply(PressProjection, viewPoint, screen);
}

void TKSN_GeometricShaper::DrawOutline(const std::vector<float>& points, bool loop) const
{
    // A wide black line lies under a thin white one, so the outline shows on light and dark
    // backgrounds. The points are flat x, y pairs; without loop each two of them form a separate
    // line.
    for (int pass = 0; pass < 2; ++pass) {
        glLineWidth(pass == 0 ? 3.0f : 1.0f);
        const float c = pass == 0 ? 0.0f : 1.0f;
        glColor3f(c, c, c);
        glBegin(loop ? GL_LINE_LOOP : GL_LINES);
        for (size_t i = 0; i + 1 < points.size(); i += 2) glVertex2f(points[i], points[i + 1]);
        glEnd();
    }
    glLineWidth(1.0f);
}

void TKSN_GeometricShaper::OnDraw(TKSN_Mesh* mesh, TKSN_Viewport* viewport, float fx, float fy)
{
    TKSN_Tool::OnDraw(mesh, viewport, fx, fy);
    // Outlined only while a drag is live.
    if (!DeformActive || !InUse) return;
    auto circle = [&]() {
        std::vector<float> points;
        for (int k = 0; k < 36; ++k) {
            // Steps of 10 degrees from 1 to 351; the line loop closes the last gap.
            const float theta = float((1.0 + 10.0 * k) * M_PI / 180.0);
            const float p[3] = {Centre[0] + ShapeRadius * std::cos(theta), Centre[1] + ShapeRadius * std::sin(theta),
                                Centre[2]};
            float s[3];
            Project(p, s);
            points.push_back(s[0]);
            points.push_back(s[1]);
        }
        DrawOutline(points, true);
    };
    auto box = [&]() {
        float a[3], b[3];
        Project(ViewBoxMin, a);
        Project(ViewBoxMax, b);
        // The box is aligned with the view axes, so two projected opposite corners are enough for
        // its rectangle.
        DrawOutline({a[0], a[1], b[0], a[1], b[0], b[1], a[0], b[1]}, true);
    };
    float k[3];
    Project(Centre, k);
    auto axisLine = [&](bool vertical) {
        if (vertical)
            DrawOutline({k[0], -1.0f, k[0], 1.0f}, false);
        else
            DrawOutline({-1.0f, k[1], 1.0f, k[1]}, false);
    };
    switch (ShapeType) {
    case 0:
        circle();
        DrawInitialCrossHairs(mesh, viewport);
        break;
    case 1: box(); break;
    case 3:
        // A plane facing the viewer is shown by the selection's rectangle; the other two are seen
        // edge-on, as a line.
        if (Depth) {
            box();
            break;
        }
        axisLine(Vertical);
        DrawInitialCrossHairs(mesh, viewport);
        break;
    case 2:
        // Seen along its axis the cylinder appears as a circle.
        if (Depth) {
            circle();
        } else {
            DrawCylinderGuides();
            axisLine(Vertical);
        }
        DrawInitialCrossHairs(mesh, viewport);
        break;
    case 4:
        if (Depth) {
            circle();
        } else {
            axisLine(Vertical);
        }
        DrawInitialCrossHairs(mesh, viewport);
        break;
    default: break;
    }
}

void TKSN_GeometricShaper::DrawCylinderGuides() const
{
    // The two silhouette edges and lines between them and beyond, spaced as
    // the squares of thirds from each edge towards the axis, so the user sees
    // the cylinder's curvature.
    const float* B1 = ViewBoxMin;
    const float* B2 = ViewBoxMax;
    float axis[3], low[3], high[3];
    Project(Centre, axis);
    std::vector<float> points;
    if (Vertical) {
        // Only the x of these points matters for the edges, as the lines run the full height of
        // the view.
        const float a[3] = {Centre[0] - ShapeRadius, B1[1], B1[2]}, b[3] = {Centre[0] + ShapeRadius, B2[1], B2[2]};
        Project(a, low);
        Project(b, high);
        for (float edge : {low[0], high[0]})
            for (int k = 0; k <= 4; ++k) {
                // The fractions are 0, 1/9, 4/9, 1 and 16/9. From an edge at 0 with the axis at
                // 0.9 the lines stand at 0, 0.1, 0.4, 0.9 and 1.6, so the fourth lies on the axis
                // and the fifth past it.
                const float x = edge + float(k * k) / 9.0f * (axis[0] - edge);
                points.insert(points.end(), {x, -1.0f, x, 1.0f});
            }
    } else {
        const float a[3] = {B1[0], Centre[1] - ShapeRadius, B1[2]}, b[3] = {B2[0], Centre[1] + ShapeRadius, B2[2]};
        Project(a, low);
        Project(b, high);
        for (float edge : {low[1], high[1]})
            for (int k = 0; k <= 4; ++k) {
                const float y = edge + float(k * k) / 9.0f * (axis[1] - edge);
                // Unlike the upright guides, these span only the width of the view box.
                points.insert(points.end(), {low[0], y, high[0], y});
            }
    }
    glLineWidth(1.0f);
    glEnable(GL_LINE_STIPPLE);
    for (int pass = 0; pass < 2; ++pass) {
        const float c = pass == 0 ? 1.0f : 0.0f;
        glColor3f(c, c, c);
        // The two patterns are complementary, so white and black dots alternate along each line
        // and one of them contrasts with the background.
        glLineStipple(1, pass == 0 ? 0xAAAA : 0x5555);
        glBegin(GL_LINES);
        for (size_t i = 0; i + 1 < points.size(); i += 2) glVertex2f(points[i], points[i + 1]);
        glEnd();
    }
    glDisable(GL_LINE_STIPPLE);
}
