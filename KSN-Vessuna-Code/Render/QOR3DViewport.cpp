/*
 * Keeps the state of one orthographic camera and derives from it the numbers used for picking and
 * culling. The plain setters first ask whether navigation is locked; the loading variants of the
 * look-at and rotation setters raise a flag that makes the same setters pass, and the zoom one
 * writes its field directly. The near and far depths are read from the model-view matrix, and the
 * view planes from the projection and model-view matrices, so both have to be filled in first. The
 * box test then reads those stored planes, which makes its answer as current as their last
 * calculation.
 */
#include "QOR3DViewport.h"

#include "KSN_Startup_Services.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

const float Identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The two arrays must not overlap: in[1] lands in out[4] before in[4] has been read, so
// transposing in place would lose elements.
void Transpose(float* out, const float* in)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out[4 * c + r] = in[4 * r + c];
}

// Collapsed windows count as one pixel, so U, V and the aspect stay finite.
int AtLeastOne(int n) { return n < 1 ? 1 : n; }

// Restores the loading flag whatever the setter does.
class TLoadingScope {
public:
    explicit TLoadingScope(bool& flag) : Flag(flag) { Flag = true; }
    // Lowers the flag to false rather than to its earlier value, so scopes on the same flag must
    // not be nested.
    ~TLoadingScope() { Flag = false; }
    TLoadingScope(const TLoadingScope&) = delete;
    TLoadingScope& operator=(const TLoadingScope&) = delete;

private:
    bool& Flag;
};

} // namespace

void KSN_MatrixProduct(const float* a, const float* b, float* out)
{
    // Each result element needs a row of a and a column of b, so the product is collected here and
    // copied last; writing straight to out would spoil an input that shares its memory.
    float k[16];
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            float s = 0.0f;
            for (int n = 0; n < 4; ++n) s += a[4 * n + r] * b[4 * c + n];
            k[4 * c + r] = s;
        }
    std::memcpy(out, k, sizeof k);
}

void KSN_OrthoMatrix(float* out, double left, double right, double bottom, double top, double nearZ, double farZ)
{
    std::memcpy(out, Identity, sizeof Identity);
    // Scale and shift together send left to -1 and right to +1. With left 0 and right 4, out[0] is
    // 0.5 and out[12] is -1, so x = 4 gives 1. Opposite bounds must differ, or the division is by
    // zero.
    out[0] = float(2.0 / (right - left));
    out[5] = float(2.0 / (top - bottom));
    // The eye looks along negative z, hence the minus sign. With nearZ 1 and farZ 3, out[10] is -1
    // and out[14] is -2, so z = -1 maps to -1 and z = -3 to +1.
    out[10] = float(-2.0 / (farZ - nearZ));
    out[12] = float(-(right + left) / (right - left));
    out[13] = float(-(top + bottom) / (top - bottom));
    out[14] = float(-(farZ + nearZ) / (farZ - nearZ));
}

TQOR3DViewport::TQOR3DViewport()
{
    // The matrix members have no initialisers in the class, so they would hold indeterminate
    // values without these copies.
    std::memcpy(RotationMatrix, Identity, sizeof Identity);
    std::memcpy(TransposedRotationMatrix, Identity, sizeof Identity);
    std::memcpy(ProjectionMatrix, Identity, sizeof Identity);
    std::memcpy(ModelViewMatrix, Identity, sizeof Identity);
    // Not set by the view maths; identity keeps early readers harmless.
    std::memcpy(CombinedMatrix, Identity, sizeof Identity);
    std::memcpy(DefaultRotationMatrix, Identity, sizeof Identity);
    std::memcpy(InverseCombinedMatrix, Identity, sizeof Identity);
}

void TQOR3DViewport::Resize(int x, int y, int w, int h)
{
    // The window lays its viewports out again on every redisplay, while a
    // touch-up stroke's worker picks through this viewport: an unchanged
    // layout must store nothing that the worker reads at the same time, and
    // a changed one waits until the worker has stamped what was queued.
    const float aspect = float(AtLeastOne(h)) / float(AtLeastOne(w));
    if (WindowX == x && WindowY == y && WindowWidth == w && WindowHeight == h && Aspect == aspect) return;
    WaitForViewportSizeDependentWork();
    if (WindowX != x) WindowX = x;
    if (WindowY != y) WindowY = y;
    if (WindowWidth != w) WindowWidth = w;
    if (WindowHeight != h) WindowHeight = h;
    if (Aspect != aspect) Aspect = aspect;
}

