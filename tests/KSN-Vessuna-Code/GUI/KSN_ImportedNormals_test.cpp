// After File > Import the normals follow every edit of the shape. The import
// leaves out the normal passes whose bytes it knows only while its own steps
// run; an edit that comes after it must find its normals recomputed. Each
// case imports a sphere in the place of the soak's ball (welded, through the
// import window), deletes the object before it so that the sphere is the one
// the fixture's helpers work on, and makes one edit, as a user does it.
#include "KSN_UndoSoakFixture.h"

#include "KSN_ImportExportWindows.h"
#include "KSN_ObjProjectHooks.h"
#include "KSN_ObjReader.h"
#include "KSN_ObjWriter.h"
#include "KSN_SubDMesh.h"
#include "QORString.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace ksn_soak;

namespace {

// The normals of a mesh (or of a sub-division level), as bytes.
std::string NormalBytes(TKSN_MeshRoot* mesh)
{
    const size_t vertices = 3 * size_t(mesh->GetVCount()), polygons = 3 * size_t(mesh->GetPCount());
    std::string out(reinterpret_cast<const char*>(mesh->vertexNormals), vertices * sizeof(float));
    out.append(reinterpret_cast<const char*>(mesh->polygonNormals), polygons * sizeof(float));
    return out;
}

// What a pass over every element writes for the shape as it is now; the
// mesh keeps the normals it had.
std::string FreshNormalBytes(TKSN_MeshRoot* mesh)
{
    const std::string held = NormalBytes(mesh);
    mesh->RecalculateNormals(false);
    const std::string fresh = NormalBytes(mesh);
    const size_t vertexBytes = 3 * size_t(mesh->GetVCount()) * sizeof(float);
    std::memcpy(mesh->vertexNormals, held.data(), vertexBytes);
    std::memcpy(mesh->polygonNormals, held.data() + vertexBytes, held.size() - vertexBytes);
    return fresh;
}

// A UV sphere of 24 bands and 32 segments around centre, its seam column
// written twice (a copy at u = 0 and at u = 1).
std::string SeamedSphereObj(const float* centre, float radius)
{
    constexpr int bands = 24, segments = 32;
    constexpr double pi = 3.14159265358979323846;
    std::string text;
    auto vertex = [&](double theta, double phi, double u, double v) {
        text += QORFormat("v %.6f %.6f %.6f\nvt %.6f %.6f\n", centre[0] + radius * std::sin(theta) * std::cos(phi),
                          centre[1] + radius * std::cos(theta), centre[2] + radius * std::sin(theta) * std::sin(phi), u, v);
    };
    vertex(0.0, 0.0, 0.5, 1.0);   // 1: the top pole
    for (int b = 1; b < bands; ++b)
        for (int k = 0; k <= segments; ++k)
            vertex(pi * b / bands, 2.0 * pi * (k % segments) / segments, double(k) / segments, 1.0 - double(b) / bands);
    vertex(pi, 0.0, 0.5, 0.0);   // the bottom pole
    const int row = segments + 1, bottom = 2 + (bands - 1) * row;
    auto at = [&](int b, int k) { return 2 + (b - 1) * row + k; };
    for (int k = 0; k < segments; ++k) {
        text += QORFormat("f %d/%d %d/%d %d/%d\n", 1, 1, at(1, k + 1), at(1, k + 1), at(1, k), at(1, k));
        for (int b = 1; b + 1 < bands; ++b) {
            const int a = at(b, k), c = at(b, k + 1), d = at(b + 1, k + 1), e = at(b + 1, k);
            text += QORFormat("f %d/%d %d/%d %d/%d %d/%d\n", a, a, c, c, d, d, e, e);
        }
        const int a = at(bands - 1, k), c = at(bands - 1, k + 1);
        text += QORFormat("f %d/%d %d/%d %d/%d\n", a, a, c, c, bottom, bottom);
    }
    return text;
}

class ImportedObjectNormals : public UndoSoakFixture {
protected:
    void SetUp() override
    {
        UndoSoakFixture::SetUp();
        if (HasFatalFailure()) return;
        KSN_FileFormats_RegisterHooks();   // as start-up does
        Folder = std::filesystem::temp_directory_path() / ("ksn_imported_normals_" + std::to_string(::getpid()));
        std::filesystem::create_directories(Folder);
        // A sphere where the ball is, whose seam column is written twice (what
        // the weld joins).
        TKSN_Mesh* ball = BallMesh();
        float centre[3], radius = 0.0f;
        for (int c = 0; c < 3; ++c) {
            centre[c] = 0.5f * (ball->boundsMin[c] + ball->boundsMax[c]);
            radius = std::max(radius, 0.5f * (ball->boundsMax[c] - ball->boundsMin[c]));
        }
        BallPath = (Folder / "Ball.obj").string();
        std::FILE* f = std::fopen(BallPath.c_str(), "w");
        ASSERT_TRUE(f);
        std::fputs(SeamedSphereObj(centre, radius).c_str(), f);
        std::fclose(f);
        // A morph target: the sphere with some vertices lifted.
        TKSN_Mesh lifted(nullptr);
        ASSERT_TRUE(LoadObjData(BallPath.c_str(), &lifted, true));
        for (int v = 0; v < lifted.vertexCount; ++v) lifted.baseVertices[3 * v + 1] += 0.02f * float(v % 7);
        lifted.CopyBaseVerticesToResolvedVertices();
        LiftedPath = (Folder / "Lifted.obj").string();
        ASSERT_TRUE(ExportObjectFile(&lifted, LiftedPath.c_str(), false, true, false));
    }
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(Folder, ignored);
        UndoSoakFixture::TearDown();
    }

