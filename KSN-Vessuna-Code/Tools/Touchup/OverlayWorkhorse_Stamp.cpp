// The overlay worker's thread body: the pass loop, the stamping of one dab,
// the saturated runs and smart culling (see OverlayWorkhorse.h).
//
// A dab raises the coverage of the overlay pixels under the brush-shape
// stamp; coverage c becomes overlay alpha through a mix of a late-rising soft
// curve, (atan(10 c) / 1.52)^6, and the linear curve c, weighted by the
// hardness: hard brushes follow coverage, soft ones reach 255 only at a
// coverage of about 2.
//
// The pixel loop is one template specialised per dab on what can matter
// (step callback, cut level, soft gain, random density, saturated runs), so
// that tests and factors that cannot change the result are not evaluated; the
// literal per-pixel rule (StampReference) is kept beside it and the tests
// check that both give the same overlay.
//
// Index:
//   [SECTION] Pixel rules
//   [SECTION] Dab stamping
//   [SECTION] Saturated runs
//   [SECTION] Pass loop
//   [SECTION] Smart culling
#include "OverlayWorkhorse.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <utility>

#include "KSN_BrushShape.h"
#include "KSN_Mesh.h"
#include "KSN_StrokeEngine.h"
#include "KSN_TouchupBrush.h"
#include "KSN_Viewport.h"
#include "QORLookupTables.h"
#include "QORMatrix.h"

