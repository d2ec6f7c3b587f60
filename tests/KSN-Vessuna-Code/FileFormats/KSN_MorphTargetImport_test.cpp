// An OBJ imported as a morph target: where it goes in the mesh's morph tree,
// and the shape that order gives after the steps that sum it again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KSN_InterchangeTestSupport.h"
#include "KSN_Morph.h"
#include "KSN_ObjProjectHooks.h"
#include "KSN_Project_Import.h"
#include "QORString.h"

namespace {

using namespace ksn_interchange_test;

class MorphTargetImport : public ProjectFileFixture {
protected:
    void SetUp() override
    {
        ProjectFileFixture::SetUp();
        KSN_FileFormats_RegisterHooks();
    }
};

// The quad object's positions with vertex 4 lifted by z.
std::string QuadObjLifted(float z)
{
    return QORFormat("v -1 0 0\nv 0 0 0\nv 1 0 0\nv -1 1 0\nv 0 1 %.9g\nv 1 1 0\nf 1 2 5 4\nf 2 3 6 5\n", z);
}

// The shape is summed morph by morph in the tree's order, and the Manager's
// refresh sorts the tree by name without a step. The imported morph is put
// where that sort keeps it: appended instead, the refresh moved it, and the
// next resolve (an edit, Undo and Redo of the import, the project saved and
// opened again) summed in another order and gave other last bits. The two
// morphs already there lift vertex 4 by 1 each and the target by 1.5e-7:
// summed 1, 1.5e-7, 1 it ends at 2; summed 1, 1, 1.5e-7 one bit above.
TEST_F(MorphTargetImport, AnImportedTargetKeepsTheOrderItsShapeWasSummedIn)
{
    App->undoLimit = 64;
    struct TCase {
        const char* first;
        const char* second;
        const char* file;
        const char* imported;   // the name the morph takes
    };
    const TCase cases[] = {
        {"A", "C", "B.obj", "B"},          // between two others
        {"B", "D", "B.obj", "B (1)"},      // a taken name: numbered, after the name it repeats
        {"a", "C", "b.obj", "b"},          // the Manager sorts in any case
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.file + std::string(" beside ") + c.first + ", " + c.second);
        TKSN_Object* object = MakeQuadObject(c.file);
        TKSN_Mesh* mesh = object->Mesh.get();
        Project->SetCurrentObject(object);
        for (const char* name : {c.first, c.second}) AddMorph(mesh, nullptr, name, 1.0f)->GetVertex(4)[2] = 1.0f;
        SortTreeGroupsByNames(mesh->MorphTree, true, true);   // as the Manager keeps the tree
        const fs::path file = PathOf(c.file);
        WriteFile(file, QuadObjLifted(1.5e-7f));

        ++App->frameCounter;
        TKSN_Morph* morph = Project->ImportMorph(file.c_str());
        ASSERT_NE(morph, nullptr) << (Warnings.empty() ? "" : Warnings.back());
        EXPECT_STREQ(morph->GetName(), c.imported);
        const std::vector<std::string> imported = MorphNames(mesh);
        const auto positions = [&] {
            return std::vector<float>(mesh->resolvedVertices, mesh->resolvedVertices + 3 * mesh->GetVCount());
        };
        const std::vector<float> shown = positions();
        EXPECT_EQ(shown[3 * 4 + 2], 2.0f) << "the import summed in the tree's sorted order";
        // Bit for bit: EXPECT_EQ on the float vectors compares them exactly.
        const auto expectShown = [&](const char* after) {
            SCOPED_TRACE(after);
            EXPECT_EQ(MorphNames(mesh), imported);
            object->ResolveVertices(true);
            EXPECT_EQ(positions(), shown);
        };

        SortTreeGroupsByNames(mesh->MorphTree, true, true);   // what the Manager's refresh does
        expectShown("the Manager's refresh");
        ++App->frameCounter;
        Project->Undo();
        object->ResolveVertices(true);
        EXPECT_EQ(positions()[3 * 4 + 2], 2.0f) << "Undo takes the target out";
        EXPECT_EQ(MorphNames(mesh).size() + 1, imported.size());
        ++App->frameCounter;
        Project->Redo();
        expectShown("Undo and Redo of the import");

        ASSERT_TRUE(Save("imported.Kestrune"));
        ASSERT_TRUE(KSN_LoadProjectInPlace(PathOf("imported.Kestrune").c_str(), nullptr));
        object = Project->GetCurrentObject();
        ASSERT_NE(object, nullptr);
        mesh = object->Mesh.get();
        expectShown("the project saved and opened again");
    }
}

} // namespace
