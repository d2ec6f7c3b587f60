// The chart packer of the automatic UV mapping (see KSN_AutoUV.h).
//
// First-fit on a square byte grid of d x d cells standing for a square of
// side g chart units: each chart's footprint is the union of its polygons'
// UV boxes (grown by one texel) in cells, tried at every place in row-major
// order. g starts at the square root of the total chart area and grows by a
// tenth of it per attempt. Charts are never rotated or rescaled one by one.
#include "KSN_AutoUV.h"

#include <algorithm>
#include <cmath>

#include "KSN_Mesh.h"

namespace {

constexpr int kMinimumGrid = 200;
constexpr int kRegularAttempts = 10;
// Past the regular attempts g grows on by the same rule; far enough out every
// footprint is one cell, so a grid of ceil(sqrt(count)) + 2 cells places all
// charts. The bound only stops a layout of non-finite sizes.
constexpr int kLastAttempt = 1 << 22;

// A cell index of a length in chart units, clamped to 0 .. last.
int Cell(float length, float cellsPerUnit, int last)
{
    const float c = length * cellsPerUnit;
    if (!(c > 0.0f)) return 0;
    if (c >= float(last)) return last;
    return int(c);
}

// The polygon's UV box from the accumulating start values (1000 and 0), so a
// polygon without corners gives an empty range.
void PolygonBox(TKSN_Mesh* mesh, int p, float* box)
{
    box[0] = box[1] = 1000.0f;
    box[2] = box[3] = 0.0f;
    const TQORPolygon& polygon = mesh->Polygons[p];
    for (int c = 0; polygon.Points && c < polygon.Count; ++c) {
        const int t = polygon.Points[c].VT;
        if (t < 0 || t >= mesh->GetTVCount()) continue;
        const float u = mesh->tVertices[2 * t], v = mesh->tVertices[2 * t + 1];
        box[0] = std::min(box[0], u);
        box[1] = std::min(box[1], v);
        box[2] = std::max(box[2], u);
        box[3] = std::max(box[3], v);
    }
}

struct TAttempt {
    TKSN_Mesh* Mesh;
    TKSN_AutoMapNode** Charts;
    int Count;
    int D;
    float G, Tu, Tv;
    // The polygons' boxes, read once per call.
    const std::vector<float>* Boxes;
    const std::vector<int>* BoxStart;   // per chart, first box index
};

// Marks the cells of every polygon box of the chart, offset by (x, y), on
// a grid of `side` columns clamped to 0 .. lastX / lastY; returns the cells
// that turned from free to occupied.
template <class Visit>
void ForEachBoxCells(const TAttempt& a, int chart, int lastX, int lastY, Visit visit)
{
    const float perUnit = float(a.D) / a.G;
    const TKSN_AutoMapNode* node = a.Charts[chart];
    const float* boxes = a.Boxes->data() + 4 * size_t((*a.BoxStart)[size_t(chart)]);
    for (size_t k = 0; k < node->Polygons.size(); ++k) {
        const float* b = boxes + 4 * k;
        const int x0 = Cell(b[0], perUnit, lastX), x1 = Cell(b[2] + a.Tu, perUnit, lastX);
        const int y0 = Cell(b[1], perUnit, lastY), y1 = Cell(b[3] + a.Tv, perUnit, lastY);
        for (int y = y0; y <= y1; ++y) visit(y, x0, x1);
    }
}

// One attempt; true when every chart was placed and a cell was filled.
bool TryAttempt(const TAttempt& a, std::vector<uint8_t>& grid)
{
    const int d = a.D;
    grid.assign(size_t(d) * size_t(d), 0);
    long long freeCells = (long long)d * d;
    const float perUnit = float(d) / a.G;
    for (int i = 0; i < a.Count; ++i) a.Charts[i]->Placed = false;

    for (int i = 0; i < a.Count; ++i) {
        TKSN_AutoMapNode* chart = a.Charts[i];
        const float widthCells = std::ceil((a.Tu + chart->UVBox[2]) * perUnit);
        const float heightCells = std::ceil((a.Tv + chart->UVBox[3]) * perUnit);
        const int W = widthCells >= float(d - 1) ? d - 1 : std::max(1, int(widthCells > 0 ? widthCells : 1));
        const int H = heightCells >= float(d - 1) ? d - 1 : std::max(1, int(heightCells > 0 ? heightCells : 1));
        chart->FootprintWidth = W;
        chart->FootprintHeight = H;
        chart->Footprint.assign(size_t(W) * size_t(H), 0);
        ForEachBoxCells(a, i, W - 1, H - 1, [&](int y, int x0, int x1) {
            if (x0 <= x1) std::fill(chart->Footprint.begin() + y * W + x0, chart->Footprint.begin() + y * W + x1 + 1, 1);
        });
        // The set cells as runs per row, so a candidate place is tested run by
        // run and stops at the first collision.
        struct TRun {
            int Row, First, Last;
        };
        std::vector<TRun> runs;
        for (int r = 0; r < H; ++r) {
            const uint8_t* row = chart->Footprint.data() + size_t(r) * W;
            for (int c = 0; c < W;) {
                if (!row[c]) {
                    ++c;
                    continue;
                }
                int e = c;
                while (e + 1 < W && row[e + 1]) ++e;
                runs.push_back({r, c, e});
                c = e + 1;
            }
        }
        bool found = false;
        int px = 0, py = 0;
        for (int y = 0; y < d - H && !found; ++y)
            for (int x = 0; x < d - W;) {
                // A run that meets an occupied cell at grid column g meets it
                // from every place up to g - First: the next place to try is
                // past that, which leaves the first-fit order unchanged.
                int next = -1;
                for (const TRun& run : runs) {
                    const uint8_t* g = grid.data() + size_t(y + run.Row) * d + x;
                    for (int c = run.First; c <= run.Last; ++c)
                        if (g[c]) {
                            next = x + c - run.First + 1;
                            break;
                        }
                    if (next >= 0) break;
                }
                if (next < 0) {
                    found = true;
                    px = x;
                    py = y;
                    break;
                }
                x = next;
            }
        if (!found) return false;
        chart->Place[0] = px;
        chart->Place[1] = py;
        chart->Placed = true;
        ForEachBoxCells(a, i, d - 1 - px, d - 1 - py, [&](int y, int x0, int x1) {
            uint8_t* g = grid.data() + size_t(y + py) * d + px;
            for (int x = x0; x <= x1; ++x)
                if (!g[x]) {
                    g[x] = 1;
                    --freeCells;
                }
        });
    }
    return freeCells < (long long)d * d;
}

} // namespace