namespace {

// Smart culling's brush bitmap placement, set up once per stroke (worker thread).
float SmartCull_XAspect = 1.0f, SmartCull_YAspect = 1.0f;
float SingleClick_XSize = 1.0f, SingleClick_YSize = 1.0f;
float SingleClick_XMult = 1.0f, SingleClick_YMult = 1.0f;

// ============================================================================
// [SECTION] Pixel rules
// ============================================================================

// Overlay alpha for coverage c and hardness mix k (0..255).
inline unsigned char OverlayValue(float c, int k)
{
    const float q = float(std::atan(double(10.0f * c)) / double(1.52f));
    const float q2 = q * q;
    const float e = q2 * q2 * q2;
    const int a = e > 1.0f ? 255 : int(e * 255.0f);
    const int l = c >= 1.0f ? 255 : int(c * 255.0f);
    // The table holds (l - a) k / 255 in its low byte; the true value lies
    // between a and l, so byte arithmetic gives it exactly.
    return static_cast<unsigned char>(a + DivideBy255Table[(l - a) * k + QORDivideBy255TableOffset]);
}

// The rectangle of overlay pixels a dab visits: rows y0..y1, columns x0..x1
// (ends excluded); stamp pixel (i, j) lies over (left + i, top + j).
struct TDabArea {
    int Left = 0, Top = 0;
    int X0 = 0, X1 = 0, Y0 = 0, Y1 = 0;
};

struct TDabBuffers {
    const unsigned char* Stamp = nullptr;
    unsigned char* Overlay = nullptr;
    float* Coverage = nullptr;
    float* Weights = nullptr;
    const int32_t* RunStart = nullptr;
    const int32_t* RunEnd = nullptr;
    int Aw = 0, W = 0;
};

// The specialised loop. Callback: visit pixels at 255 and write the weights;
// Cut: a cut level 1..254; Gain: a soft gain above 1e-10; Random: a density
// threshold below 255; Runs: skip the saturated runs (valid, full density).
template <bool Callback, bool Cut, bool Gain, bool Random, bool Runs>
void StampRows(const TDabBuffers& b, const TDabArea& area, const TOverlay_DabParameters& dab)
{
    const float r = float(dab.CutLevel), s = dab.Scale, gain = 1.0f + dab.SoftGain, f = dab.StrengthFactor;
    const int threshold = dab.DensityThreshold, k = dab.HardnessMix;
    for (int row = area.Y0; row < area.Y1; ++row) {
        if constexpr (Random)
            if (RandomNumberCounter + b.Aw >= KSN_OVERLAY_RANDOM_COUNT) RandomNumberCounter = 0;
        int x0 = area.X0, x1 = area.X1;
        if constexpr (Runs) {
            const int start = b.RunStart[row], end = b.RunEnd[row];
            if (start >= 0) {
                if (x0 >= start && x0 <= end) x0 = end;
                if (x1 - 1 >= start && x1 - 1 <= end) x1 = start;
                x1 = std::max(x1, x0);
            }
        }
        const size_t stampRow = size_t(row - area.Top) * size_t(b.Aw);
        const size_t overlayRow = size_t(row) * size_t(b.W);
        for (int col = x0; col < x1; ++col) {
            if constexpr (Random)
                if (RandomNumberArray[RandomNumberCounter++] >= threshold) continue;
            const size_t at = stampRow + size_t(col - area.Left);
            const int u = b.Stamp[at];
            if (u == 0) continue;
            const size_t p = overlayRow + size_t(col);
            if constexpr (!Callback)
                if (b.Overlay[p] == 255) continue;
            float w;
            if constexpr (Cut) {
                if (float(u) <= r) continue;
                const float v = (float(u) - r) * s;
                w = (Gain ? std::min(v * gain, 255.0f) : std::min(v, 255.0f)) * f / 255.0f;
            } else {
                // u is at most 255, so without a gain no cap is needed.
                w = (Gain ? std::min(float(u) * gain, 255.0f) : float(u)) * f / 255.0f;
            }
            if constexpr (Callback) b.Weights[at] = w;
            const float c = b.Coverage[p] + w;
            b.Coverage[p] = c;
            b.Overlay[p] = OverlayValue(c, k);
        }
    }
}

using TStampRowsFunc = void (*)(const TDabBuffers&, const TDabArea&, const TOverlay_DabParameters&);

// The loops indexed by callback, cut, gain, random, runs (bits 4..0); the
// runs are only used without random bytes.
template <int Index>
constexpr TStampRowsFunc StampRowsAt()
{
    return &StampRows<(Index & 16) != 0, (Index & 8) != 0, (Index & 4) != 0, (Index & 2) != 0, (Index & 1) != 0>;
}

template <int... I>
constexpr auto MakeStampTable(std::integer_sequence<int, I...>)
{
    return std::array<TStampRowsFunc, sizeof...(I)>{StampRowsAt<I>()...};
}

constexpr auto StampTable = MakeStampTable(std::make_integer_sequence<int, 32>{});

// The rule of one dab pixel by pixel, every test in its place.
void StampReference(const TDabBuffers& b, const TDabArea& area, const TOverlay_DabParameters& dab, bool callback)
{
    const int r = dab.CutLevel;
    const float s = (r >= 1 && r <= 254) ? dab.Scale : 1.0f;
    for (int row = area.Y0; row < area.Y1; ++row) {
        if (dab.DensityThreshold <= 254 && RandomNumberCounter + b.Aw >= KSN_OVERLAY_RANDOM_COUNT)
            RandomNumberCounter = 0;
        for (int col = area.X0; col < area.X1; ++col) {
            if (dab.DensityThreshold <= 254 && RandomNumberArray[RandomNumberCounter++] >= dab.DensityThreshold)
                continue;
            const size_t at = size_t(row - area.Top) * size_t(b.Aw) + size_t(col - area.Left);
            const size_t p = size_t(row) * size_t(b.W) + size_t(col);
            const int u = b.Stamp[at];
            if (u == 0) continue;
            if (!callback && b.Overlay[p] == 255) continue;
            if (u <= r) continue;
            const float v = (float(u) - float(r)) * s;
            const float w = std::min(v * (1.0f + dab.SoftGain), 255.0f) * dab.StrengthFactor / 255.0f;
            if (callback) b.Weights[at] = w;
            const float c = b.Coverage[p] + w;
            b.Coverage[p] = c;
            b.Overlay[p] = OverlayValue(c, dab.HardnessMix);
        }
    }
}

// Point through a matrix (OpenGL element order), without perspective division.
void MapPoint(const float* m, const float* p, float* out)
{
    float r[3];
    for (int k = 0; k < 3; ++k) r[k] = m[k] * p[0] + m[4 + k] * p[1] + m[8 + k] * p[2] + m[12 + k];
    std::memcpy(out, r, sizeof(r));
}

} // namespace

