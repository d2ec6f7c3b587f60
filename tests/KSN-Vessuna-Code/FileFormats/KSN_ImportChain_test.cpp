// The object import as File > Import runs it (TKSN_Project::ImportObject):
// each whole-mesh build step runs once, and the imported mesh equals, byte
// for byte, what the chain of steps gave when LoadObject repeated the raw
// build and the normals after the reader and the raw build always built the
// edges before the weld rebuilt them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "KSN_ObjReader.h"
#include "KSN_ObjTestSupport.h"
#include "KSN_PolygonLayer.h"
#include "QORPolyMesh.h"
#include "QORString.h"

using namespace ksn_obj_test;

namespace {

// Two halves of a rippled grid, each a UV island and a group of its own,
// whose seam vertices are separate copies lying on each other (what the weld
// joins), a corner of the right half triangulated, and one vertex no polygon
// uses. Quads per half: columns x rows.
std::string TwoHalvesObj(int columns, int rows)
{
    std::string text = "mtllib halves.mtl\n";
    auto height = [](int x, int y) { return 0.05 * double((x * 7 + y * 3) % 5); };
    for (int half = 0; half < 2; ++half)
        for (int y = 0; y <= rows; ++y)
            for (int x = 0; x <= columns; ++x) {
                const int gx = half * columns + x;
                text += QORFormat("v %.6f %.6f %.6f\nvt %.6f %.6f\n", gx * 0.1, y * 0.1, height(gx, y),
                                  0.5 * half + 0.45 * x / columns, double(y) / rows);
            }
    text += "v 9 9 9\n";
    const int row = columns + 1, perHalf = row * (rows + 1);
    for (int half = 0; half < 2; ++half) {
        text += half == 0 ? "g left\nusemtl Skin\n" : "g right\nusemtl Cloth\n";
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < columns; ++x) {
                const int a = half * perHalf + y * row + x + 1, b = a + 1, c = b + row, d = a + row;
                if (half == 1 && x == columns - 1 && y == rows - 1)
                    text += QORFormat("f %d/%d %d/%d %d/%d\nf %d/%d %d/%d %d/%d\n", a, a, b, b, c, c, a, a, c, c, d, d);
                else
                    text += QORFormat("f %d/%d %d/%d %d/%d %d/%d\n", a, a, b, b, c, c, d, d);
            }
    }
    return text;
}

// ---------------------------------------------------------------------------
// The mesh as named byte strings, so that a difference names its array.
// ---------------------------------------------------------------------------

using TMeshBytes = std::map<std::string, std::string>;

