// TKSN_SubdivideModeler: raises the resolution of meshes by linear division.
//
// One pass splits every divided polygon around one new vertex near its
// centre and gives every divided edge one new vertex at its midpoint; old
// vertices never move. An edge is divided when both its ends weigh more than
// 0.299 (or always, on whole objects), so the two polygons of an edge always
// agree: fully divided polygons become quads, partly divided ones fans of
// triangles around their centre, and the two parts meet without cracks.
// Texture vertices are divided the same way; a mesh without them stays
// without. Optional smoothing pulls every vertex towards the mean of the
// corners around it after a pass; the normalised selection restricts a pass
// to polygons with a selected edge longer than half the longest one, so large
// polygons are divided in more passes than small ones.
//
// Numbering of a pass (what the scripts and the next pass rely on): old
// vertices keep 0 .. V-1, centre c is V + c (polygon order), midpoint m is
// V + K + m (order of first meeting: polygons rising, edges from corner i to
// i + 1); texture vertices likewise after the T old ones; the pieces of
// polygon p follow those of p - 1. The vertex script holds one average (op 5)
// per centre over the polygon's corners, then one per midpoint over its two
// ends, walked by lower end; the polygon script one copy (op 1) per piece.
//
// Every run on one mesh is one model edit (one undo node), however many
// passes it makes. Runs on the main thread; a pass classifies and divides
// the polygons and numbers the midpoints on the worker pool, each polygon
// writing only its own places (known from the counting sweep) and the
// numbering following the serial order through prefix sums, so the result is
// the same for every thread count. The new geometry is built completely, then
// takes the place of the old in one step (TKSN_Mesh::ReplaceGeometry).
#include "KSN_Modeler.h"

#ifndef KSN_SUBDIVIDEMODELER_H
#define KSN_SUBDIVIDEMODELER_H

#include <cstdint>
#include <vector>

#include "QORMemory.h"

class TKSN_VertexAdjustmentScript;

// The work arrays of a pass are written in full before they are read, so
// sizing them leaves the entries as they come.
template <class T>
using TQORUninitVector = std::vector<T, TQORUninitAllocator<T>>;

// One midpoint of a divided edge, filed under the edge's lower end index.
// Plain data: the pass writes every field of every record it keeps.
struct TQORSubdivideNewVertex {
    int32_t Key;                  // the higher end index: what a lookup compares
    float Position[3];            // position; for a texture midpoint u, v, 0
    int32_t Low, High;            // the edge's ends
    int32_t Index;                // running number among the midpoints of the pass

    void Assign(int32_t key, const float* position, int32_t low, int32_t high, int32_t index);
};

// The midpoints of one pass: per lower end index the records in the order
// they were added (their edges' first meeting). Kept as one array of records,
// list after list, with each list's start, rather than one small array per
// vertex, so a pass over 100,000 quads makes a handful of allocations instead
// of 100,000 and the lists can be filled on the pool.
class TQORSubdivideMidpoints {
public:
    // lists empty lists.
    void Reset(int lists);
    // Shapes the lists at once: list i holds records rowStart[i] ..
    // rowStart[i + 1] (rowStart has one entry more than there are lists).
    // Answers the records, for the caller to fill every one.
    TQORSubdivideNewVertex* Shape(std::vector<int32_t>&& rowStart);
    // The record of edge (low, key) or null.
    const TQORSubdivideNewVertex* Find(int32_t low, int32_t key) const;
    int Lists() const { return RowStart.empty() ? 0 : int(RowStart.size()) - 1; }
    // Walks every record: lists by rising index, each in the order added.
    template <class F>
    void ForEach(F f) const
    {
        for (const TQORSubdivideNewVertex& r : Items) f(r);
    }
    int Count() const { return int(Items.size()); }
    // Every record, list after list.
    const TQORSubdivideNewVertex* Records() const { return Items.data(); }
    void Clear();

private:
    std::vector<TQORSubdivideNewVertex, TQORUninitAllocator<TQORSubdivideNewVertex>> Items;
    std::vector<int32_t> RowStart;
};

// One run of the subdivision on one mesh, as the model undo node keeps it.
class TKSN_SubdivideParameterDescription : public TKSN_ModelerParameterDescription {
public:
    TKSN_SubdivideParameterDescription();
    int Iterations = 1;
    float Smoothing = 1.0f;
    int MaximumPolygons = 100000;
    bool Normalize = false;
};

class TKSN_SubdivideModeler : public TKSN_Modeler {
public:
    // "Subdivide Selected", icon "Subdivide", flags 0x10 and 0x8000.
    TKSN_SubdivideModeler();

    // Iterations, Smoothing, Maximum Polygons, Normalize Subdivision and the
    // three buttons (commands 1, 4, 3).
    void UpdateParameters() override;

    // Command 1 the selection of every affectable object, 3 the current
    // object, 4 every object the project lets tools change except reference
    // objects, 2 again from a description (the event's owner). Outside the
    // Model tab only the tab warning. False when no subdivide tool exists.
    static bool CommandCB(TQOREvent* event);