// ============================================================================
// [SECTION] Dab stamping
// ============================================================================

TOverlay_DabParameters TOverlay_Workhorse::GetDabParameters(float pressure) const
{
    TOverlay_DabParameters dab;
    const float p = pressure;
    if (PressureVariesDensity) {
        const float d = EffectiveDensity * p;
        dab.DensityThreshold = std::clamp(int(d * d * 255.0f), 0, 255);
    } else {
        dab.DensityThreshold = DensityThreshold;
    }
    dab.StrengthFactor = PressureVariesStrength ? p : 1.0f;
    const float h = PressureVariesHardness ? Hardness4 + (1.0f - Hardness4) * p : Hardness4;
    const float h2 = h * h;
    dab.SoftGain = h2 * h2 * h2 * 255.0f;
    dab.HardnessMix = std::clamp(int(float(std::pow(double(h), double(0.1f))) * 255.0f), 0, 255);
    dab.CutLevel = PressureVariesPseudoSize ? (int((1.0f - p) * 255.0f) & 0xFF) : 0;
    dab.Scale = (dab.CutLevel >= 1 && dab.CutLevel <= 254) ? 1.0f / (1.0f - float(dab.CutLevel) / 255.0f) : 1.0f;
    return dab;
}

void TOverlay_Workhorse::StampDab(float x, float y, const TOverlay_DabParameters& dab, bool reference)
{
    const int W = OverlayAlpha.GetWidth(), H = OverlayAlpha.GetHeight();
    const int Aw = StampImage.GetWidth(), Ah = StampImage.GetHeight();
    if (StepCallback) DabWeights.assign(size_t(std::max(Aw, 0)) * size_t(std::max(Ah, 0)), 0.0f);
    unsigned char* overlay = OverlayAlpha.GetPixels();
    const unsigned char* stamp = StampImage.GetPixels();
    if (!overlay || !stamp || W <= 0 || H <= 0 || Aw <= 0 || Ah <= 0) return;
    // A centre far outside the viewport (or no number) stamps nothing; it
    // would not fit the integer placement below.
    if (!(std::fabs(x) < 1e6f) || !(std::fabs(y) < 1e6f)) return;

    TDabArea area;
    area.Left = int((x + 1.0f) * 0.5f * float(W) - float(Aw / 2));
    area.Top = int((y + 1.0f) * 0.5f * float(H) - float(Ah / 2));
    area.X0 = std::max(area.Left, 0);
    area.X1 = int(std::min<int64_t>(int64_t(area.Left) + Aw, W));
    area.Y0 = std::max(area.Top, 0);
    area.Y1 = int(std::min<int64_t>(int64_t(area.Top) + Ah, H));
    if (area.X0 >= area.X1 || area.Y0 >= area.Y1) return;

    TDabBuffers b;
    b.Stamp = stamp;
    b.Overlay = overlay;
    b.Coverage = Coverage.data();
    b.Weights = DabWeights.data();
    b.RunStart = SaturatedRunStart.data();
    b.RunEnd = SaturatedRunEnd.data();
    b.Aw = Aw;
    b.W = W;
    const bool callback = StepCallback != nullptr;
    if (reference) {
        StampReference(b, area, dab, callback);
        return;
    }
    const bool cut = dab.CutLevel >= 1 && dab.CutLevel <= 254;
    const bool gain = dab.SoftGain > 1e-10f;
    const bool random = dab.DensityThreshold <= 254;
    const bool runs = !random && SaturatedRunsValid && int(SaturatedRunStart.size()) == H;
    const int index = (callback ? 16 : 0) | (cut ? 8 : 0) | (gain ? 4 : 0) | (random ? 2 : 0) | (runs ? 1 : 0);
    StampTable[size_t(index)](b, area, dab);
}

// ============================================================================
// [SECTION] Saturated runs
// ============================================================================

