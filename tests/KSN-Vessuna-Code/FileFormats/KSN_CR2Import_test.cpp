// Importing figure files: the mesh, one read-only morph group per actor, the
// full-body join, materials, the linked-geometry paths and malformed files.
#include "KSN_CR2TestSupport.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>

#include "KSN_CR2Import.h"
#include "KSN_Morph.h"
#include "KSN_Union.h"
#include "QORLanguage.h"
#include "QORMaterial.h"
#include "QORString.h"

namespace cr2_test {
namespace {

using CR2ImportTest = CR2Test;

// Looks through the direct children and no deeper, and returns the first match in the sibling
// chain. The parent is dereferenced at once, so it must not be null. A child that is not there
// gives null, which some tests use to show that a group was not made.
TKSN_TreeGroup* ChildNamed(TKSN_TreeGroup* parent, const char* name)
{
    for (TKSN_TreeGroup* g = parent->GetChild(); g; g = g->GetNext())
        if (std::string(g->GetName()) == name) return g;
    return nullptr;
}

// Keeps the sibling order, so a comparison with an expected vector checks the order of the groups
// as well as their names.
std::vector<std::string> ChildNames(TKSN_TreeGroup* parent)
{
    std::vector<std::string> names;
    for (TKSN_TreeGroup* g = parent->GetChild(); g; g = g->GetNext()) names.push_back(g->GetName());
    return names;
}

// Unlike ChildNames, this accepts a null group or one without an item list and returns an empty
// vector, so a missing group shows up as a failed comparison instead of a crash.
std::vector<std::string> ItemNames(TKSN_TreeGroup* group)
{
    std::vector<std::string> names;
    for (int i = 0; group && group->items && i < group->items->Count(); ++i)
        names.push_back((*group->items)[i]->GetName());
    return names;
}

// A null group gives null, so the result of ChildNamed can be passed straight in. The search ends
// at the first item of that name: if it is not a TKSN_Morph, the cast gives null and later items
// are not tried.
TKSN_Morph* MorphIn(TKSN_TreeGroup* group, const char* name)
{
    for (int i = 0; group && group->items && i < group->items->Count(); ++i)
        if (std::string((*group->items)[i]->GetName()) == name) return dynamic_cast<TKSN_Morph*>((*group->items)[i]);
    return nullptr;
}

// The morph's dense deltas (3 per vertex).
std::vector<float> Deltas(TKSN_Mesh* mesh, TKSN_Morph* morph)
{
    // The values are copied before EndUsingMorph, so callers own their vector and need not keep
    // the morph in use. Entry 3 * v + k is axis k of vertex v. The morph must not be null.
    mesh->BeginUsingMorph(morph);
    const float* d = morph->GetPointerToExpandedArray();
    std::vector<float> out(d, d + 3 * size_t(morph->GetVCount()));
    mesh->EndUsingMorph(morph);
    return out;
}

TEST_F(CR2ImportTest, FigureBecomesAnObjectWithReadOnlyMorphGroupsPerActor)
{
    TKSN_Object* object = Import();
    ASSERT_TRUE(object);
    TKSN_Mesh* mesh = object->Mesh.get();
    ASSERT_TRUE(mesh);
    // The object is named after the figure file, not after the OBJ that supplies its geometry;
    // both paths are kept, each in its own field.
    EXPECT_STREQ(object->GetName(), "fig.cr2");
    EXPECT_EQ(object->FileName, Figure.string());
    EXPECT_EQ(object->OBJFileName, Obj.string());
    // Hip has 4 vertices, chest 4 and tail 40, numbered in that order: 0 to 3, 4 to 7 and 8 to 47.
    // The seam points that hip and chest share are counted twice, since the import keeps both
    // copies.
    EXPECT_EQ(mesh->vertexCount, 48);
    EXPECT_FALSE(mesh->Welded) << "the weld of the join does not outlive it";

    TKSN_TreeGroup* import = ChildNamed(mesh->MorphTree, "fig.cr2");
    ASSERT_TRUE(import);
    // hip:1 gives hip_1; the empty groups of the first sections are gone.
    EXPECT_EQ(ChildNames(import), (std::vector<std::string>{"BODY_1", "hip_1", "chest_1", "tail_1"}));
    // The joined dial stands in for the partials it drives in hip and chest, so those partials are
    // absent from the two lists below.
    EXPECT_EQ(ItemNames(ChildNamed(import, "BODY_1")), (std::vector<std::string>{"PBM_Smile"}));
    // A dial that drives one partial leaves it where it was; a partial of another actor's dial stays too.
    EXPECT_EQ(ItemNames(ChildNamed(import, "hip_1")), (std::vector<std::string>{"Lonely"}));
    EXPECT_EQ(ItemNames(ChildNamed(import, "chest_1")), (std::vector<std::string>{"Pinch"}));
    TKSN_Morph* lonely = MorphIn(ChildNamed(import, "hip_1"), "Lonely");
    ASSERT_TRUE(lonely);
    EXPECT_TRUE(lonely->readOnly);
    // An imported morph starts switched off: the figure appears in its base shape until a dial is
    // turned.
    EXPECT_EQ(lonely->Strength, 0.0f);
    // The streamed message is evaluated only when the expectation fails, so front() is not called
    // on an empty list.
    EXPECT_TRUE(Warnings.empty()) << Warnings.front();
    // The set-up after the import gives the figure's morphs their unions, in
    // folders named like the groups, so the morph manager lists them.
    auto* lonelyUnion = dynamic_cast<TKSN_MorphUnion*>(FindThingyFromName(Project->MorphUnions, "Lonely"));
    ASSERT_TRUE(lonelyUnion);
    EXPECT_EQ(lonelyUnion->ItemIDs.Count(), 1);
    EXPECT_EQ(lonelyUnion->ItemIDs[0], lonely->GetID());
    EXPECT_TRUE(FindGroupFromName(Project->MorphUnions, "hip_1"));

    // The loader makes the groups read-only; the project's set-up after the
    // import then files the morphs into folders that mirror the union tree,
    // so there only the morphs' own flag keeps them out of a rewrite.
    TKSN_Object loaded;
    ASSERT_TRUE(Project->LoadCR2File(Figure.c_str(), &loaded));
    TKSN_TreeGroup* loadedImport = ChildNamed(loaded.Mesh->MorphTree, "fig.cr2");
    ASSERT_TRUE(loadedImport);
    EXPECT_TRUE(loadedImport->IsReadOnly());
    EXPECT_EQ(ChildNames(loadedImport), (std::vector<std::string>{"BODY_1", "hip_1", "chest_1", "tail_1"}));
    // The flag is checked on each actor's group as well as on the import's own group above them.
    for (TKSN_TreeGroup* g = loadedImport->GetChild(); g; g = g->GetNext())
        EXPECT_TRUE(g->IsReadOnly()) << g->GetName();
}

TEST_F(CR2ImportTest, FullBodyDialJoinsWeightedPartialsAndSettlesEachSeamOnce)
{
    TKSN_Object* object = Import();
    ASSERT_TRUE(object);
    TKSN_Mesh* mesh = object->Mesh.get();
    TKSN_Morph* smile = MorphIn(ChildNamed(ChildNamed(mesh->MorphTree, "fig.cr2"), "BODY_1"), "PBM_Smile");
    ASSERT_TRUE(smile);
    EXPECT_TRUE(smile->readOnly);
    const std::vector<float> d = Deltas(mesh, smile);
    struct TCase {
        int vertex;
        float z;
        const char* why;
    };
    const TCase cases[] = {
        {0, 1.0f, "moved by hip alone"},
        {1, 0.0f, "unmoved"},
        {2, 1.0f, "seam: chest's 2 x 0.5 is longer than hip's 0.5"},
        {5, 1.0f, "its seam twin"},
        {3, 0.2f, "seam moved only by chest: the class keeps the move"},
        {4, 0.2f, "chest's own seam vertex keeps its move"},
        {6, 0.0f, "unmoved"},
    };
    // Index 3 * vertex + 2 is the z axis, the one the partials move; x is checked as well, to show
    // that the join adds nothing sideways.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_FLOAT_EQ(d[size_t(3 * c.vertex + 2)], c.z) << "vertex " << c.vertex;
        EXPECT_EQ(d[size_t(3 * c.vertex)], 0.0f);
    }
}

// The "Long" target belongs to tail, whose local vertex 0 is mesh vertex 8. Exactly 40 moved
// vertices means that the whole group is filled and that no surplus entry spills over into hip or
// chest.
TEST_F(CR2ImportTest, IndexesBeyondNumbDeltasStoreAtMostTheGroupSize)
{
    TKSN_Object* object = Import();
    ASSERT_TRUE(object);
    TKSN_Mesh* mesh = object->Mesh.get();
    TKSN_Morph* morph = MorphIn(ChildNamed(ChildNamed(mesh->MorphTree, "fig.cr2"), "tail_1"), "Long");
    ASSERT_TRUE(morph);
    const std::vector<float> d = Deltas(mesh, morph);
    int moved = 0;
    for (int v = 0; v < mesh->vertexCount; ++v) moved += d[size_t(3 * v + 1)] != 0.0f ? 1 : 0;
    EXPECT_EQ(moved, 40);
    for (int v = 8; v < 13; ++v) EXPECT_FLOAT_EQ(d[size_t(3 * v + 1)], 0.1f) << "vertex " << v;
}

TEST_F(CR2ImportTest, MaterialsTakeColoursStrengthsAndMapFiles)
{
    TKSN_Object* object = Import();
    ASSERT_TRUE(object);
    TKSN_Mesh* mesh = object->Mesh.get();
    TQORMaterial* skin = KSN_MaterialFromThingy(mesh->Materials->GetItem(0));
    ASSERT_TRUE(skin);
    EXPECT_STREQ(skin->GetName(), "skin");
    TQORMaterialChannel* color = skin->GetChannelFromName("Color");
    EXPECT_FLOAT_EQ(color->Color[1], 0.5f);
    EXPECT_FLOAT_EQ(color->Color[2], 0.25f);
    // The figure names this map in ":Runtime:" form; the import resolves it to a full path in the
    // Runtime folder that holds the figure.
    EXPECT_EQ(std::string(color->GetMapFileName()),
              (Root / "Poser" / "Runtime" / "textures" / "fig" / "skin.jpg").string());
    EXPECT_STREQ(skin->GetChannelFromName("Bump")->GetMapFileName(), "") << "NO_MAP leaves no map";
    // Strength is read independently of the map, so a channel without a picture still keeps its
    // value.
    EXPECT_FLOAT_EQ(skin->GetChannelFromName("Bump")->Strength, 0.5f);
    EXPECT_FLOAT_EQ(skin->GetChannelFromName("Transparency")->Strength, 0.0f);
}

TEST_F(CR2ImportTest, MorphsOffMakesNoGroupButAppliesMaterials)
{
    // Must be set before Import, which reads the option. The colour check at the end expects the
    // same 0.25 as with morphs on, so the option must not skip the material blocks.
    Project->ImportMorphs = false;
    TKSN_Object* object = Import();
    ASSERT_TRUE(object);
    TKSN_Mesh* mesh = object->Mesh.get();
    EXPECT_EQ(ChildNamed(mesh->MorphTree, "fig.cr2"), nullptr);
    TQORMaterial* skin = KSN_MaterialFromThingy(mesh->Materials->GetItem(0));
    EXPECT_FLOAT_EQ(skin->GetChannelFromName("Color")->Color[2], 0.25f);
}

TEST_F(CR2ImportTest, LinkedGeometryForms)
{
    struct TCase {
        const char* name;
        std::string line;
        bool loads;
        std::string warning;
    };
    const std::string objOnDisk = Obj.string();
    const TCase cases[] = {
        {"quoted", "figureResFile \":Runtime:Geometries:fig:fig.obj\"", true, ""},
        {"plain disk path", "figureResFile " + objOnDisk, true, ""},
        {"compressed", "figureResFile :Runtime:Geometries:fig:fig.obz", false,
         "Only CR2 files linked to UNCOMPRESSED OBJ files are supported. This one links to a compressed OBJ file "
         "(OBZ)"},
        {"other type", "figureResFile :Runtime:Geometries:fig:fig.3ds", false,
         "Only CR2 files linked to OBJ files are supported. This one links to a '3ds' file"},
        {"missing", "figureResFile :Runtime:Geometries:fig:none.obj", false, ""},
    };
    // The cases share one project, so objects from the cases that load pile up; the count is
    // therefore compared with its value just before each import.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        Warnings.clear();
        std::vector<std::string> lines = FigureLines();
        // Index 5 is the geometry line of FigureLines. The test for a file without geometry blanks
        // the same index, so a line added before it in FigureLines must be followed in both
        // places.
        lines[5] = c.line;
        WriteFigure(lines);
        const int before = Project->GetObjectCount();
        TKSN_Object* object = Import();
        EXPECT_EQ(object != nullptr, c.loads);
        EXPECT_EQ(Project->GetObjectCount(), before + (c.loads ? 1 : 0));
        // An empty warning means that the text is not checked, not that the import is silent.
        if (!c.warning.empty()) {
            EXPECT_TRUE(HasWarning(c.warning));
        }
    }
}