TKSN_BinPackResult BinPack3(TKSN_Mesh* mesh, TKSN_AutoMapNode** charts, int count, float totalArea, float* margins)
{
    TKSN_BinPackResult result;
    if (!mesh || !margins) return result;
    margins[0] *= 0.5f;
    margins[1] *= 0.5f;
    const float tu = 2.0f * margins[0], tv = 2.0f * margins[1];

    if (!mesh->SelectedListsValid) mesh->BuildSelectedVerticesAndPolygons2(true, false);
    const int selected = mesh->SelectedPolygonCount;
    const int d = std::max(kMinimumGrid, int(std::floor(std::sqrt(double(std::max(selected, 0))))));
    if (count <= 0 || !charts) return result;

    float e = std::sqrt(std::max(totalArea, 0.0f));
    if (e < 1e-30f) e = 1.0f;

    std::vector<float> boxes;
    std::vector<int> boxStart(size_t(count) + 1, 0);
    for (int i = 0; i < count; ++i) {
        boxStart[size_t(i)] = int(boxes.size() / 4);
        for (int p : charts[i]->Polygons) {
            float b[4];
            PolygonBox(mesh, p, b);
            boxes.insert(boxes.end(), b, b + 4);
        }
    }
    boxStart[size_t(count)] = int(boxes.size() / 4);
    bool finite = std::isfinite(e);
    for (float b : boxes) finite = finite && std::isfinite(b);
    for (int i = 0; i < count; ++i)
        finite = finite && std::isfinite(charts[i]->UVBox[2]) && std::isfinite(charts[i]->UVBox[3]);

    const int fallbackSide = std::max(d, int(std::ceil(std::sqrt(double(count)))) + 2);
    std::vector<uint8_t> grid;
    const int last = finite ? kLastAttempt : kRegularAttempts - 1;
    for (int i = 0; i <= last; ++i) {
        float g = e * (1.0f + float(i) / 10.0f);
        if (g < 1e-30f) g = 1.0f;
        const TAttempt attempt{mesh, charts, count, i < kRegularAttempts ? d : fallbackSide, g, tu, tv, &boxes,
                               &boxStart};
        if (!TryAttempt(attempt, grid)) continue;
        const float cell = g / float(attempt.D);
        // A texture vertex moves once even when several corners share it.
        std::vector<int> movedBy(size_t(std::max(mesh->GetTVCount(), 0)), -1);
        for (int k = 0; k < count; ++k) {
            const float du = float(charts[k]->Place[0]) * cell, dv = float(charts[k]->Place[1]) * cell;
            for (int p : charts[k]->Polygons) {
                const TQORPolygon& polygon = mesh->Polygons[p];
                for (int c = 0; polygon.Points && c < polygon.Count; ++c) {
                    const int t = polygon.Points[c].VT;
                    if (t < 0 || t >= mesh->GetTVCount() || movedBy[size_t(t)] == k) continue;
                    movedBy[size_t(t)] = k;
                    mesh->tVertices[2 * t] += du;
                    mesh->tVertices[2 * t + 1] += dv;
                }
            }
        }
        result.Packed = true;
        result.Attempt = i;
        result.Scale = g;
        result.GridSide = attempt.D;
        return result;
    }
    return result;
}