void TOverlay_Workhorse::UpdateSaturatedRuns()
{
    const int W = OverlayAlpha.GetWidth(), H = OverlayAlpha.GetHeight();
    const unsigned char* overlay = OverlayAlpha.GetPixels();
    if (!overlay || int(SaturatedRunStart.size()) != H || int(SaturatedRunEnd.size()) != H) return;
    for (int row = 0; row < H; ++row) {
        const unsigned char* line = overlay + size_t(row) * size_t(W);
        int32_t& start = SaturatedRunStart[size_t(row)];
        int32_t& end = SaturatedRunEnd[size_t(row)];
        if (start < 0) {
            int x = 0;
            while (x < W && line[x] != 255) ++x;
            if (x == W) continue;
            start = end = x;
            while (end + 1 < W && line[end + 1] == 255) ++end;
            continue;
        }
        if (line[start] != 255) continue;
        while (start > 0 && line[start - 1] == 255) --start;
        while (end + 1 < W && line[end + 1] == 255) ++end;
    }
    SaturatedRunsValid = true;
}

// ============================================================================
// [SECTION] Pass loop
// ============================================================================

void TOverlay_Workhorse::ProcessPoints()
{
    std::unique_lock lock(Mutex);
    // No brush current: nothing is stamped and the overlay stays empty.
    if (!CurrentToolIsBrush) return;
    if (CullingMethod == 2) SetupSmartCulling();
    LastPointProcessed = -1;
    LastStampPos[0] = LastStampPos[1] = -10000.0f;
    ReceivedPointCount = 0;
    DabWeights.assign(size_t(StampImage.GetWidth()) * size_t(StampImage.GetHeight()), 0.0f);
    LoopState = eLoopState::Looping;
    lock.unlock();
    PassDone.notify_all();

    std::vector<TKSN_Brush_Point> held;
    for (;;) {
        std::this_thread::yield();
        lock.lock();
        // Between points the thread sleeps instead of spinning; a queued
        // point or the finish wakes it (and it looks again now and then).
        Wake.wait_for(lock, std::chrono::milliseconds(5),
                      [] { return !NewPoints.empty() || OverlayWorkhorseFinishup; });
        AddNewWaitingPoints();
        const bool finishing = OverlayWorkhorseFinishup;
        held.clear();
        const size_t n = Points.size();
        float previous[2] = {0.0f, 0.0f};
        bool first = true;
        for (size_t i = 0; i < n; ++i) {
            TKSN_Brush_Point& point = Points[i];
            auto grow = [this](float x, float y) {
                StrokeBox[0] = std::min(StrokeBox[0], x);
                StrokeBox[1] = std::min(StrokeBox[1], y);
                StrokeBox[2] = std::max(StrokeBox[2], x);
                StrokeBox[3] = std::max(StrokeBox[3], y);
            };
            // The newest point waits for one that follows it: the brush
            // finishes the stroke's end with its own high-resolution stamp.
            if (HoldBackLastPoint && i == n - 1) {
                grow(point.X, point.Y);
                held.push_back(point);
                continue;
            }
            if (CullingMethod == 2) SmartCullPointAndMirrors(point.X, point.Y);
            const TOverlay_DabParameters dab = GetDabParameters(point.Pressure);
            if (PressureVariesDensity) DensityThreshold = dab.DensityThreshold;
            if (dab.CutLevel == 255) continue;
            grow(point.X, point.Y);
            StampDab(point.X, point.Y, dab);
            if (StepCallback) {
                if (first) previous[0] = point.X, previous[1] = point.Y;
                StepCallback(this, previous[0], previous[1], point.X, point.Y);
            }
            previous[0] = point.X;
            previous[1] = point.Y;
            first = false;
            point.Stamped = true;
            LastPointProcessed = std::max(LastPointProcessed, point.ListIndex);
            std::this_thread::yield();
        }
        Points.swap(held);
        if (!finishing) UpdateSaturatedRuns();
        lock.unlock();
        PassDone.notify_all();
        std::this_thread::yield();
        if (finishing) break;
    }
}

// ============================================================================
// [SECTION] Smart culling
// ============================================================================

