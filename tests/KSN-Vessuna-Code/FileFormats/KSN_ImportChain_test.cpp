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

// Two flat halves in the plane z = 0 whose zeros alternate column by column
// between "-0" and "0". Resolving through the mesh's transform turns every
// -0 into +0, so the resolve of becoming current changes position bytes (the
// normals' sums start at +0 and come out the same).
std::string SignedZerosObj()
{
    constexpr int columns = 4, rows = 3;
    std::string text;
    for (int half = 0; half < 2; ++half)
        for (int y = 0; y <= rows; ++y)
            for (int x = 0; x <= columns; ++x) {
                const int gx = half * columns + x;
                const bool negative = (x + half) % 2 == 1;
                text += QORFormat("v %.6f %.6f %s\nvt %.6f %.6f\n", gx * 0.25, y * 0.25, negative ? "-0.0" : "0.0",
                                  0.5 * half + 0.45 * x / columns, double(y) / rows);
            }
    const int row = columns + 1, perHalf = row * (rows + 1);
    for (int half = 0; half < 2; ++half)
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < columns; ++x) {
                const int a = half * perHalf + y * row + x + 1, b = a + 1, c = b + row, d = a + row;
                text += QORFormat("f %d/%d %d/%d %d/%d %d/%d\n", a, a, b, b, c, c, d, d);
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

TEST_F(ImportChain, EqualsTheFormerChainWhereItLeavesNormalPassesOut)
{
    // The former chain runs every normal pass; the import leaves out those
    // whose bytes it knows. The fixtures lie on the edges of that knowledge:
    // a resolve that changes position bytes (signed zeros), the seam copies
    // that keep their normals through the weld, polygons hidden after the
    // last pass, degenerate and lone elements, and an object of the project
    // that the import does not know.
    const std::string triangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    struct TCase {
        TImportOptions Options;
        std::string Text;
        bool SecondObject = false;
    };
    const TCase cases[] = {
        {{"signed zeros, weld", true}, SignedZerosObj()},
        {{"signed zeros, weld, flips, centre and scale", true, true, true, true}, SignedZerosObj()},
        {{"signed zeros"}, SignedZerosObj()},
        {{"one triangle"}, triangle},
        {{"a degenerate polygon and an unused vertex, weld", true},
         "v 0 0 0\nv 1 0 0\nv 2 0 0\nv 5 5 5\nv 0 1 0\nv 0 1 0\nf 1 2 3\nf 1 2 5\nf 2 1 6\n"},
        {{"signed zeros, All Polygons hidden, weld", true, false, false, false, true}, SignedZerosObj()},
        {{"All Polygons hidden", false, false, false, false, true}, TwoHalvesObj(6, 4)},
        {{"centre and scale", false, false, false, true}, TwoHalvesObj(6, 4)},
        {{"normal flip", false, false, true}, TwoHalvesObj(6, 4)},
        {{"a second object, signed zeros, weld", true}, SignedZerosObj(), true},
    };
    int n = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Options.Name);
        const std::string path = Folder.Write(QORFormat("Case%d.obj", n++), c.Text);
        const std::string first = Folder.Write("First.obj", triangle);
        auto objectBytes = [] {
            std::vector<TMeshBytes> out;
            std::unique_ptr<TQORNewStaticList<TKSN_Object*>> objects(Project->GetObjectList());
            for (TKSN_Object* object : *objects) out.push_back(MeshBytes(*object->Mesh));
            return out;
        };
        FreshProject();
        Apply(*Project, c.Options);
        if (c.SecondObject) {
            ASSERT_TRUE(Project->ImportObject(first.c_str()));
        }
        ASSERT_NE(ImportThroughTheFormerChain(*Project, path), nullptr) << AllPanel();
        const std::vector<TMeshBytes> expected = objectBytes();

        FreshProject();
        Apply(*Project, c.Options);
        if (c.SecondObject) {
            ASSERT_TRUE(Project->ImportObject(first.c_str()));
        }
        ASSERT_TRUE(Project->ImportObject(path.c_str())) << AllPanel();
        const std::vector<TMeshBytes> actual = objectBytes();
        ASSERT_EQ(actual.size(), expected.size());
        for (size_t i = 0; i < actual.size(); ++i)
            for (const auto& [name, bytes] : expected[i]) EXPECT_TRUE(actual[i].at(name) == bytes) << "object " << i << ": " << name;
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

// ---------------------------------------------------------------------------
// The import as it was recorded before its steps were made faster: a digest
// of every array of the mesh and of the project's state after the set-up
// (the scene radius, the world box, the visible lists, whether an octree is
// left). The comparison above runs today's steps on both sides, so only this
// one notices when a step itself (the sort, the weld, the set-up) changes
// what it leaves behind.
// ---------------------------------------------------------------------------

uint64_t Fnv1a(const std::string& bytes)
{
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
    return h;
}

TMeshBytes ImportStateBytes(const TKSN_Project& project, const TKSN_Mesh& mesh)
{
    TMeshBytes bytes = MeshBytes(mesh);
    std::string scene;
    Put(scene, project.SceneRadius);
    for (int c = 0; c < 3; ++c) Put(scene, project.WorldMin[c]);
    for (int c = 0; c < 3; ++c) Put(scene, project.WorldMax[c]);
    bytes["scene"] = scene;
    std::string visible;
    Put(visible, mesh.AreVisibleListsValid());
    Put(visible, mesh.IsOctreeValid());
    Put(visible, mesh.visiblePolygonCount);
    Put(visible, mesh.visibleVertexCount);
    if (mesh.visiblePolygons)
        visible.append(reinterpret_cast<const char*>(mesh.visiblePolygons), size_t(mesh.visiblePolygonCount) * 4);
    if (mesh.visibleVertices)
        visible.append(reinterpret_cast<const char*>(mesh.visibleVertices), size_t(mesh.visibleVertexCount) * 4);
    bytes["visibleLists"] = visible;
    return bytes;
}

// Many vertices on the same sphere around the box's corner (equal sort keys),
// some of them coincident copies (what the weld joins) and some alone: the
// order the weld's sort gives equal keys decides which copy represents. With
// a copy shift the copies lie that far beside their vertices (a key of their
// own), and whether the vertices are within each other's reach no longer
// depends on the order of equal keys.
std::string EqualKeysObj(double copyShift)
{
    std::string text;
    int vertices = 0;
    auto vertex = [&](double x, double y, double z) {
        text += QORFormat("v %.6f %.6f %.6f\nvt %.6f %.6f\n", x, y, z, 0.1 * x, 0.1 * y);
        return ++vertices;
    };
    // Triangles mirrored across x = y (their vertices pairwise at equal
    // distances from the origin, and no vertex on another: x > y throughout
    // the first of each pair); every third one has a copy of its first corner.
    for (int i = 0; i < 40; ++i) {
        const double a = 2.0 + 0.25 * (i % 8), b = 0.5 + 0.25 * (i / 8), z = 0.125 * (i % 3);
        const int p = vertex(a, b, z), q = vertex(a + 0.3, b, z), r = vertex(a, b + 0.3, z);
        const int pm = vertex(b, a, z), qm = vertex(b, a + 0.3, z), rm = vertex(b + 0.3, a, z);
        text += QORFormat("f %d/%d %d/%d %d/%d\nf %d/%d %d/%d %d/%d\n", p, p, q, q, r, r, pm, pm, qm, qm, rm, rm);
        if (i % 3 == 0) {
            const int copy = vertex(a + copyShift, b, z), s = vertex(a - 0.4, b, z);
            text += QORFormat("f %d/%d %d/%d %d/%d\n", copy, copy, r, r, s, s);
        }
    }
    text += "v 0 0 0\nv 4 4 4\n";
    return text;
}

TEST_F(ImportChain, EqualsTheRecordedImport)
{
    const std::string halves = Folder.Write("Halves.obj", TwoHalvesObj(60, 40));
    Folder.Write("halves.mtl", "newmtl Skin\nKd 0.8 0.6 0.5\nnewmtl Cloth\nKd 0.1 0.2 0.7\n");
    const std::string equalKeys = Folder.Write("EqualKeys.obj", EqualKeysObj(0.0));
    const std::string shifted = Folder.Write("Shifted.obj", EqualKeysObj(0.0001));
    const std::string apart = Folder.Write("Apart.obj", EqualKeysObj(0.01));
    struct TCase {
        TImportOptions Options;
        const std::string* Path;
        std::map<std::string, uint64_t> Digests;
    };
    // Recorded once; the welding cases' vertexInfo was recorded again when a
    // copy no polygon uses came to show with its master instead of being
    // hidden as unused.
    const TCase cases[] = {
        {{"plain"}, &halves,
         {{"baseVertices", 0x23b5ae60e97be5d0ull}, {"bounds", 0xbf2683d0ab67e143ull},
          {"counts", 0xec2af1cb926d1386ull}, {"edgePolygons", 0x592ca74a00a58b15ull},
          {"edgeRowStart", 0x57897104bb092d63ull}, {"edges", 0xa69914ea54bc29f2ull},
          {"groupsAndMaterials", 0x39c1572e3e72c0a0ull}, {"polygonFlags", 0x4122e868588758c1ull},
          {"polygonNeighbors", 0x315446a086a23133ull}, {"polygonNormals", 0xdbf06d70eb8fa1aeull},
          {"polygons", 0x31969c076842b503ull}, {"resolvedVertices", 0x23b5ae60e97be5d0ull},
          {"scene", 0xd08bf1f94f3842c6ull}, {"tVertexPolygons", 0x99674871ff5c3625ull},
          {"tVertices", 0x87e36e3564cfd4cdull}, {"vertexInfo", 0x8f32ba20b0321ca0ull},
          {"vertexNormals", 0xcd65cc0acd2950c3ull}, {"vertexPolygons", 0xa97b70f9b9b86aacull},
          {"visibleLists", 0x3dd49968cf121f59ull}}},
        {{"weld", true}, &halves,
         {{"baseVertices", 0x23b5ae60e97be5d0ull}, {"bounds", 0xbf2683d0ab67e143ull},
          {"counts", 0xb4f6846a333f3aefull}, {"edgePolygons", 0x8258490cad2a3479ull},
          {"edgeRowStart", 0x65096afe332a3a09ull}, {"edges", 0x685a170c9953b967ull},
          {"groupsAndMaterials", 0x39c1572e3e72c0a0ull}, {"polygonFlags", 0x8118407904f2d1e3ull},
          {"polygonNeighbors", 0x315446a086a23133ull}, {"polygonNormals", 0xdbf06d70eb8fa1aeull},
          {"polygons", 0x31969c076842b503ull}, {"resolvedVertices", 0x23b5ae60e97be5d0ull},
          {"scene", 0xd08bf1f94f3842c6ull}, {"tVertexPolygons", 0x99674871ff5c3625ull},
          {"tVertices", 0x87e36e3564cfd4cdull}, {"vertexInfo", 0xf8c680c77e306e66ull},
          {"vertexNormals", 0x5046796f9c8ef22eull}, {"vertexPolygons", 0x1838672125a65740ull},
          {"visibleLists", 0x484a56d5fc520924ull}}},
        {{"weld, flips, centre and scale", true, true, true, true}, &halves,
         {{"baseVertices", 0x58b26d74c910afeeull}, {"bounds", 0xdfd7b220db72ed63ull},
          {"counts", 0xb4f6846a333f3aefull}, {"edgePolygons", 0x8258490cad2a3479ull},
          {"edgeRowStart", 0x65096afe332a3a09ull}, {"edges", 0x5791c1d302dde60full},
          {"groupsAndMaterials", 0x39c1572e3e72c0a0ull}, {"polygonFlags", 0x8118407904f2d1e3ull},
          {"polygonNeighbors", 0x315446a086a23133ull}, {"polygonNormals", 0x5fd729ca9cce86d9ull},
          {"polygons", 0x9b468d8a2a5c6313ull}, {"resolvedVertices", 0x58b26d74c910afeeull},
          {"scene", 0xf9631e80a4ff4321ull}, {"tVertexPolygons", 0x99674871ff5c3625ull},
          {"tVertices", 0x1475644bcaf7b854ull}, {"vertexInfo", 0xf8c680c77e306e66ull},
          {"vertexNormals", 0x7f31efbd38040a22ull}, {"vertexPolygons", 0x1838672125a65740ull},
          {"visibleLists", 0x484a56d5fc520924ull}}},
        {{"weld with the All Polygons layer hidden", true, false, false, false, true}, &halves,
         {{"baseVertices", 0x23b5ae60e97be5d0ull}, {"bounds", 0xbf2683d0ab67e143ull},
          {"counts", 0xb4f6846a333f3aefull}, {"edgePolygons", 0x8258490cad2a3479ull},
          {"edgeRowStart", 0x65096afe332a3a09ull}, {"edges", 0x685a170c9953b967ull},
          {"groupsAndMaterials", 0x39c1572e3e72c0a0ull}, {"polygonFlags", 0x986353602a5813f2ull},
          {"polygonNeighbors", 0x315446a086a23133ull}, {"polygonNormals", 0xdbf06d70eb8fa1aeull},
          {"polygons", 0x31969c076842b503ull}, {"resolvedVertices", 0x23b5ae60e97be5d0ull},
          {"scene", 0x05e1cad1751749ceull}, {"tVertexPolygons", 0x99674871ff5c3625ull},
          {"tVertices", 0x87e36e3564cfd4cdull}, {"vertexInfo", 0x46ba478cb91b54a6ull},
          {"vertexNormals", 0x5046796f9c8ef22eull}, {"vertexPolygons", 0x1838672125a65740ull},
          {"visibleLists", 0x7a492f0e70dd4412ull}}},
        {{"equal keys, weld", true}, &equalKeys,
         {{"baseVertices", 0xa7698434824677f7ull}, {"bounds", 0xffff70f8ca9d4393ull},
          {"counts", 0x41be05e4bce1eba1ull}, {"edgePolygons", 0x941ed0c956d55bd5ull},
          {"edgeRowStart", 0xcebccf2fbded5106ull}, {"edges", 0xc91e7486669c50acull},
          {"groupsAndMaterials", 0x975795954442fce9ull}, {"polygonFlags", 0x7e2c6b770473d0a3ull},
          {"polygonNeighbors", 0x315446a086a23133ull}, {"polygonNormals", 0xffcc08e8d5e733ebull},
          {"polygons", 0x324c10634ea6a727ull}, {"resolvedVertices", 0xa7698434824677f7ull},
          {"scene", 0xc704380578349d84ull}, {"tVertexPolygons", 0xf305067fa352b715ull},
          {"tVertices", 0xaaa8661effe513ccull}, {"vertexInfo", 0xddd39de8d5ad1f06ull},
          {"vertexNormals", 0xb47ba3b11d3c8cfbull}, {"vertexPolygons", 0x355a414c7247f673ull},
          {"visibleLists", 0x721711fb45e7cacaull}}},
        {{"equal keys, copies beside, weld", true}, &shifted,
         {{"baseVertices", 0x6c4859de279e8993ull}, {"bounds", 0xffff70f8ca9d4393ull},
          {"counts", 0x41be05e4bce1eba1ull}, {"edgePolygons", 0x58b55bde0aaac525ull},
          {"edgeRowStart", 0x3551756474733ac3ull}, {"edges", 0xcc9990db88052062ull},
          {"groupsAndMaterials", 0x1b92412123ad5c5eull}, {"polygonFlags", 0x7e2c6b770473d0a3ull},
          {"polygonNeighbors", 0x315446a086a23133ull}, {"polygonNormals", 0xffcc08e8d5e733ebull},
          {"polygons", 0x324c10634ea6a727ull}, {"resolvedVertices", 0x6c4859de279e8993ull},
          {"scene", 0xc704380578349d84ull}, {"tVertexPolygons", 0xf305067fa352b715ull},
          {"tVertices", 0x5eca660036636788ull}, {"vertexInfo", 0xe4e423ed852b250eull},
          {"vertexNormals", 0xaca521247a6fe643ull}, {"vertexPolygons", 0x450a3ede433a5f33ull},
          {"visibleLists", 0xad10d10cc05206e8ull}}},
        {{"nothing within reach, weld", true}, &apart,
         {{"baseVertices", 0x383b4907cf3e781full}, {"bounds", 0xffff70f8ca9d4393ull},
          {"counts", 0x6f60048781b521f3ull}, {"edgePolygons", 0x080c39cb323ab34full},
          {"edgeRowStart", 0xf9f06ff811277e79ull}, {"edges", 0x2d34e8cd2370add6ull},
          {"groupsAndMaterials", 0x5b47d6ebb182b79full}, {"polygonFlags", 0x7e2c6b770473d0a3ull},
          {"polygonNeighbors", 0x315446a086a23133ull}, {"polygonNormals", 0xcc685ab38dcbe1e4ull},
          {"polygons", 0x324c10634ea6a727ull}, {"resolvedVertices", 0x383b4907cf3e781full},
          {"scene", 0xc704380578349d84ull}, {"tVertexPolygons", 0xf305067fa352b715ull},
          {"tVertices", 0x83b200b3e73cf065ull}, {"vertexInfo", 0x5f92700eec5b0dceull},
          {"vertexNormals", 0x639ebd44ed53a803ull}, {"vertexPolygons", 0xc8db385b60f3b793ull},
          {"visibleLists", 0x4071c105ebc75cceull}}},
        {{"equal keys, plain"}, &equalKeys,
         {{"baseVertices", 0xa7698434824677f7ull}, {"bounds", 0xffff70f8ca9d4393ull},
          {"counts", 0xcf65587f2b7f6562ull}, {"edgePolygons", 0x080c39cb323ab34full},
          {"edgeRowStart", 0xf9f06ff811277e79ull}, {"edges", 0x2d34e8cd2370add6ull},
          {"groupsAndMaterials", 0x975795954442fce9ull}, {"polygonFlags", 0x6f10fb282132a0e3ull},
          {"polygonNeighbors", 0x315446a086a23133ull}, {"polygonNormals", 0xffcc08e8d5e733ebull},
          {"polygons", 0x324c10634ea6a727ull}, {"resolvedVertices", 0xa7698434824677f7ull},
          {"scene", 0xc704380578349d84ull}, {"tVertexPolygons", 0xf305067fa352b715ull},
          {"tVertices", 0xaaa8661effe513ccull}, {"vertexInfo", 0x5f92700eec5b0dceull},
          {"vertexNormals", 0x30e273ec8d3fa483ull}, {"vertexPolygons", 0xc8db385b60f3b793ull},
          {"visibleLists", 0x4071c105ebc75cceull}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Options.Name);
        FreshProject();
        Apply(*Project, c.Options);
        ASSERT_TRUE(Project->ImportObject(c.Path->c_str())) << AllPanel();
        const TMeshBytes actual = ImportStateBytes(*Project, *Project->GetCurrentObject()->Mesh);
        for (const auto& [name, digest] : c.Digests) EXPECT_EQ(Fnv1a(actual.at(name)), digest) << name;
        // The open-edge and seam bits are those of the topology as imported
        // (welded or not), as a fresh walk finds them.
        TKSN_Mesh& mesh = *Project->GetCurrentObject()->Mesh;
        mesh.CalculateOpenEdges();
        EXPECT_TRUE(ImportStateBytes(*Project, mesh).at("vertexInfo") == actual.at("vertexInfo"));
    }
}

TEST_F(ImportChain, AShapeChangeAfterTheImportBuildsTheOctree)
{
    // A welding import leaves the octree to its first user; the next shape
    // change (a user of the octree's boxes) builds it again as always.
    const std::string path = Folder.Write("Halves.obj", TwoHalvesObj(6, 4));
    for (bool weld : {false, true}) {
        SCOPED_TRACE(weld ? "weld" : "no weld");
        FreshProject();
        Project->WeldOnImport = weld;
        ASSERT_TRUE(Project->ImportObject(path.c_str()));
        TKSN_Object* object = Project->GetCurrentObject();
        EXPECT_FALSE(object->Mesh->IsOctreeValid());   // the set-up after the load discards it
        EXPECT_FALSE(object->Mesh->ShapeChangesLeaveMissingOctree);
        Project->OnShapeChanged(object, false, true);
        EXPECT_TRUE(object->Mesh->IsOctreeValid());
    }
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
        // The set-up after the load clears the neighbour table, so the weld
        // sets only the polygon marks its build would leave.
        EXPECT_EQ(steps.BuildPolygonNeighbors, 0u);
        // The reader's raw build (the welded copies keep the normals they had
        // before the weld), and with the weld once more when it is done. The
        // project's own steps that go over every object (making the new
        // object current, the set-up after a load: the layers, then the
        // objects) find the new mesh's normals as they would write them, and
        // so do the import options when they changed nothing.
        EXPECT_EQ(steps.RecalculateNormals, weld ? 2u : 1u);
        // What the import knew of the normals ends with it.
        EXPECT_EQ(Project->GetCurrentObject()->Mesh->KnownNormals, TKSN_Mesh::TKnownNormals::None);
    }

    // Where the import cannot show that a pass would give the same bytes, the
    // pass runs: a resolve that changes position bytes (signed zeros, the
    // centring and scaling) or an option that changes the polygons keeps the
    // pass after it, and the other objects of the project are not the
    // import's to know.
    const std::string signedZeros = Folder.Write("SignedZeros.obj", SignedZerosObj());
    const std::string oneTriangle = Folder.Write("Triangle.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    struct TPassCase {
        TImportOptions Options;
        const std::string* Path;
        uint64_t Passes;
        bool SecondObject = false;
    };
    const TPassCase passCases[] = {
        {{"signed zeros, weld", true}, &signedZeros, 3},
        {{"signed zeros"}, &signedZeros, 3},
        {{"one triangle"}, &oneTriangle, 1},
        {{"centre and scale", false, false, false, true}, &path, 2},
        {{"normal flip", false, false, true}, &path, 2},
        {{"UV flip", false, true}, &path, 1},
        // The hidden layer hides the polygons after the passes.
        {{"All Polygons hidden", false, false, false, false, true}, &path, 1},
        {{"All Polygons hidden, weld", true, false, false, false, true}, &path, 2},
        // The first object: once as the new one becomes current, once for
        // each of the two steps of the set-up after the load.
        {{"a second object, weld", true}, &path, 2 + 3, true},
    };
    for (const TPassCase& c : passCases) {
        SCOPED_TRACE(c.Options.Name);
        FreshProject();
        Apply(*Project, c.Options);
        if (c.SecondObject) {
            ASSERT_TRUE(Project->ImportObject(oneTriangle.c_str()));
        }
        const TQORPolyMeshStepCounts steps = StepsOf([&] { ASSERT_TRUE(Project->ImportObject(c.Path->c_str())); });
        EXPECT_EQ(steps.RecalculateNormals, c.Passes);
        std::unique_ptr<TQORNewStaticList<TKSN_Object*>> objects(Project->GetObjectList());
        for (TKSN_Object* o : *objects) EXPECT_EQ(o->Mesh->KnownNormals, TKSN_Mesh::TKnownNormals::None);
    }

    // A project open runs the same set-up after the load with nothing known:
    // the mesh block's raw build, making the object current, the layers and
    // the objects each recalculate, and the normals are those of the shape.
    for (bool weld : {false, true}) {
        SCOPED_TRACE(weld ? "open, weld" : "open");
        FreshProject();
        Project->WeldOnImport = weld;
        ASSERT_TRUE(Project->ImportObject(signedZeros.c_str()));
        const std::string saved = Folder.File("Saved.Kestrune");
        ASSERT_TRUE(Project->SaveProject_v2(saved.c_str(), false)) << AllPanel();
        FreshProject();
        const TQORPolyMeshStepCounts steps = StepsOf([&] { ASSERT_TRUE(Project->LoadProject_v2(saved.c_str())); });
        EXPECT_EQ(steps.RecalculateNormals, 4u);
        TKSN_Mesh& mesh = *Project->GetCurrentObject()->Mesh;
        EXPECT_EQ(mesh.KnownNormals, TKSN_Mesh::TKnownNormals::None);
        const TMeshBytes opened = MeshBytes(mesh);
        mesh.RecalculateNormals(false);
        const TMeshBytes recalculated = MeshBytes(mesh);
        for (const char* name : {"vertexNormals", "polygonNormals"}) EXPECT_TRUE(opened.at(name) == recalculated.at(name)) << name;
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