// A file that names no geometry is not reported as one linked to a '' file:
// the warning names the file and what it lacks, and nothing is added.
TEST_F(CR2ImportTest, AFileWithoutGeometrySaysWhatItLacks)
{
    std::vector<std::string> withoutGeometry = FigureLines();
    withoutGeometry[5] = "";
    const struct {
        const char* name;
        std::vector<std::string> lines;
        std::string warning;
    } cases[] = {
        {"empty", {}, "Cannot import \"" + Figure.string() + "\": the file is empty"},
        {"no figureResFile", withoutGeometry,
         "Cannot import \"" + Figure.string() + "\": it names no figure geometry (no \"figureResFile\" line)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Warnings.clear();
        // The case without lines is made by truncating the file to zero bytes directly instead of
        // going through WriteFigure.
        if (c.lines.empty())
            std::ofstream(Figure, std::ios::binary | std::ios::trunc).flush();
        else
            WriteFigure(c.lines);
        const int before = Project->GetObjectCount();
        EXPECT_EQ(Import(), nullptr);
        EXPECT_EQ(Project->GetObjectCount(), before);
        // Comparing the whole list also proves that no second warning follows the first.
        EXPECT_EQ(Warnings, std::vector<std::string>{c.warning});
    }
}

TEST_F(CR2ImportTest, SizeMismatchAndCustomGeometryWarn)
{
    std::vector<std::string> lines = FigureLines();
    // Pinch claims 5 deltas for the 4-vertex chest; hip carries custom geometry twice.
    std::replace(lines.begin(), lines.end(), std::string("numbDeltas 4"), std::string("numbDeltas 5"));
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i] == "name Hip") {
            lines.insert(lines.begin() + long(i), "geomCustom");
            lines.insert(lines.begin() + long(i), "geomCustom");
            // Needed for the loop to end: the two insertions push "name Hip" from i to i + 2,
            // where the loop would meet it again and insert without end.
            break;
        }
    WriteFigure(lines);
    TKSN_Object* object = Import();
    ASSERT_TRUE(object);
    // The actor is named as in the file, with its ":1", not by the group name "chest_1" used in
    // the morph tree.
    const std::string mismatch = QORFormat(Lang.GetText(294), "Pinch", "chest:1");
    const auto at294 = std::find(Warnings.begin(), Warnings.end(), mismatch);
    const auto at380 = std::find(Warnings.begin(), Warnings.end(), std::string(Lang.GetText(380)));
    ASSERT_NE(at294, Warnings.end());
    ASSERT_NE(at380, Warnings.end());
    // Both iterators point into the same list, so this checks order: the mismatch is reported
    // before the custom geometry.
    EXPECT_LT(at294, at380);
    // The number is 1 although "geomCustom" stands twice in hip.
    EXPECT_TRUE(HasWarning(QORFormat(Lang.GetText(409), 1)));
    // hip's morphs are skipped, the mismatched blocks too: only tail's stays.
    TKSN_TreeGroup* import = ChildNamed(object->Mesh->MorphTree, "fig.cr2");
    // BODY_1 is gone too, because the full-body dial has no partials left to join.
    EXPECT_EQ(ChildNames(import), (std::vector<std::string>{"tail_1"}));
}