bool TQOR3DViewport::IsNavLocked() const
{
    // The order of the tests matters: loading beats every lock, and a locked view without AutoView
    // ignores NavigationLock as well. With AutoView on, or without Locked, NavigationLock alone
    // decides.
    if (Loading) return false;
    if (Locked && !AutoView) return false;
    return NavigationLock;
}

void TQOR3DViewport::SetZoom(float zoom)
{
    if (IsNavLocked()) return;
    Zoom = zoom;
}

float TQOR3DViewport::GetZoom() const
{
    // Written as a negated comparison because any comparison with NaN is false, which sends NaN to
    // the fallback too. A negative zoom of larger magnitude is returned unchanged.
    if (!(std::fabs(Zoom) > 1e-30f)) return 1e-30f;
    return Zoom;
}

float TQOR3DViewport::GetZoomFactor() const
{
    // A NaN zoom never wins, so the matrices stay finite.
    double f = std::max(double(DefaultZoomFactor) * 1e-6, 1e-10);
    // With a default factor of 1 the floor is 1e-6, so a zoom of 0 yields 1e-6. A negative zoom
    // also ends at the floor, unlike in GetZoom.
    if (double(Zoom) > f) f = double(Zoom);
    return float(f);
}

void TQOR3DViewport::GetLookAt(float* out) const { std::memcpy(out, LookAt, sizeof LookAt); }

void TQOR3DViewport::SetLookAt(const float* p, const float* centre, float range, bool clip)
{
    if (IsNavLocked()) return;
    // The old point is kept because LookAt is overwritten before the offsets are worked out from
    // the difference.
    float old[3] = {LookAt[0], LookAt[1], LookAt[2]};
    float next[3] = {p[0], p[1], p[2]};
    if (clip && centre) ClipPointInWorldRange(next, centre, range);
    std::memcpy(LookAt, next, sizeof next);
    const float* m = RotationMatrix;
    // Adds the move as seen along the view's x and y axes. Under an identity rotation, going from
    // (0, 0, 0) to (2, 3, 0) adds 2 to ViewOffsetU and 3 to ViewOffsetV; m[12] and m[13] cancel
    // out.
    ViewOffsetU += (m[0] * next[0] + m[4] * next[1] + m[8] * next[2] + m[12]) -
                   (m[0] * old[0] + m[4] * old[1] + m[8] * old[2] + m[12]);
    ViewOffsetV += (m[1] * next[0] + m[5] * next[1] + m[9] * next[2] + m[13]) -
                   (m[1] * old[0] + m[5] * old[1] + m[9] * old[2] + m[13]);
}

void TQOR3DViewport::SetRotationMatrix(const float* m)
{
    if (IsNavLocked()) return;
    float copy[16];
    std::memcpy(copy, m, sizeof copy);   // m may be one of our own matrices
    std::memcpy(RotationMatrix, copy, sizeof copy);
    // Updated in the same call as RotationMatrix so that the pair stays in step.
    Transpose(TransposedRotationMatrix, copy);
}

void TQOR3DViewport::SetZoomForLoadingOnly(float zoom) { Zoom = zoom; }

void TQOR3DViewport::SetLookAtForLoadingOnly(const float* p)
{
    TLoadingScope scope(Loading);
    // Clipping is off, so no centre is needed. The view offsets still shift with the point, as in
    // any other call of SetLookAt.
    SetLookAt(p, nullptr, 0.0f, false);
}

void TQOR3DViewport::SetRotationMatrixForLoadingOnly(const float* m)
{
    TLoadingScope scope(Loading);
    SetRotationMatrix(m);
}

// At a width of 640, x = 0 gives -1, x = 320 gives 0 and x = 640 gives 1; UtoX reverses this.
float TQOR3DViewport::XtoU(float x) const { return 2.0f * x / float(AtLeastOne(WindowWidth)) - 1.0f; }
float TQOR3DViewport::UtoX(float u) const { return (u + 1.0f) * float(AtLeastOne(WindowWidth)) * 0.5f; }
// The sign is flipped because rows grow downwards: at a height of 480, y = 0 gives 1 and y = 480
// gives -1.
float TQOR3DViewport::YtoV(float y) const { return -(2.0f * y / float(AtLeastOne(WindowHeight)) - 1.0f); }
float TQOR3DViewport::VtoY(float v) const { return (1.0f - v) * float(AtLeastOne(WindowHeight)) * 0.5f; }

