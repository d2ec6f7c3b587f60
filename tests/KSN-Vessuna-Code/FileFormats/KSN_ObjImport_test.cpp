// Quick weld, and the project's import of objects and morphs with its
// options, sub-division levels and the export entries.
#include <gtest/gtest.h>
#include "QORString.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "KSN_Morph.h"
#include "KSN_ObjReader.h"
#include "KSN_ObjTestSupport.h"
#include "KSN_ObjWeld.h"
#include "KSN_ObjWriter.h"
#include "KSN_PolygonLayer.h"
#include "KSN_Project_Import.h"
#include "QORMaterial.h"

using namespace ksn_obj_test;

namespace {

class QuickWeld : public TMessagesFixture {
protected:
    TTempFolder Folder;
    std::unique_ptr<TKSN_Mesh> Load(const std::string& text)
    {
        auto mesh = std::make_unique<TKSN_Mesh>(nullptr);
        EXPECT_TRUE(LoadObjData(Folder.Write("W.obj", text).c_str(), mesh.get(), false)) << AllPanel();
        return mesh;
    }
};

TEST_F(QuickWeld, TrianglesMeetingInSpaceShareAnEdge)
{
    // Vertices 4 and 5 lie on 2 and 3.
    auto mesh = Load("v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nf 1 2 3\nf 4 6 5\n");
    EXPECT_EQ(mesh->EdgeCount, 6);
    QuickWeld3(mesh.get(), 1e-8f);
    EXPECT_TRUE(mesh->Welded);
    EXPECT_EQ(mesh->EdgeCount, 5);
    const int pairs[2][2] = {{1, 3}, {2, 4}};
    for (const auto& pair : pairs) {
        // Whichever copy sorted first represents the other; the first keeps itself.
        const int a = mesh->VertexInfo[pair[0]].WeldMaster, b = mesh->VertexInfo[pair[1]].WeldMaster;
        EXPECT_EQ(a, b);
        EXPECT_TRUE(a == pair[0] || a == pair[1]);
    }
    EXPECT_EQ(mesh->VertexInfo[0].WeldMaster, 0);
    EXPECT_EQ(mesh->VertexInfo[5].WeldMaster, 5);
}

TEST_F(QuickWeld, VerticesOfOnePolygonAndAPointMesh)
{
    // Vertices 1 and 2 of one triangle nearly coincide: not welded to each other.
    auto close = Load("v 0 0 0\nv 1 0 0\nv 1 0.000000001 0\nf 1 2 3\n");
    QuickWeld3(close.get(), 1e-3f);
    for (int v = 0; v < 3; ++v) EXPECT_EQ(close->VertexInfo[v].WeldMaster, v);

    auto point = Load("v 2 2 2\nv 2 2 2\nv 2 2 2\nv 2 2 2\nf 1 2 3\nf 2 4 3\n");
    QuickWeld3(point.get(), 1e-8f);
    EXPECT_TRUE(point->Welded);
    for (int v = 0; v < 4; ++v) EXPECT_EQ(point->VertexInfo[v].WeldMaster, v);
}

TEST_F(QuickWeld, UnusedCopiesTakeNoPartAndACopyGoesToTheLaterRepresentative)
{
    // Vertex 5 lies within the radius (0.01) of vertex 4 and sorts before it, but no
    // polygon uses it; nor the 30,000 copies of vertex 2 that an exporter parked there.
    std::string parked = "v 0 0 0\nv 10 0 0\nv 0 10 0\nv 5.001 5 0\nv 5 5 0\n";
    for (int i = 0; i < 30000; ++i) parked += "v 10 0 0\n";
    auto unused = Load(parked + "f 1 2 3\nf 4 2 3\n");
    QuickWeld3(unused.get(), 1e-3f);
    EXPECT_EQ(unused->VertexInfo[3].WeldMaster, 3);
    EXPECT_EQ(unused->VertexInfo[1].WeldMaster, 1);
    for (int v = 4; v < unused->vertexCount; ++v) ASSERT_EQ(unused->VertexInfo[v].WeldMaster, v);

    // 4, 5 and 6 in this order: 4 and 5 share a polygon and stay apart; 6 goes to 4
    // first, then to 5 when 5 comes to try it.
    auto chain = Load("v 0 0 0\nv 10 0 0\nv 0 10 0\nv 5 5 0\nv 5.0005 5 0\nv 5.001 5 0\nf 4 5 1\nf 6 2 3\n");
    QuickWeld3(chain.get(), 1e-3f);
    EXPECT_EQ(chain->VertexInfo[3].WeldMaster, 3);
    EXPECT_EQ(chain->VertexInfo[4].WeldMaster, 4);
    EXPECT_EQ(chain->VertexInfo[5].WeldMaster, 4);
}

// The vertex-to-polygon rows after a weld are those of the weld map then in
// force, also where the weld sends nothing and keeps the rows it built first.
TEST_F(QuickWeld, TheRowsFollowTheWeldMapInForce)
{
    auto rows = [](const TQORLookupTable& table) {
        std::vector<int> all;
        for (int r = 0; r < table.GetRowCount(); ++r) all.insert(all.end(), table[r], table[r] + 1 + table[r][0]);
        return all;
    };
    struct TCase {
        const char* What;
        bool WeldedBefore, IgnoreWelding;
        int StaleMaster;   // vertex 3's master left from an earlier weld (3: none)
        const char* Obj;
    };
    const char* const apart = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 0 0.5\nv 0 1 0.5\nv 1 1 0\nf 1 2 3\nf 4 6 5\n";
    const char* const meeting = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nf 1 2 3\nf 4 6 5\n";
    const TCase cases[] = {
        {"nothing within reach", false, false, 3, apart},
        {"nothing within reach, an earlier map put in force", false, false, 1, apart},
        {"nothing within reach, the map already in force", true, false, 1, apart},
        {"nothing within reach, the map suspended", false, true, 1, apart},
        {"copies sent", false, false, 3, meeting},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        auto mesh = Load(c.Obj);
        mesh->VertexInfo[3].WeldMaster = c.StaleMaster;
        mesh->Welded = c.WeldedBefore;
        mesh->IgnoreWelding = c.IgnoreWelding;
        QuickWeld3(mesh.get(), 1e-8f);
        const std::vector<int> afterWeld = rows(mesh->vertexPolygons);
        mesh->BuildVertexPolygons();
        EXPECT_EQ(afterWeld, rows(mesh->vertexPolygons));
        // Vertex 3 named in the rows of its master exactly when the map is in force.
        const bool inForce = !c.IgnoreWelding && mesh->VertexInfo[3].WeldMaster != 3;
        EXPECT_EQ(mesh->vertexPolygons[3][0] == 0, inForce);
    }
}

class ObjImport : public TProjectFixture {
protected:
    std::string Write(const std::string& name, const std::string& text) { return Folder.Write(name, text); }
    int ObjectCount() { return Project->GetObjectCount(); }
    TKSN_Mesh* CurrentMesh() { return Project->GetPolyMesh(); }
};

const char* const kQuad = "v 2 0 0\nv 4 0 0\nv 4 1 0\nv 2 1 0\nvt 0.25 0.1\nvt 1 0\nvt 1 1\nvt 0 1\n"
                          "f 1/1 2/2 3/3 4/4\n";

TEST_F(ObjImport, ImportAddsACurrentObjectAndKeepsTheOthers)
{
    ASSERT_TRUE(Project->ImportObject(Write("First.obj", kQuad).c_str())) << AllPanel();
    TKSN_Object* first = Project->GetCurrentObject();
    // The project's set-up after the import: the scene takes the quad's half diagonal.
    EXPECT_NEAR(Project->SceneRadius, 0.5f * std::sqrt(5.0f), 1e-5f);
    EXPECT_STREQ(Project->PolygonLayers[0]->GetName(), "All Polygons");
    ASSERT_TRUE(Project->ImportObject(Write("Second.obj", kQuad).c_str()));
    EXPECT_EQ(ObjectCount(), 2);
    TKSN_Object* second = Project->GetCurrentObject();
    EXPECT_NE(second, first);
    EXPECT_STREQ(second->GetName(), "Second.obj");
    EXPECT_EQ(second->FileName, Folder.File("Second.obj"));
    EXPECT_EQ(first->Mesh->vertexCount, 4);
    EXPECT_FLOAT_EQ(second->Mesh->resolvedVertices[0], 2.0f);   // no option on: as in the file
}

TEST_F(ObjImport, RefusedAndMissingFilesAddNothing)
{
    ASSERT_TRUE(Project->ImportObject(Write("Good.obj", kQuad).c_str()));
    EXPECT_FALSE(Project->ImportObject(Write("Bad.obj", "v 0 0 0\nv 1 0 0\nf 1 2 3\n").c_str()));
    EXPECT_NE(AllPanel().find("Cannot read \"Bad.obj\", line 3: face refers to vertex 3, but the file defines 2"),
              std::string::npos)
        << AllPanel();
    EXPECT_FALSE(Project->ImportObject(Folder.File("Missing.obj").c_str()));
    EXPECT_FALSE(Project->ImportObject(Write("Empty.obj", "# none\n").c_str()));
    EXPECT_EQ(ObjectCount(), 1);
    EXPECT_STREQ(Project->GetCurrentObject()->GetName(), "Good.obj");
}

TEST_F(ObjImport, Options)
{
    Project->FlipUVsHorizontallyOnImport = Project->FlipUVsVerticallyOnImport = true;
    Project->FlipNormalsOnImport = true;
    Project->CenterOnImport = Project->ScaleOnImport = true;
    Project->ScaleFactor = 2.0f;
    ASSERT_TRUE(Project->ImportObject(Write("Quad.obj", kQuad).c_str()));
    TKSN_Mesh* mesh = CurrentMesh();
    EXPECT_FLOAT_EQ(mesh->tVertices[0], 0.75f);
    EXPECT_FLOAT_EQ(mesh->tVertices[1], 0.9f);
    const TQORPolygon& quad = mesh->Polygons[0];
    ASSERT_EQ(quad.Count, 4);
    EXPECT_EQ((std::vector<int>{quad.Points[0].V, quad.Points[1].V, quad.Points[2].V, quad.Points[3].V}),
              (std::vector<int>{0, 3, 2, 1}));
    EXPECT_EQ(quad.Points[1].VT, 3);   // the texture vertices travel with their corners
    EXPECT_FLOAT_EQ(mesh->baseVertices[0], -2.0f);
    EXPECT_FLOAT_EQ(mesh->baseVertices[3], 2.0f);
    EXPECT_FLOAT_EQ(mesh->baseVertices[4], -1.0f);
}

// Centring adds no range: coordinates near the float limit on one side or
// on both stay finite and end centred.
TEST_F(ObjImport, CentringHugeCoordinatesKeepsEveryVertexFinite)
{
    Project->CenterOnImport = true;
    const struct {
        const char* Name;
        float Lo, Hi;
    } cases[] = {{"Both.obj", -3.4e38f, 3.4e38f}, {"High.obj", 3.0e38f, 3.4e38f}, {"Low.obj", -3.4e38f, -1.0f},
                 {"Small.obj", 1.0f, 3.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string text = QORFormat("v %.9g 0 0\nv %.9g 0 0\nv %.9g 1 0\nf 1 2 3\n", c.Lo, c.Hi, c.Hi);
        ASSERT_TRUE(Project->ImportObject(Write(c.Name, text).c_str()));
        TKSN_Mesh* mesh = CurrentMesh();
        for (int i = 0; i < 3 * mesh->vertexCount; ++i) ASSERT_TRUE(std::isfinite(mesh->baseVertices[i])) << i;
        const double half = double(c.Hi) * 0.5 - double(c.Lo) * 0.5;
        EXPECT_FLOAT_EQ(mesh->baseVertices[0], float(-half));
        EXPECT_FLOAT_EQ(mesh->baseVertices[3], float(half));
        EXPECT_FLOAT_EQ(mesh->baseVertices[4], -0.5f);
    }
}

TEST_F(ObjImport, WeldOnImportUsesTheThreshold)
{
    Project->WeldOnImport = true;
    Project->WeldThreshold = 3.0f;   // 0.001 of the largest side (10): 0.01
    const std::string text = "v 0 0 0\nv 10 0 0\nv 0 1 0\nv 10.005 0 0\nv 10 1 0\nf 1 2 3\nf 4 5 3\n";
    ASSERT_TRUE(Project->ImportObject(Write("Near.obj", text).c_str()));
    TKSN_Mesh* mesh = CurrentMesh();
    EXPECT_TRUE(mesh->Welded);
    EXPECT_EQ(mesh->GetEffectiveVertex(3), mesh->GetEffectiveVertex(1));

    Project->WeldThreshold = 4.0f;   // 0.001: the two stay apart
    ASSERT_TRUE(Project->ImportObject(Write("Far.obj", text).c_str()));
    EXPECT_NE(CurrentMesh()->GetEffectiveVertex(3), CurrentMesh()->GetEffectiveVertex(1));
}

// Four quads around the point (1, 1), each with vertices of its own, as an
// OBJ split into groups or UV islands writes them.
std::string FourSplitQuads()
{
    std::string text;
    const int corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int q = 0; q < 4; ++q)
        for (const auto& c : corners)
            text += "v " + std::to_string(c[0] + q % 2) + " " + std::to_string(c[1] + q / 2) + " 0\n";
    for (int q = 0; q < 4; ++q)
        text += "f " + std::to_string(4 * q + 1) + " " + std::to_string(4 * q + 2) + " " +
                std::to_string(4 * q + 3) + " " + std::to_string(4 * q + 4) + "\n";
    return text;
}

// The weld joins the seams: the point every quad shares is no longer on an
// open edge (Shrink and the open-edge rules read the bit), the outer rim
// still is, whether the weld follows an import or is called on its own.
TEST_F(ObjImport, AWeldClearsTheOpenEdgeBitsOfTheSeamsItJoins)
{
    for (const bool onImport : {true, false}) {
        SCOPED_TRACE(onImport ? "weld on import" : "weld afterwards");
        Project->WeldOnImport = onImport;
        Project->WeldThreshold = 4.0f;
        ASSERT_TRUE(Project->ImportObject(Write(onImport ? "OnImport.obj" : "After.obj", FourSplitQuads()).c_str()));
        TKSN_Mesh* mesh = CurrentMesh();
        // Before any weld each quad is an island: every corner is open.
        if (!onImport) {
            EXPECT_TRUE(mesh->VertexInfo[2].Flags & QORVertex_OpenEdge);
            QuickWeld3(mesh, 1e-4f);
        }
        ASSERT_TRUE(mesh->Welded);
        const int centre = mesh->GetEffectiveVertex(2);   // quad 1's corner (1, 1)
        EXPECT_EQ(mesh->GetEffectiveVertex(7), centre);
        EXPECT_FALSE(mesh->VertexInfo[centre].Flags & QORVertex_OpenEdge);
        const int rimMiddle = mesh->GetEffectiveVertex(1);   // (1, 0), on the outer rim
        EXPECT_TRUE(mesh->VertexInfo[rimMiddle].Flags & QORVertex_OpenEdge);
    }
}

TEST_F(ObjImport, MapsOptionReachesTheMesh)
{
    Write("Quad.mtl", "newmtl Skin\nmap_Kd skin.png\n");
    const std::string path = Write("Quad.obj", std::string("mtllib Quad.mtl\nusemtl Skin\n") + kQuad);
    Project->ImportMaps = false;
    ASSERT_TRUE(Project->ImportObject(path.c_str()));
    auto* material = KSN_MaterialFromThingy(CurrentMesh()->Materials->GetItem(0));
    EXPECT_STREQ(material->GetChannelFromName("Color")->GetMapFileName(), "");
}

TEST_F(ObjImport, Morphs)
{
    EXPECT_EQ(Project->ImportMorph(Write("Smile.obj", kQuad).c_str()), nullptr);   // no object yet
    EXPECT_NE(AllPanel().find("Please choose (or import) an object before proceeding."), std::string::npos);

    ASSERT_TRUE(Project->ImportObject(Write("Face.obj", kQuad).c_str()));
    const std::string smile = "v 2 0 0\nv 4 0.5 0\nv 4 1 0\nv 2 1 -1\nf 1 2 3\n";   // other polygons: still a morph
    TKSN_Morph* morph = Project->ImportMorph(Write("Smile.obj", smile).c_str());
    ASSERT_NE(morph, nullptr);
    EXPECT_STREQ(morph->GetName(), "Smile");
    morph->Expand();   // brings the deltas back when the store has paged them out
    const float* deltas = morph->GetPointerToExpandedArray();
    ASSERT_NE(deltas, nullptr);
    EXPECT_FLOAT_EQ(deltas[3 + 1], 0.5f);
    EXPECT_FLOAT_EQ(deltas[9 + 2], -1.0f);
    EXPECT_FLOAT_EQ(deltas[0], 0.0f);

    Boxes.Boxes.clear();
    EXPECT_EQ(Project->ImportMorph(Write("Small.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n").c_str()), nullptr);
    ASSERT_EQ(Boxes.Boxes.size(), 1u);
    EXPECT_EQ(Boxes.Boxes[0], "Cannot import this object as a morph target since it has a differet number of "
                              "vertices as the current object (3, should be 4)");
    EXPECT_EQ(Project->ImportMorph(Folder.File("Missing.obj").c_str()), nullptr);
    ASSERT_EQ(Boxes.Boxes.size(), 2u);
    EXPECT_EQ(Boxes.Boxes[1], "Error importing the OBJ file " + Folder.File("Missing.obj"));
}

// An object placed in the scene (moved, turned, scaled) and exported is
// written as placed; read back as a morph target, the unchanged file gives
// no deltas (it moved the object a second time), a vertex edited in the file
// moves that vertex alone, and the unplaced source file still reads as it
// did.
TEST_F(ObjImport, AnExportOfAPlacedObjectReadsBackAsATargetInItsOwnSpace)
{
    struct TCase {
        const char* name;
        float position[3], scale[3];
        bool turned;   // a quarter turn about z
    };
    const TCase cases[] = {
        {"moved", {0.0f, 0.8158f, -2.0f}, {1.0f, 1.0f, 1.0f}, false},
        {"turned", {0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}, true},
        {"scaled", {0.0f, 0.0f, 0.0f}, {1.365f, 0.5f, 2.0f}, false},
        {"moved, turned and scaled", {-3.0f, 1.0f, 0.5f}, {1.5f, 1.5f, 1.5f}, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Project->ImportObject(Write("Face.obj", kQuad).c_str()));
        TKSN_Object* object = Project->GetCurrentObject();
        TKSN_Mesh* mesh = CurrentMesh();
        for (int k = 0; k < 3; ++k) mesh->Transform_Pos[k] = c.position[k], mesh->Transform_Scale[k] = c.scale[k];
        if (c.turned) {
            float* r = mesh->RotationMatrix;
            for (int i = 0; i < 16; ++i) r[i] = i % 5 == 0 ? 1.0f : 0.0f;
            r[0] = 0.0f, r[1] = 1.0f, r[4] = -1.0f, r[5] = 0.0f;
        }
        Project->OnShapeChanged(object, false, true);
        ASSERT_FALSE(mesh->TotalMatrixIsIdentity);
        const std::vector<float> shown(mesh->resolvedVertices, mesh->resolvedVertices + 3 * mesh->vertexCount);
        const std::string exported = Folder.File(std::string("Placed ") + c.name + ".obj");
        ASSERT_TRUE(ExportObjectFile(mesh, exported.c_str(), false, true, false));

        TKSN_Morph* same = Project->ImportMorph(exported.c_str());
        ASSERT_NE(same, nullptr) << AllPanel();
        same->Expand();
        for (int i = 0; i < 3 * mesh->vertexCount; ++i) EXPECT_NEAR(same->GetPointerToExpandedArray()[i], 0.0f, 1e-5f) << i;
        for (int i = 0; i < 3 * mesh->vertexCount; ++i) EXPECT_NEAR(mesh->resolvedVertices[i], shown[size_t(i)], 1e-5f) << i;

        // The file's third vertex lifted along the object's own y, as placed.
        const float* m = mesh->TotalMatrix;
        float lifted[3];
        for (int k = 0; k < 3; ++k) lifted[k] = shown[6 + size_t(k)] + 0.5f * m[4 + k];
        std::string edited;
        for (int v = 0; v < 4; ++v) {
            const float* p = v == 2 ? lifted : &shown[3 * size_t(v)];
            edited += QORFormat("v %.8f %.8f %.8f\n", p[0], p[1], p[2]);
        }
        TKSN_Morph* lift = Project->ImportMorph(Write("Lifted.obj", edited + "f 1 2 3 4\n").c_str());
        ASSERT_NE(lift, nullptr);
        lift->Expand();
        for (int i = 0; i < 3 * mesh->vertexCount; ++i)
            EXPECT_NEAR(lift->GetPointerToExpandedArray()[i], i == 7 ? 0.5f : 0.0f, 1e-4f) << i;

        // The source file itself, edited, is read as before: unplaced.
        const std::string smile = "v 2 0 0\nv 4 0.5 0\nv 4 1 0\nv 2 1 -1\nf 1 2 3 4\n";
        TKSN_Morph* fromSource = Project->ImportMorph(Write("Smile.obj", smile).c_str());
        ASSERT_NE(fromSource, nullptr);
        fromSource->Expand();
        EXPECT_FLOAT_EQ(fromSource->GetPointerToExpandedArray()[3 + 1], 0.5f);
        EXPECT_FLOAT_EQ(fromSource->GetPointerToExpandedArray()[9 + 2], -1.0f);
        EXPECT_FLOAT_EQ(fromSource->GetPointerToExpandedArray()[0], 0.0f);
    }
}

TEST_F(ObjImport, SubDivisionLevels)
{
    ASSERT_TRUE(Project->ImportObject(Write("Quad.obj", kQuad).c_str()));
    TKSN_Mesh* mesh = CurrentMesh();
    EXPECT_EQ(Project->CreateSubD(mesh, 2, true, false), nullptr);   // level 1 missing
    const int before = TKSN_SubDMesh::LiveCount;
    TKSN_SubDMesh* first = Project->CreateSubD(mesh, 0, true, false);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->IsLeanAndMean());
    TKSN_SubDMesh* again = Project->CreateSubD(mesh, 0, true, false);
    EXPECT_EQ(TKSN_SubDMesh::LiveCount, before + 1);   // the replaced level is gone
    EXPECT_EQ(mesh->GetSubD(0), again);
    EXPECT_NE(Project->CreateSubD(mesh, 1, true, false), nullptr);
    EXPECT_EQ(TKSN_SubDMesh::LiveCount, before + 2);
}

TEST_F(ObjImport, ExportEntriesWriteThroughTheHooks)
{
    ASSERT_TRUE(Project->ImportObject(Write("Quad.obj", std::string("g arm:1\n") + kQuad).c_str()));
    Project->ExportGroups = true;
    Project->ExportObject(Project->GetCurrentObject(), Folder.File("Out.obj").c_str());
    EXPECT_NE(ReadText(Folder.File("Out.obj")).find("\ng arm\nf 1/1/1 2/2/2 3/3/3 4/4/4\n"), std::string::npos);
    Project->ExportChangedGroups = false;
    Project->ExportGroupsAsSeparateObjects(Project->GetCurrentObject(), Folder.File("Per.obj").c_str());
    EXPECT_TRUE(fs::exists(Folder.File("Per_arm.OBJ")));
    EXPECT_TRUE(fs::exists(Folder.File("Per.mtl")));
}

} // namespace