TEST_F(CR2ImportTest, MalformedNumbersSkipTheirEntries)
{
    std::vector<std::string> lines = FigureLines();
    for (std::string& line : lines) {
        if (line == "d 0 0 0 1") line = "d 0 0 0 1e99";            // not finite: the line is skipped
        // 4294967336 is 2^32 + 40, so a reader that cut it to 32 bits would get the correct 40 and
        // accept the block. The missing tail_1 group below shows that it was refused.
        if (line == "numbDeltas 40") line = "numbDeltas 4294967336";   // beyond 32 bits: the block is skipped
        if (line == "deltaAddDelta 0.5") line = "deltaAddDelta nan";   // ignored: the weight stays 1
    }
    WriteFigure(lines);
    TKSN_Object* object = Import();
    ASSERT_TRUE(object);
    TKSN_Mesh* mesh = object->Mesh.get();
    TKSN_TreeGroup* import = ChildNamed(mesh->MorphTree, "fig.cr2");
    EXPECT_EQ(ChildNamed(import, "tail_1"), nullptr);
    const std::vector<float> d = Deltas(mesh, MorphIn(ChildNamed(import, "BODY_1"), "PBM_Smile"));
    EXPECT_FLOAT_EQ(d[2], 0.0f);
    // Vertex 5 is chest's local vertex 1, with a delta of 2. At weight 1 it stays 2 and is longer
    // than hip's 0.5 on the same seam point; at the usual 0.5 it would be 1.
    EXPECT_FLOAT_EQ(d[3 * 5 + 2], 2.0f);
}