void TQOR3DViewport::ClipPointInWorldRange(float* point, const float* centre, float range) const
{
    for (int i = 0; i < 6; ++i) {
        // Two passes per axis, the positive face first: i = 3 means axis 1 with sign -1, the -y
        // face.
        int axis = i / 2;
        float sign = (i % 2 == 0) ? 1.0f : -1.0f;
        float q[3] = {centre[0], centre[1], centre[2]};
        q[axis] += sign * range;
        // n = sign * e(axis), so every dot product is one component.
        if ((point[axis] - q[axis]) * sign <= 0.0f) continue;
        // Taken afresh for each face, since an earlier face may already have moved the point.
        float d[3] = {point[0] - LookAt[0], point[1] - LookAt[1], point[2] - LookAt[2]};
        float nd = sign * d[axis];
        // The ray runs parallel to this face and never meets it, so the point is left alone
        // instead of dividing by almost zero.
        if (std::fabs(nd) <= 1e-30f) continue;
        // The fraction of the ray at which it meets the face. With look-at 0, centre 0, range 4
        // and a point at x = 10, t is 0.4; x becomes 4 and the other offsets from the look-at
        // point shrink by the same factor.
        float t = (q[axis] * sign - LookAt[axis] * sign) / nd;
        for (int k = 0; k < 3; ++k) point[k] = LookAt[k] + t * d[k];
    }
}

bool TQOR3DViewport::CubeInView(const float* min, const float* max, float margin) const
{
    float m = std::fabs(margin);
    float lo[3] = {min[0] - m, min[1] - m, min[2] - m};
    float hi[3] = {max[0] + m, max[1] + m, max[2] + m};
    // Only the sign of each plane value counts, so unnormalised planes will do. The test is
    // conservative: a box beyond a corner of the volume, yet not wholly outside one single plane,
    // still counts as in view. The initial all-zero planes reject nothing.
    for (const float* plane : ViewVolumePlanes) {
        int outside = 0;
        for (int corner = 0; corner < 8; ++corner) {
            // The three bits of corner choose the low or high bound per axis: corner 5 takes high
            // x, low y and high z.
            float x = (corner & 1) ? hi[0] : lo[0];
            float y = (corner & 2) ? hi[1] : lo[1];
            float z = (corner & 4) ? hi[2] : lo[2];
            if (plane[0] * x + plane[1] * y + plane[2] * z + plane[3] < 0.0f) ++outside;
        }
        if (outside == 8) return false;
    }
    return true;
}

void TQOR3DViewport::CalculateNearAndFar(const float* min, const float* max)
{
    double sum = 0.0;
    for (int k = 0; k < 3; ++k) {
        double half = (double(max[k]) - double(min[k])) * 0.5;
        sum += half * half;
    }
    // Half the box diagonal: a box of 2 by 2 by 1 gives the root of 1 + 1 + 0.25, which is 1.5.
    BoundingRadius = float(std::sqrt(sum));
    const float* m = ModelViewMatrix;
    float zmin = 0.0f, zmax = 0.0f;
    for (int corner = 0; corner < 8; ++corner) {
        float x = (corner & 1) ? max[0] : min[0];
        float y = (corner & 2) ? max[1] : min[1];
        float z = (corner & 4) ? max[2] : min[2];
        float ez = m[2] * x + m[6] * y + m[10] * z + m[14];
        if (corner == 0 || ez < zmin) zmin = ez;
        if (corner == 0 || ez > zmax) zmax = ez;
    }
    // Depth is the negated eye z. Corners between z = -5 and -3 give a = 3, b = 5 and d = 2, hence
    // Near 1 and Far 7: a margin of one full box depth at either end. Near may come out negative.
    float a = -zmax, b = -zmin, d = b - a;
    Near = a - d;
    Far = b + d;
}

void TQOR3DViewport::calcViewVolumePlanes()
{
    float k[16];
    KSN_MatrixProduct(ProjectionMatrix, ModelViewMatrix, k);
    auto row = [&](int i, int c) { return k[4 * c + i]; };
    // A point is inside when its clip x, y and z lie between -w and w. The row for w minus the row
    // for x is therefore a plane that is non-negative for x up to w, and likewise for the others;
    // CubeInView relies on this sign.
    for (int c = 0; c < 4; ++c) {
        ViewVolumePlanes[0][c] = row(3, c) - row(0, c);   // right
        ViewVolumePlanes[1][c] = row(3, c) + row(0, c);   // left
        ViewVolumePlanes[2][c] = row(3, c) + row(1, c);   // bottom
        ViewVolumePlanes[3][c] = row(3, c) - row(1, c);   // top
        ViewVolumePlanes[4][c] = row(3, c) + row(2, c);   // near
        ViewVolumePlanes[5][c] = row(3, c) - row(2, c);   // far
    }
}