void TOverlay_Workhorse::SetupSmartCulling()
{
    if (!Viewport) return;
    const int w = StampImage.GetWidth(), h = StampImage.GetHeight();
    const float size = BrushSize;
    SmartCulling_BrushSize = size;
    std::memcpy(BrushToWorldMatrix, Viewport->InverseCombinedMatrix, sizeof(BrushToWorldMatrix));
    SmartCull_BitmapWidth = w;
    SmartCull_BitmapHeight = h;
    SmartCull_BitmapDataSimple = SimplifiedStamp.empty() ? nullptr : SimplifiedStamp.data();
    SmartCulling_Hardness = BrushHardness;
    SmartCull_XAspect = SingleClick_GetXAspect(w, h);
    SmartCull_YAspect = SingleClick_GetYAspect(w, h);
    SingleClick_XSize = 2.0f * size * SmartCull_XAspect;
    SingleClick_YSize = 2.0f * (size / Viewport->Aspect) * SmartCull_YAspect;
    SingleClick_XMult = float(w) / SingleClick_XSize;
    SingleClick_YMult = float(h) / SingleClick_YSize;
    const float across[3] = {size, 0.0f, 0.0f}, origin[3] = {0.0f, 0.0f, 0.0f};
    float a[3], o[3];
    MapPoint(BrushToWorldMatrix, across, a);
    MapPoint(BrushToWorldMatrix, origin, o);
    const float d[3] = {a[0] - o[0], a[1] - o[1], a[2] - o[2]};
    SmartCulling_DepthLength = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    SmartCulling_DepthLengthInv = SmartCulling_DepthLength > 1e-30f ? 1.0f / SmartCulling_DepthLength : 0.0f;
}

void TOverlay_Workhorse::SmartCullPointAndMirrors(float x, float y)
{
    SmartCullPoint(x, y);
    // A mirror image's footprint is the stamp turned over the same axis.
    const bool flipX = FlipX, flipY = FlipY;
    for (int k = 1; k < 4; ++k) {
        const bool acrossX = (k & 1) != 0, acrossY = (k & 2) != 0;
        if ((acrossX && !MirrorX) || (acrossY && !MirrorY)) continue;
        FlipX = flipX != acrossX;
        FlipY = flipY != acrossY;
        SmartCullPoint(acrossX ? -x : x, acrossY ? -y : y);
    }
    FlipX = flipX;
    FlipY = flipY;
}

void TOverlay_Workhorse::SmartCullPoint(float x, float y)
{
    if (!Viewport || !OverlayWorkhorse_PickPolygon) return;
    TKSN_MeshRoot* mesh = nullptr;
    int polygon = -1;
    float hit[3] = {0.0f, 0.0f, 0.0f};
    if (!OverlayWorkhorse_PickPolygon(Viewport, mesh, polygon, x, y, hit) || !mesh) return;
    MapPoint(Viewport->InverseCombinedMatrix, hit, SmartCulling_StartingPoint);
    SmartCulling_Mesh = mesh;
    SmartCulling_ip = polygon;
    SmartCulling_BrushSize = BrushSize;
    std::memcpy(WorldToBrushMatrix, Viewport->CombinedMatrix, sizeof(WorldToBrushMatrix));
    QORMatrix_Translate4x4(WorldToBrushMatrix, -x, -y, 0.0f);
    // Only an editable mesh carries the marks; any other surface gets none
    // for this dab, and the stroke goes on stamping.
    auto* editable = dynamic_cast<TKSN_Mesh*>(mesh);
    if (!editable || polygon < 0 || polygon >= mesh->GetPCount() || !mesh->resolvedVertices) return;
    std::vector<float>& weights = SmartCullingWeights[mesh];
    if (int(weights.size()) != mesh->GetVCount()) weights.assign(size_t(mesh->GetVCount()), 0.0f);
    if (!mesh->cflagVertices[eCFlag_Channel_Overlay] || mesh->cflagStamps[eCFlag_Channel_Overlay] == 0)
        mesh->StartUsingCFlags(eCFlag_Channel_Overlay);
    for (int c = 0; c < mesh->vGetPolyN(polygon); ++c) {
        const int v = mesh->vGetPolyV(polygon, c);
        if (v < 0 || v >= mesh->GetVCount()) continue;
        mesh->CFlag_FlagVertex(eCFlag_Channel_Overlay, v);
        weights[size_t(v)] = 1.0f;
    }
    mesh->CFlag_FlagPolygon(eCFlag_Channel_Overlay, polygon);
    SmartBackface_PerformIteration_B(mesh, polygon, Viewport, x, y, Paint_SmartBackface_ConsiderVertex, this,
                                     Viewport->ViewVector);
}