TEST_F(CR2ImportTest, AWeightedDeltaBeyondFloatIsPassedOverInTheJoin)
{
    // Weight and delta are each finite, their product is not.
    std::vector<std::string> lines = FigureLines();
    for (std::string& line : lines) {
        // 1e30 x 1e10 = 1e40, while the largest float is about 3.4e38, so the product would become
        // infinite.
        if (line == "deltaAddDelta 0.5") line = "deltaAddDelta 1e30";
        if (line == "d 1 0 0 2") line = "d 1 0 0 1e10";
    }
    WriteFigure(lines);
    TKSN_Object* object = Import();
    ASSERT_TRUE(object);
    TKSN_Mesh* mesh = object->Mesh.get();
    const std::vector<float> d =
        Deltas(mesh, MorphIn(ChildNamed(ChildNamed(mesh->MorphTree, "fig.cr2"), "BODY_1"), "PBM_Smile"));
    EXPECT_TRUE(std::all_of(d.begin(), d.end(), [](float x) { return std::isfinite(x); }));
    // The seam class of vertices 2 and 5 keeps hip's move alone.
    EXPECT_FLOAT_EQ(d[3 * 2 + 2], 0.5f);
    // Without the pass-over, chest's infinite move would count as the longer one and win the seam.
    EXPECT_FLOAT_EQ(d[3 * 5 + 2], 0.5f);
}