    // File > Import of the sphere with the weld on, the object before it
    // deleted (Yes to the object, No to its maps), the undo lists emptied.
    void ImportInPlaceOfTheBall()
    {
        TKSN_Object* before = Ball();
        ASSERT_TRUE(before);
        Project->WeldOnImport = true;
        Provider.Choices = {BallPath};
        Command(404);
        TKSN_ImportWindow* window = KSN_GetImportWindow();
        ASSERT_TRUE(window && window->Shown);
        Layout();
        ClickNode(window->OkButton);
        Pump();
        Frame();
        ASSERT_FALSE(window->Shown) << "the window's OK button was not clicked";
        ASSERT_EQ(Project->GetObjectCount(), 2) << "objects";
        ASSERT_NE(Project->GetCurrentObject(), before) << "nothing was imported";

        Project->ClearManagerSelections(nullptr);
        before->multiSelected = true;
        Provider.Answers = {TOSBoxAnswer::Yes, TOSBoxAnswer::No};
        Command(195);
        Provider.Answers.clear();
        ASSERT_EQ(Project->GetObjectCount(), 1);
        Project->CurrentObjectID = Ball()->GetID();
        Project->EmptyUndoStack();
        Project->EmptyRedoStack();
        TKSN_Mesh* mesh = BallMesh();
        ASSERT_TRUE(mesh->Welded);
        ASSERT_EQ(mesh->KnownNormals, TKSN_Mesh::TKnownNormals::None);
        // Sub-division levels as the soak keeps them: fixed and small.
        mesh->SubDDynamic = false;
        mesh->TargetMaxSubDPolygonCount = 4 * mesh->GetPCount() + 100;
    }

    // The morph dial of the manager list set to percent.
    void DialMorph(TKSN_Morph* morph, float percent)
    {
        auto* e = new TQOREvent(KestruneEvents_CommandCB, 0, 66);
        e->operationMode = 1;
        e->intParameters[0] = int32_t(morph->GetID());
        e->floatParameters[0] = percent;
        QOREvents_PushEvent(e);
        Pump();
        Frame();
    }