    // One run on TargetMesh: the large-limit question, the bracket, the passes.
    void Execute();

    // [SECTION] One pass (KSN_Subdivide.cpp)

    // Classifies polygon p: centres (0 or 1), divided edges, pieces.
    void GetDividedPolygonInfo(TKSN_Mesh* mesh, int p, int* centres, int* dividedEdges, int* newPolygons,
                               bool selectedOnly, bool useSymmetry);
    // Sums the classification over all polygons (the counting sweep) and
    // keeps each polygon's, which the later steps of the pass read.
    void CountPass();
    void SetupDataStructuresBeforeSubdivide();
    // Throws "The Midpoint vertices are not synchronized" when the sweeps disagree.
    void CalculateCentresAndMidpoints();
    // Throws the polygon-count and index checks of the pass.
    void GenerateSubdividedMesh();
    // Frees the arrays of one pass (the midpoint lists stay until the next).
    void FreePassArrays();

    // [SECTION] Normalised selection (KSN_SubdivideSmooth.cpp)
    void CreateEdgeLengthSelection();

    // Settings.
    int Iterations = 1;
    float Smoothing = 1.0f;
    int MaximumPolygons = 100000;
    bool NormalizeSubdivision = false;
    // Hidden settings and run state.
    float EdgeLengthFraction = 0.5f;
    float EdgeLengthThreshold = 0.01f;
    TKSN_Mesh* TargetMesh = nullptr;
    bool SelectedOnly = true;
    bool UseSymmetry = false;
    int AskedMaximumPolygons = 0;
    bool HasAskedMaximumPolygons = false;
    int Pass = 0;
    // The result counters of one command: polygons divided in first passes, meshes run.
    int PolygonCounter = 0;
    int ObjectCounter = 0;

    // Work state of a pass.
    int OriginalPolygonCount = 0;
    int OriginalVCount = 0;
    int OriginalVTCount = 0;
    int CentreCount = 0;
    int NewPolygonCount = 0;
    // From the counting sweep, per old polygon: its divided edges, the index
    // of its first piece (one entry more: the new polygon count) and of its
    // centre (-1 without one).
    TQORUninitVector<int32_t> DividedEdges, PieceStart, CentreIndex;
    // Per old polygon (one entry more: the total) the first of its corners
    // among the corners of the divided polygons, and the first of its pieces
    // among the pieces of its kind (quads of fully divided polygons,
    // triangles of partly divided ones).
    TQORUninitVector<int32_t> CornerStart, KindStart;
    int QuadPieceCount = 0;
    int TrianglePieceCount = 0;
    // Per corner of a divided polygon (CornerStart): the running number of
    // the midpoint of its edge to the next corner, −1 when that edge is not
    // divided (texture: or lacks a texture vertex).
    TQORUninitVector<int32_t> CornerMidpoint, CornerTMidpoint;
    TQORUninitVector<float> WorkVertices;   // x, y, z, weight per old vertex
    TQORUninitVector<float> Centres;        // x, y, z, weight per centre
    TQORUninitVector<float> CentreUVs;      // u, v per centre (texture vertices only)
    TQORSubdivideMidpoints VertexMidpoints;
    TQORSubdivideMidpoints TVertexMidpoints;
    int MidpointCount = 0;
    int TMidpointCount = 0;
    TKSN_VertexAdjustmentScript* VertexScript = nullptr;    // owned until attached
    TKSN_VertexAdjustmentScript* PolygonScript = nullptr;   // owned until attached
    std::vector<float> SavedSelection;   // the weights before the normalised selection
    bool HasSavedSelection = false;

    ~TKSN_SubdivideModeler() override;

private:
    void DropScripts();
    void RunOnMesh(TKSN_Mesh* mesh, bool selectedOnly);
    // What the run's first pass will find, worked out on the mesh as that
    // pass sees it (welding permanent); the mesh and the tool's normalised
    // selection state are left as they were.
    enum class EFirstPass { Divides, OverLimit, NoSelectedPolygon, NoDividedEdge };
    EFirstPass ProbeFirstPass(TKSN_Mesh* mesh);
};

// Appends the copy operation (op 1: new polygon, source polygon) to script;
// nothing for a null script.
void ConsiderPolyScript(TKSN_VertexAdjustmentScript* script, int newPolygon, int sourcePolygon);

// Pulls every vertex towards the mean of the corners of the polygons around
// it (each polygon adds all its corners, the vertex included), from one
// snapshot; centre-line vertices keep their axis coordinate while a symmetry
// map is active. strength is clamped to 0..1 and blends s * A + (1 - s) * P,
// restricted to the selection with s times the vertex's weight. Writes the
// base and the resolved positions; records no script (nothing renumbers).
void SmoothMesh(TKSN_Mesh* mesh, float strength, bool selectedOnly);

#endif // KSN_SUBDIVIDEMODELER_H