bool Paint_SmartBackface_ConsiderVertex(TKSN_MeshRoot* mesh, TKSN_Viewport*, void* data, float, float, int v)
{
    auto* worker = static_cast<TOverlay_Workhorse*>(data);
    auto* editable = dynamic_cast<TKSN_Mesh*>(mesh);
    if (!worker || !editable || v < 0 || v >= mesh->GetVCount() || !worker->Viewport) return false;
    if (editable->VertexInfo && (editable->VertexInfo[v].Flags & (QORPoly_Hidden | QORPoly_Locked))) return false;

    // Where the vertex lies on the brush bitmap, centred on the dab.
    const float* q = mesh->resolvedVertices + 3 * size_t(v);
    const float* m = WorldToBrushMatrix;
    const float bx = m[0] * q[0] + m[4] * q[1] + m[8] * q[2] + m[12];
    const float by = m[1] * q[0] + m[5] * q[1] + m[9] * q[2] + m[13];
    const float fx = (bx + SingleClick_XSize * 0.5f) * SingleClick_XMult;
    const float fy = (by + SingleClick_YSize * 0.5f) * SingleClick_YMult;
    if (!(fx >= 0.0f) || !(fy >= 0.0f) || fx >= float(SmartCull_BitmapWidth) || fy >= float(SmartCull_BitmapHeight))
        return false;
    int column = int(fx), row = int(fy);
    if (worker->FlipX) column = SmartCull_BitmapWidth - 1 - column;
    if (worker->FlipY) row = SmartCull_BitmapHeight - 1 - row;
    if (!SmartCull_BitmapDataSimple ||
        SmartCull_BitmapDataSimple[size_t(row) * size_t(SmartCull_BitmapWidth) + size_t(column)] == 0)
        return false;

    // Every corner of the polygons around v, weighted by its depth from the
    // picked point: one brush size deeper gets nothing unless the brush is hard.
    std::vector<float>& weights = worker->SmartCullingWeights[mesh];
    if (int(weights.size()) != mesh->GetVCount()) weights.assign(size_t(mesh->GetVCount()), 0.0f);
    const float* view = worker->Viewport->ViewVector;
    bool any = false;
    const int* polygons = mesh->vertexPolygons[v];
    for (int k = 1; k <= polygons[0]; ++k) {
        const int p = polygons[k];
        bool weighted = false;
        for (int c = 0; c < mesh->vGetPolyN(p); ++c) {
            const int u = mesh->vGetPolyV(p, c);
            if (u < 0 || u >= mesh->GetVCount()) continue;
            const float* pu = mesh->resolvedVertices + 3 * size_t(u);
            const float* s = SmartCulling_StartingPoint;
            const float d = std::fabs((pu[0] - s[0]) * view[0] + (pu[1] - s[1]) * view[1] + (pu[2] - s[2]) * view[2]) *
                            SmartCulling_DepthLengthInv;
            float L = 1.0f - d, M;
            if (L < 1e-30f) continue;
            if (L > 1.0f) {
                L = 1.0f;
                M = 0.0f;
            } else {
                M = 1.0f - L;
            }
            const float N = M * SmartCulling_Hardness + L;
            if (!(N > 1e-30f)) continue;
            if (!mesh->CFlag_TestVertex(eCFlag_Channel_Overlay, u)) {
                mesh->CFlag_FlagVertex(eCFlag_Channel_Overlay, u);
                weights[size_t(u)] = 0.0f;
            }
            const float N2 = N * N;
            weights[size_t(u)] = std::min(1.0f, weights[size_t(u)] + N2 * N2);
            weighted = true;
        }
        if (weighted) {
            any = true;
            if (!mesh->CFlag_TestPolygon(eCFlag_Channel_Overlay, p)) mesh->CFlag_FlagPolygon(eCFlag_Channel_Overlay, p);
        }
    }
    return any;
}