    std::filesystem::path Folder;
    std::string BallPath, LiftedPath;
};

TEST_F(ImportedObjectNormals, FollowEveryEditOfTheShape)
{
    struct TCase {
        const char* Name;
        // Gets the object ready; the normals are compared from here on.
        std::function<void()> Ready;
        std::function<void()> Edit;
        // The mesh whose normals the edit changes: the object's, or its top
        // sub-division level.
        bool OnTheLevel = false;
    };
    const TCase cases[] = {
        {"vertex move (chisel)", [this] { SetMode(1); },
         [this] {
             UseTool(ChiselTools()[0]);
             ASSERT_TRUE(Stroke(0.0f, 0.0f, {{0.05f, 0.0f}, {0.1f, 0.02f}}));
         }},
        {"morph dial",
         [this] {
             ASSERT_TRUE(Project->ImportMorph(LiftedPath.c_str()));
             Pump();
         },
         [this] {
             TKSN_Morph* lifted = nullptr;
             std::unique_ptr<TQORNewStaticList<TKSN_Morph*>> morphs(BallMesh()->GetMorphList());
             for (TKSN_Morph* m : *morphs)
                 if (std::string(m->GetName()) == "Lifted") lifted = m;
             ASSERT_TRUE(lifted);
             DialMorph(lifted, lifted->Strength > 0.5f ? 20.0f : 80.0f);
         }},
        {"unweld", [this] { Command(236); },
         [this] {
             Command(180);
             ASSERT_FALSE(BallMesh()->Welded);
         }},
        {"unweld, then weld",
         [this] {
             Command(236);
             Command(180);
         },
         [this] {
             Command(179);
             ASSERT_TRUE(BallMesh()->Welded);
         }},
        {"undo of a sculpt stroke",
         [this] {
             SetMode(1);
             InitializeBall();
             ASSERT_TRUE(BallMesh()->GetSubD_MaxLevel());
             UseTool(SculptTools()[0]);
             ASSERT_TRUE(Stroke(0.0f, 0.0f, {{0.05f, 0.0f}, {0.1f, 0.02f}}));
             ASSERT_TRUE(Project->UndoList && Project->UndoList->GetLast()->Kind == KSN_UNDO_SCULPT);
         },
         [this] { Command(148); }, true},
        {"subdivide", [this] { Command(236); },
         [this] {
             auto* tool = KSN_FindModeler<TKSN_SubdivideModeler>();
             ASSERT_TRUE(tool);
             const int tab = App->GetToolTypeTab(), polygons = BallMesh()->GetPCount();
             SetMode(4);
             tool->Iterations = 1;
             tool->Smoothing = 0.5f;
             tool->NormalizeSubdivision = false;
             tool->MaximumPolygons = 20000;
             QOREvents_PushEvent(new TQOREvent(TKSN_SubdivideModeler::CommandCB, 0, 1));
             Pump();
             Frame();
             SetMode(tab);
             ASSERT_GT(BallMesh()->GetPCount(), polygons);
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_NO_FATAL_FAILURE(ImportInPlaceOfTheBall());
        ASSERT_NO_FATAL_FAILURE(c.Ready());
        auto edited = [&]() -> TKSN_MeshRoot* {
            return c.OnTheLevel ? static_cast<TKSN_MeshRoot*>(BallMesh()->GetSubD_MaxLevel()) : BallMesh();
        };
        ASSERT_TRUE(edited());
        const std::string before = NormalBytes(edited());
        ASSERT_NO_FATAL_FAILURE(c.Edit());
        TKSN_MeshRoot* mesh = edited();
        ASSERT_TRUE(mesh);
        const std::string after = NormalBytes(mesh);
        EXPECT_TRUE(after != before) << "the edit changed no normal; it shows nothing";
        EXPECT_TRUE(after == FreshNormalBytes(mesh)) << "the normals are not those of the edited shape";
    }
}

} // namespace