TEST_F(CR2ImportTest, WhatIsNoPlainFileIsNotOpened)
{
    // An endless device and a pipe nobody writes to would never finish.
    const fs::path pipe = Root / "pipe.cr2", zero = Root / "zero.cr2";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // The device is reached through a link with a figure's extension, so neither the name nor the
    // link itself gives it away; what the link points to has to be examined.
    fs::create_symlink("/dev/zero", zero);
    for (const fs::path& path : {pipe, zero}) {
        SCOPED_TRACE(path);
        Warnings.clear();
        EXPECT_EQ(Import(path), nullptr);
        EXPECT_EQ(Warnings, std::vector<std::string>{"Error opening the file " + path.string()});
    }
    EXPECT_EQ(Project->GetObjectCount(), 0);
}

// A figure file saved with a UTF-8 byte-order mark imports as it does
// without one (the mark hid the first brace, and the last one was refused as
// unmatched).
TEST_F(CR2ImportTest, AByteOrderMarkBeforeTheFirstBraceIsSkipped)
{
    // The temporary stream is destroyed at the end of this statement, which closes the file, so
    // the import below reads it complete.
    std::ofstream(Figure, std::ios::binary) << "\xEF\xBB\xBF" << Printed(FigureLines());
    TKSN_Object* object = Import();
    ASSERT_TRUE(object) << (Warnings.empty() ? "" : Warnings[0]);
    EXPECT_TRUE(Warnings.empty()) << Warnings[0];
    ASSERT_TRUE(object->Mesh);
    EXPECT_EQ(object->Mesh->vertexCount, 48);
}

TEST_F(CR2ImportTest, UnbalancedBracesStopTheImportNamingFileLineAndFault)
{
    struct TCase {
        const char* name;
        std::vector<std::string> extra;
        std::string fault;
    };
    const TCase cases[] = {
        {"stray close", {"}"}, "Error reading the CR2 file ( '}' found without a matching '{' )"},
        {"open without close", {"{"}, "the file ends inside a block"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        Warnings.clear();
        std::vector<std::string> lines = FigureLines();
        // The extra brace goes after a balanced figure, so the fault shows only at the end of the
        // file, once everything before it has been read. Even then no object may be left in the
        // project.
        Append(lines, c.extra);
        WriteFigure(lines);
        EXPECT_EQ(Import(), nullptr);
        EXPECT_EQ(Project->GetObjectCount(), 0);
        // Stops the test here if there is no warning, since the lines below index the first one.
        ASSERT_EQ(Warnings.size(), 1u);
        EXPECT_NE(Warnings[0].find(Figure.string()), std::string::npos) << Warnings[0];
        EXPECT_NE(Warnings[0].find("line "), std::string::npos) << Warnings[0];
        EXPECT_NE(Warnings[0].find(c.fault), std::string::npos) << Warnings[0];
    }
    Warnings.clear();
    // A path that does not exist gets the same message as a pipe or a device.
    EXPECT_EQ(Import(Root / "none.cr2"), nullptr);
    EXPECT_TRUE(HasWarning("Error opening the file " + (Root / "none.cr2").string()));
}

}  // namespace
}  // namespace cr2_test