template <class T>
void Put(std::string& out, const T& value)
{
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void PutFloats(TMeshBytes& bytes, const char* name, const float* values, size_t count)
{
    bytes[name] = values ? std::string(reinterpret_cast<const char*>(values), count * sizeof(float)) : "(null)";
}

std::string TableBytes(const TQORLookupTable& table)
{
    std::string out;
    Put(out, table.GetRowCount());
    for (int r = 0; r < table.GetRowCount(); ++r) {
        const int* row = table[r];
        for (int i = 0; i <= row[0]; ++i) Put(out, row[i]);
    }
    return out;
}

TMeshBytes MeshBytes(const TKSN_Mesh& mesh)
{
    TMeshBytes bytes;
    const size_t vertices = size_t(mesh.vertexCount), polygons = size_t(mesh.polygonCount);
    std::string counts;
    for (int n : {mesh.vertexCount, mesh.tVertexCount, mesh.polygonCount, mesh.EdgeCount, int(mesh.Welded)}) Put(counts, n);
    bytes["counts"] = counts;
    PutFloats(bytes, "baseVertices", mesh.baseVertices, 3 * vertices);
    PutFloats(bytes, "resolvedVertices", mesh.resolvedVertices, 3 * vertices);
    PutFloats(bytes, "vertexNormals", mesh.vertexNormals, 3 * vertices);
    PutFloats(bytes, "polygonNormals", mesh.polygonNormals, 3 * polygons);
    PutFloats(bytes, "tVertices", mesh.tVertices, 2 * size_t(mesh.tVertexCount));
    std::string bounds;
    for (const float* b : {mesh.boundsMin, mesh.boundsMax, mesh.resolvedBoundsMin, mesh.resolvedBoundsMax})
        for (int c = 0; c < 3; ++c) Put(bounds, b[c]);
    bytes["bounds"] = bounds;

    std::string polygonRecords, flags, vertexInfo;
    for (size_t p = 0; p < polygons; ++p) {
        const TQORPolygon& polygon = mesh.Polygons[p];
        Put(polygonRecords, polygon.Material);
        Put(polygonRecords, polygon.Group);
        Put(polygonRecords, polygon.Count);
        Put(polygonRecords, polygon.LayerFlags);
        for (int k = 0; polygon.Points && k < polygon.Count; ++k) {
            Put(polygonRecords, polygon.Points[k].V);
            Put(polygonRecords, polygon.Points[k].VT);
        }
        Put(flags, mesh.PolygonFlags[p]);
    }
    for (size_t v = 0; v < vertices; ++v) {
        Put(vertexInfo, mesh.VertexInfo[v].Select);
        Put(vertexInfo, mesh.VertexInfo[v].Flags);
        Put(vertexInfo, mesh.VertexInfo[v].WeldMaster);
    }
    bytes["polygons"] = polygonRecords;
    bytes["polygonFlags"] = flags;
    bytes["vertexInfo"] = vertexInfo;

    std::string edges;
    for (const TQORPolygonEdge& e : mesh.Edges) {
        for (int32_t value : {int32_t(e.Mark), e.V1, e.V2, e.SideA[0], e.SideA[1], e.SideB[0], e.SideB[1]}) Put(edges, value);
        for (int32_t slot : e.PolygonSlots) Put(edges, slot);
    }
    bytes["edges"] = edges;
    bytes["edgeRowStart"] = std::string(reinterpret_cast<const char*>(mesh.EdgeRowStart.data()),
                                        mesh.EdgeRowStart.size() * sizeof(int32_t));
    bytes["edgePolygons"] = TableBytes(mesh.EdgePolygons);
    bytes["vertexPolygons"] = TableBytes(mesh.vertexPolygons);
    bytes["tVertexPolygons"] = TableBytes(mesh.TVertexPolygons);
    bytes["polygonNeighbors"] = TableBytes(mesh.PolygonNeighbors);

    std::string names;
    for (int g = 0; g < mesh.Groups2->GetItemCount(); ++g) names += std::string(mesh.Groups2->GetItem(g)->GetName()) + "|";
    names += "/";
    for (int m = 0; m < mesh.Materials->GetItemCount(); ++m) names += std::string(mesh.Materials->GetItem(m)->GetName()) + "|";
    bytes["groupsAndMaterials"] = names;
    return bytes;
}

// ---------------------------------------------------------------------------
// The import as its steps ran before: LoadObject finished the raw build and
// the normals again after the reader, whose raw build always built the edges.
// ---------------------------------------------------------------------------

TKSN_Object* ImportThroughTheFormerChain(TKSN_Project& project, const std::string& path)
{
    auto object = std::make_unique<TKSN_Object>();
    object->Mesh.reset(new TKSN_Mesh(object.get()));
    TKSN_Mesh* mesh = object->Mesh.get();
    if (!LoadObjData(path.c_str(), mesh, project.UseInternalNameforGroups)) return nullptr;
    object->FileName = path;
    mesh->AfterRawBuild();
    mesh->RecalculateNormals(false);
    object->SetName("%s", "former");
    TKSN_Object* added = object.release();
    project.Objects->AddItem(added);
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    added->SetInitialPos(origin);
    project.SetCurrentObject(added);
    project.SetupMeshAfterImport(false);
    project.SetupAfterLoad();
    return added;
}

struct TImportOptions {
    const char* Name;
    bool Weld = false;
    bool FlipUVs = false;
    bool FlipNormals = false;
    bool CentreAndScale = false;
    bool AllPolygonsHidden = false;
};

void Apply(TKSN_Project& project, const TImportOptions& options)
{
    project.WeldOnImport = options.Weld;
    project.WeldThreshold = 4.0f;
    project.FlipUVsHorizontallyOnImport = project.FlipUVsVerticallyOnImport = options.FlipUVs;
    project.FlipNormalsOnImport = options.FlipNormals;
    project.CenterOnImport = project.ScaleOnImport = options.CentreAndScale;
    project.ScaleFactor = 2.5f;
    if (options.AllPolygonsHidden) project.PolygonLayers[0]->DisplayFlags |= TKSN_Layer::Hidden;
}

class ImportChain : public TProjectFixture {
protected:
    // A new empty project in place of the fixture's.
    void FreshProject()
    {
        delete Project;
        Project = new TKSN_Project();
    }
};

TEST_F(ImportChain, EqualsTheFormerChainByteForByte)
{
    // Big enough that the pool splits the builds (edge blocks hold 4,096 vertices).
    const std::string path = Folder.Write("Halves.obj", TwoHalvesObj(60, 40));
    Folder.Write("halves.mtl", "newmtl Skin\nKd 0.8 0.6 0.5\nnewmtl Cloth\nKd 0.1 0.2 0.7\n");
    const TImportOptions cases[] = {
        {"plain"},
        {"weld", true},
        {"weld, flips, centre and scale", true, true, true, true},
        {"normal flip without weld", false, false, true},
        {"UV flip without weld", false, true},
        {"weld with the All Polygons layer hidden", true, false, false, false, true},
    };
    for (const TImportOptions& options : cases) {
        SCOPED_TRACE(options.Name);
        FreshProject();
        Apply(*Project, options);
        TKSN_Object* former = ImportThroughTheFormerChain(*Project, path);
        ASSERT_NE(former, nullptr) << AllPanel();
        const TMeshBytes expected = MeshBytes(*former->Mesh);

        FreshProject();
        Apply(*Project, options);
        ASSERT_TRUE(Project->ImportObject(path.c_str())) << AllPanel();
        const TKSN_Mesh& mesh = *Project->GetCurrentObject()->Mesh;
        EXPECT_EQ(mesh.Welded, options.Weld);
        const TMeshBytes actual = MeshBytes(mesh);
        for (const auto& [name, bytes] : expected) EXPECT_TRUE(actual.at(name) == bytes) << name;
    }
}

TEST_F(ImportChain, WeldJoinsTheSeamOfTheTestMesh)
{
    // The comparison above means something only if the weld changes the topology.
    const std::string path = Folder.Write("Halves.obj", TwoHalvesObj(6, 4));
    Project->WeldOnImport = true;
    Project->WeldThreshold = 4.0f;
    ASSERT_TRUE(Project->ImportObject(path.c_str()));
    const TKSN_Mesh& mesh = *Project->GetCurrentObject()->Mesh;
    int sent = 0;
    for (int v = 0; v < mesh.vertexCount; ++v) sent += mesh.VertexInfo[v].WeldMaster != v;
    EXPECT_EQ(sent, 5);   // the seam column of 4 + 1 vertices
    // Two halves of 6 x 4 quads (one split in two) share 4 seam edges once welded.
    const int vertices = 2 * 7 * 5 - 5, faces = 2 * 24 + 1;
    EXPECT_EQ(mesh.EdgeCount, vertices + faces - 1);   // Euler: V - E + F = 1 for a disc
}

// How often each whole-mesh step runs while fn runs.
template <class Fn>
TQORPolyMeshStepCounts StepsOf(Fn&& fn)
{
    const TQORPolyMeshStepCounts before = QORPolyMesh_GetStepCounts();
    fn();
    const TQORPolyMeshStepCounts after = QORPolyMesh_GetStepCounts();
    return {after.AfterRawBuild - before.AfterRawBuild, after.BuildPolygonEdges - before.BuildPolygonEdges,
            after.BuildPolygonNeighbors - before.BuildPolygonNeighbors,
            after.RecalculateNormals - before.RecalculateNormals};
}

TEST_F(ImportChain, EachBuildStepOfTheImportRunsOnce)
{
    const std::string path = Folder.Write("Halves.obj", TwoHalvesObj(6, 4));
    for (bool weld : {false, true}) {
        SCOPED_TRACE(weld ? "weld" : "no weld");
        FreshProject();
        Project->WeldOnImport = weld;
        const TQORPolyMeshStepCounts steps = StepsOf([&] { ASSERT_TRUE(Project->ImportObject(path.c_str())); });
        EXPECT_EQ(steps.AfterRawBuild, 1u);
        // The weld changes the topology, so the edges wait for it.
        EXPECT_EQ(steps.BuildPolygonEdges, 1u);
        EXPECT_EQ(steps.BuildPolygonNeighbors, weld ? 1u : 0u);
        // The import's own: the reader's raw build (the welded copies keep the
        // normals they had before the weld), and once the import options and
        // the weld are done. Three more belong to the project's own steps,
        // which go over every object: making the new object current, and the
        // set-up after a load (the layers, then the objects).
        EXPECT_EQ(steps.RecalculateNormals, 5u);
    }

    // LoadObject on its own (the figure import's way in) finishes the raw build once too.
    auto object = std::make_unique<TKSN_Object>();
    const TQORPolyMeshStepCounts steps =
        StepsOf([&] { ASSERT_TRUE(Project->LoadObject(path.c_str(), object.get(), true)); });
    EXPECT_EQ(steps.AfterRawBuild, 1u);
    EXPECT_EQ(steps.BuildPolygonEdges, 1u);
    EXPECT_EQ(steps.RecalculateNormals, 1u);
    EXPECT_GT(object->Mesh->EdgeCount, 0);
}

} // namespace
