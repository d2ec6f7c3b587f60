// Rewriting figure files with the user's morphs, materials and a new OBJ.
#include "KSN_CR2TestSupport.h"

#include <algorithm>
#include <array>

#include "KSN_Application.h"
#include "KSN_CR2Inject.h"
#include "KSN_CR2Tree.h"
#include "KSN_Morph.h"
#include "QORLanguage.h"
#include "QORMaterial.h"
#include "QORString.h"

namespace cr2_test {
namespace {

class CR2InjectTest : public CR2Test {
protected:
    TKSN_Mesh* Mesh = nullptr;
    fs::path Out;

    void SetUp() override
    {
        CR2Test::SetUp();
        fs::create_directories(Root / "out");
        Out = Root / "out" / "fig2.cr2";
        TKSN_Object* object = Import();
        ASSERT_TRUE(object);
        Mesh = object->Mesh.get();
    }

    // A user morph in the top group moving hip's local vertex 1 and chest's local vertex 2.
    TKSN_Morph* MakeMorph(const char* name)
    {
        TKSN_Morph* morph = Mesh->CreateMorph(Mesh->MorphTree);
        morph->SetName("%s", name);
        Mesh->BeginUsingMorph(morph);
        float* d = morph->GetPointerToExpandedArray();
        d[3 * 1 + 0] = 0.1f;
        d[3 * 6 + 1] = 0.2f;
        Mesh->EndUsingMorph(morph);
        return morph;
    }

    std::string Rewrite(const fs::path& source = {})
    {
        Project->InjectMorphsIntoCR2File((source.empty() ? Figure : source).c_str(), Out.c_str());
        return fs::exists(Out) ? ReadAll(Out) : std::string();
    }

    // lines printed at depth tabs deeper.
    static std::string At(int depth, const std::vector<std::string>& lines)
    {
        std::istringstream in(Printed(lines));
        std::string out;
        for (std::string line; std::getline(in, line);) out += std::string(size_t(depth), '\t') + line + "\n";
        return out;
    }

    static std::vector<std::string> Dial(const std::string& name)
    {
        return {"valueParm " + name, "{", "name " + name, "initValue 0", "hidden 0", "forceLimits 4", "min -10000",
                "max 10000", "trackingScale 0.02", "keys", "{", "static 0", "k 0 0", "}", "interpStyleLocked 0", "}"};
    }

    static std::vector<std::string> TargetBlock(const std::string& name, const std::string& figure,
                                                const std::string& body, int numbDeltas,
                                                const std::vector<std::string>& deltas)
    {
        std::vector<std::string> l = {"targetGeom " + name, "{", "name " + name, "initValue 0", "hidden 0",
                                      "forceLimits 4", "min -100000", "max 100000", "trackingScale 0.0196772",
                                      "keys", "{", "static 0", "k 0 0", "}", "interpStyleLocked 0",
                                      "valueOpDeltaAdd", figure, body, name, "deltaAddDelta 1.0",
                                      "indexes " + std::to_string(deltas.size()),
                                      "numbDeltas " + std::to_string(numbDeltas), "deltas", "{"};
        for (const std::string& d : deltas) l.push_back("d " + d);
        l.push_back("}");
        l.push_back("}");
        return l;
    }

    // Removes the first occurrence of block from text; false when it is not there.
    static bool Remove(std::string& text, const std::string& block)
    {
        const size_t at = text.find(block);
        if (at == std::string::npos) return false;
        text.erase(at, block.size());
        return true;
    }
};

TEST_F(CR2InjectTest, MorphBecomesBodyDialAndTargetsOfTheMovedParts)
{
    // Beside the source, in the Runtime folder that holds its picture.
    Out = Figure.parent_path() / "fig2.cr2";
    MakeMorph("Dent");
    std::string out = Rewrite();
    ASSERT_FALSE(out.empty());
    EXPECT_TRUE(Warnings.empty()) << Warnings.front();

    const std::string dent = At(3, Dial("Dent"));
    const std::string hip = At(3, TargetBlock("Dent", "Figure 1", "BODY", 4, {"1 0.10000000 0.00000000 0.00000000"}));
    const std::string chest =
        At(3, TargetBlock("Dent", "Figure 1", "BODY", 4, {"2 0.00000000 0.20000000 0.00000000"}));
    // Dials go first into BODY's channels; the mesh's unmoved "Default Morph" still gets its dial.
    EXPECT_NE(out.find("\t\tchannels \n\t\t{\n" + dent + At(3, Dial("Default Morph"))), std::string::npos);
    EXPECT_NE(out.find("\t\tname Hip\n\t\torigin 0.5 0.5 0\n\t\tendPoint 0.5 1 0\n\t\tchannels \n\t\t{\n" + hip),
              std::string::npos);
    EXPECT_NE(out.find(chest), std::string::npos);
    EXPECT_EQ(out.find("targetGeom Default Morph"), std::string::npos) << "a morph that moves nothing has no target";
    for (const char* imported : {"valueParm PBM_Smile", "valueParm Lonely", "valueParm Pinch", "valueParm Long"})
        EXPECT_EQ(out.find(imported), std::string::npos) << imported << " was imported and is not written again";
    EXPECT_NE(out.find("\t\t\ttextureMap \":Runtime:textures:fig:skin.jpg\"\n\t\t\t0 0\n"), std::string::npos);

    // The output reads back to the same tree.
    std::unique_ptr<TQORCR2TreeNode> back(ImportCR2Tree(Out.c_str(), true));
    ASSERT_TRUE(back);
    FILE* file = std::tmpfile();
    back->PrintTree(file, back->GetChild(), 0);
    std::rewind(file);
    std::string reprinted;
    for (int c; (c = std::fgetc(file)) != EOF;) reprinted += char(c);
    std::fclose(file);
    EXPECT_TRUE(reprinted == out);

    // Without the inserted blocks it is the source, byte for byte.
    EXPECT_TRUE(Remove(out, dent));
    EXPECT_TRUE(Remove(out, At(3, Dial("Default Morph"))));
    EXPECT_TRUE(Remove(out, hip));
    EXPECT_TRUE(Remove(out, chest));
    EXPECT_TRUE(out == ReadAll(Figure)) << out;
    EXPECT_EQ(ReadAll(Figure.parent_path() / "fig2.rsr"), "thumbnail");
    for (int i = 0; i < Mesh->Groups2->GetItemCount(); ++i)
        EXPECT_EQ(Mesh->Groups2->GetItemAs(i)->Pointer, nullptr) << "no link outlives the rewrite's tree";
}

// The seam between hip and chest duplicates two vertices: hip's local 3
// (vertex 3) and chest's local 0 (vertex 4) are one point. A move of one
// copy stays on that copy through import, injection, export and import
// again; a full-body dial that moves both copies alike keeps both.
TEST_F(CR2InjectTest, SeamCopiesKeepTheirOwnDeltasThroughImportAndInjection)
{
    std::vector<std::string> lines = FigureLines();
    const auto insertBefore = [&lines](const std::string& line, const std::vector<std::string>& block) {
        const auto at = std::find(lines.begin(), lines.end(), line);
        ASSERT_NE(at, lines.end()) << line;
        lines.insert(at, block.begin(), block.end());
    };
    insertBefore("targetGeom Lonely", Target("CopyA", "hip:1", "CopyA", "", 4, {"3 0 0 1"}));
    insertBefore("targetGeom Lonely", Target("Both", "BODY:1", "Both", "1", 4, {"3 0 0 3"}));
    insertBefore("targetGeom Pinch", Target("CopyB", "chest:1", "CopyB", "", 4, {"0 0 0 2"}));
    insertBefore("targetGeom Pinch", Target("Both", "BODY:1", "Both", "1", 4, {"0 0 0 3"}));
    const fs::path seams = Root / "Poser" / "Runtime" / "Libraries" / "Character" / "seams.cr2";
    WriteFigure(lines, seams);

    struct TExpected {
        const char* Name;
        float A, B;   // z of vertex 3 and of vertex 4
    };
    const TExpected expected[] = {{"CopyA", 1.0f, 0.0f}, {"CopyB", 0.0f, 2.0f}, {"Both", 3.0f, 3.0f}};
    const auto check = [&](TKSN_Mesh* mesh, const char* when) {
        SCOPED_TRACE(when);
        for (const TExpected& e : expected) {
            SCOPED_TRACE(e.Name);
            TKSN_Morph* morph = nullptr;
            std::unique_ptr<TQORNewStaticList<TKSN_Morph*>> morphs(mesh->GetMorphList());
            for (TKSN_Morph* m : *morphs)
                if (std::string(m->GetName()) == e.Name) morph = m;
            ASSERT_NE(morph, nullptr);
            mesh->BeginUsingMorph(morph);
            const float* d = morph->GetPointerToExpandedArray();
            EXPECT_EQ(d[3 * 3 + 2], e.A);
            EXPECT_EQ(d[3 * 4 + 2], e.B);
            for (int v = 0; v < mesh->vertexCount; ++v) {
                if (v != 3 && v != 4) {
                    EXPECT_EQ(d[3 * v + 2], 0.0f) << v;
                }
            }
            mesh->EndUsingMorph(morph);
        }
    };
    TKSN_Object* imported = Import(seams);
    ASSERT_TRUE(imported);
    check(imported->Mesh.get(), "after import");

    // The same three shapes as the user's own morphs, written into the figure.
    Mesh = imported->Mesh.get();
    for (const TExpected& e : expected) {
        TKSN_Morph* morph = Mesh->CreateMorph(Mesh->MorphTree);
        morph->SetName("%s", e.Name);
        Mesh->BeginUsingMorph(morph);
        float* d = morph->GetPointerToExpandedArray();
        d[3 * 3 + 2] = e.A;
        d[3 * 4 + 2] = e.B;
        Mesh->EndUsingMorph(morph);
    }
    // Beside the source, where the figure finds its geometry.
    const fs::path written = Figure.parent_path() / "seams2.cr2";
    Project->InjectMorphsIntoCR2File(Figure.c_str(), written.c_str());
    ASSERT_TRUE(fs::exists(written));
    TKSN_Object* again = Import(written);
    ASSERT_TRUE(again) << (Warnings.empty() ? std::string() : Warnings.back());
    check(again->Mesh.get(), "after injection and a second import");
}

// A figure imported welded is sculpted through the weld's representatives:
// the seam vertex that hip (vertex 3) and chest (vertex 4) each carry moves
// in both body parts' targets, in the figure and in the pose file, whichever
// copy represents it; otherwise the parts come apart along the seam.
TEST_F(CR2InjectTest, AWeldedSeamMovesInBothPartsTargets)
{
    Project->WeldOnImport = true;
    TKSN_Object* welded = Import();
    ASSERT_TRUE(welded);
    Mesh = welded->Mesh.get();
    ASSERT_TRUE(Mesh->Welded);
    const int master = Mesh->VertexInfo[4].WeldMaster;
    ASSERT_TRUE(master == 3 || (master == 4 && Mesh->VertexInfo[3].WeldMaster == 4)) << master;

    TKSN_Morph* morph = Mesh->CreateMorph(Mesh->MorphTree);
    morph->SetName("%s", "Seam");
    Mesh->BeginUsingMorph(morph);
    morph->GetPointerToExpandedArray()[3 * master + 2] = 0.5f;
    Mesh->EndUsingMorph(morph);
    Mesh->SetCurrentMorph(morph);

    // With a new OBJ, which keeps both copies: they lie in one place.
    Project->CR2SaveNewOBJ = true;
    const fs::path newObj = Root / "Poser" / "Runtime" / "Geometries" / "fig" / "seam.OBJ";
    Dialogs.Choices.push_back(newObj.string());
    const fs::path pose = Root / "out" / "Seam.pz2";
    Project->InjectMorphsIntoCR2File(Figure.c_str(), Out.c_str());
    std::vector<std::string> vertices;
    std::istringstream obj(ReadAll(newObj));
    for (std::string line; std::getline(obj, line);)
        if (line.rfind("v ", 0) == 0) vertices.push_back(line);
    ASSERT_EQ(vertices.size(), 48u);
    EXPECT_EQ(vertices[3], "v 0.00000000 1.00000000 0.50000000");
    EXPECT_EQ(vertices[4], vertices[3]);
    Project->ExportMORFile(pose.c_str(), "Seam", false);
    for (const fs::path& path : {Out, pose}) {
        SCOPED_TRACE(path.filename().string());
        const std::string text = ReadAll(path);
        // The last section of each actor holds its targets.
        const size_t hip = text.rfind("actor hip:1\n");
        const size_t chest = text.find("actor chest:1\n", hip);
        ASSERT_NE(hip, std::string::npos) << text;
        ASSERT_NE(chest, std::string::npos) << text;
        // Hip's local vertex 3 and chest's local vertex 0 are the two copies.
        const std::string hipPart = text.substr(hip, chest - hip), chestPart = text.substr(chest);
        EXPECT_NE(hipPart.find("d 3 0.00000000 0.00000000 0.50000000\n"), std::string::npos) << text;
        EXPECT_NE(chestPart.find("d 0 0.00000000 0.00000000 0.50000000\n"), std::string::npos) << text;
    }
}

// The figure's own "Seam" moves the chest's copy of a welded seam vertex and
// not the hip's; the target refilled with the sculpt and the figure's moves
// gives both copies the same sum, or the seam opens in the figure.
TEST_F(CR2InjectTest, ARefilledTargetKeepsAWeldedSeamClosed)
{
    // Chest's own "Seam" moves its local vertex 0; hip has no such target.
    std::vector<std::string> lines = FigureLines();
    const auto chestChannels = std::find(lines.begin(), lines.end(), "name Chest");
    ASSERT_NE(chestChannels, lines.end());
    const auto open = std::find(chestChannels, lines.end(), "{");
    ASSERT_NE(open, lines.end());
    const std::vector<std::string> seam = Target("Seam", "BODY:1", "Seam", "1", 4, {"0 0 0 0.4"});
    lines.insert(open + 1, seam.begin(), seam.end());
    WriteFigure(lines);
    Project->WeldOnImport = true;
    TKSN_Object* welded = Import();
    ASSERT_TRUE(welded);
    Mesh = welded->Mesh.get();
    ASSERT_TRUE(Mesh->Welded);
    const int master = Mesh->VertexInfo[4].WeldMaster;
    TKSN_Morph* morph = Mesh->CreateMorph(Mesh->MorphTree);
    morph->SetName("%s", "Seam");
    Mesh->BeginUsingMorph(morph);
    morph->GetPointerToExpandedArray()[3 * master + 2] = 0.5f;
    Mesh->EndUsingMorph(morph);

    const std::string text = Rewrite();
    const size_t hip = text.rfind("actor hip:1\n");
    const size_t chest = text.find("actor chest:1\n", hip);
    ASSERT_NE(hip, std::string::npos) << text;
    ASSERT_NE(chest, std::string::npos) << text;
    // Hip's local vertex 3 and chest's local vertex 0 are the two copies.
    const auto seamDelta = [](const std::string& part, const std::string& index) {
        const std::string line = "\td " + index + " ";
        const size_t at = part.find(line);
        if (at == std::string::npos) return std::string();
        return part.substr(at + line.size(), part.find('\n', at) - at - line.size());
    };
    const std::string hipCopy = seamDelta(text.substr(hip, chest - hip), "3");
    EXPECT_FALSE(hipCopy.empty()) << text;
    EXPECT_EQ(hipCopy, seamDelta(text.substr(chest), "0")) << text;
}

TEST_F(CR2InjectTest, ExistingTargetOfThatNameIsRefilledInPlace)
{
    MakeMorph("Bulge");
    const std::string out = Rewrite();
    const std::string hip =
        At(3, TargetBlock("Bulge", "Figure 1", "BODY", 4, {"1 0.10000000 0.00000000 0.00000000"}));
    // Still the first entry of hip's channels, followed by the source's next target.
    EXPECT_NE(out.find("\t\tchannels \n\t\t{\n" + hip + "\t\t\ttargetGeom Lonely\n"), std::string::npos) << out;
    size_t count = 0;
    for (size_t at = out.find("targetGeom Bulge\n"); at != std::string::npos; at = out.find("targetGeom Bulge\n", at + 1))
        ++count;
    EXPECT_EQ(count, 2u) << "hip's and chest's, each refilled";
    EXPECT_EQ(out.find("d 0 0 0 1\n"), std::string::npos);
}

// A dial BODY already has is reused as it stands, in the first rewrite (the
// source's own "Old") and in the rewrite of a figure written before
// ("Dent"): one dial per name, however often the figure is written. Each
// writing added one more, two channels of one name that the targets, which
// name their dial, cannot tell apart.
TEST_F(CR2InjectTest, ADialBodyHasIsReusedNotAddedAgain)
{
    MakeMorph("Dent");
    MakeMorph("Old");
    auto count = [](const std::string& text, const std::string& line) {
        size_t n = 0;
        for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
        return n;
    };
    const std::string sourceDial = At(3, {"valueParm Old", "{", "name Old", "}"});
    Out = Figure.parent_path() / "first.cr2";
    const std::string first = Rewrite();
    const fs::path firstPath = Out;
    Out = Figure.parent_path() / "second.cr2";
    const std::string second = Rewrite(firstPath);
    Out = Figure.parent_path() / "third.cr2";
    const std::string third = Rewrite(Out.parent_path() / "second.cr2");
    for (const std::string* out : {&first, &second, &third}) {
        ASSERT_FALSE(out->empty());
        EXPECT_EQ(count(*out, "\tvalueParm Dent\n"), 1u) << *out;
        EXPECT_EQ(count(*out, "\tvalueParm Old\n"), 1u) << *out;
        EXPECT_NE(out->find("\t\tchannels \n\t\t{\n" + At(3, Dial("Dent")) + At(3, Dial("Default Morph")) + sourceDial),
                  std::string::npos)
            << "the source's dial unchanged after the added ones\n" << *out;
        EXPECT_EQ(count(*out, "targetGeom Dent\n"), 2u) << "hip's and chest's, refilled in place";
        EXPECT_EQ(count(*out, "targetGeom Old\n"), 2u);
    }
    EXPECT_TRUE(first == second && second == third) << "a figure written from its copy is that copy again";
}

// A part's vertex list naming vertices the morph does not have (gone stale,
// or a hand-made figure) neither counts them nor reads past the deltas: the
// target lists what moved, and its count says as many.
TEST_F(CR2InjectTest, VerticesBeyondTheMorphAreNeitherCountedNorRead)
{
    TKSN_Morph* morph = MakeMorph("Dent");
    TQORGroup2* hip = nullptr;
    for (int i = 0; i < Mesh->Groups2->GetItemCount(); ++i)
        if (std::string(Mesh->Groups2->GetItemAs(i)->GetName()) == "hip") hip = Mesh->Groups2->GetItemAs(i);
    ASSERT_TRUE(hip);
    ASSERT_EQ(hip->VertexCount, 4);
    const int saved[2] = {hip->Vertices[0], hip->Vertices[2]};
    hip->Vertices[0] = morph->GetVCount();          // one past the last
    hip->Vertices[2] = morph->GetVCount() + 100000;  // far past it
    const std::string out = Rewrite();
    hip->Vertices[0] = saved[0], hip->Vertices[2] = saved[1];
    EXPECT_NE(out.find(At(3, TargetBlock("Dent", "Figure 1", "BODY", 4, {"1 0.10000000 0.00000000 0.00000000"}))),
              std::string::npos)
        << out;
}

TEST_F(CR2InjectTest, MaterialsWriteCurrentMapsColoursAndStrengths)
{
    TQORMaterial* tail = KSN_MaterialFromThingy(Mesh->Materials->GetItem(1));
    ASSERT_STREQ(tail->GetName(), "tailskin");
    TQORMaterialChannel* color = tail->GetChannelFromName("Color");
    color->SetMapFileName("/Poser/Runtime/textures/new/paint.png");
    color->Color[0] = 0.5f;
    // Written outside any Runtime folder, the figure names the map by its
    // path: a ":Runtime:" name would be looked for beside the figure.
    const std::string out = Rewrite();
    EXPECT_NE(out.find("\t\tmaterial tailskin\n\t\t{\n\t\t\tKdColor 0.5000 0.2000 0.3000 1.0\n"
                       "\t\t\ttextureMap \"/Poser/Runtime/textures/new/paint.png\"\n\t\t\t0 0\n\t\t}\n"),
              std::string::npos)
        << out;
    // A skin without a map in the mesh is written as NO_MAP.
    TQORMaterial* skin = KSN_MaterialFromThingy(Mesh->Materials->GetItem(0));
    skin->GetChannelFromName("Color")->SetMapFileName("");
    EXPECT_NE(Rewrite().find("\t\t\ttextureMap NO_MAP\n\t\t\t0 0\n"), std::string::npos);
}

TEST_F(CR2InjectTest, NewObjIsWrittenAndLinkedOrTheRewriteIsCancelled)
{
    Project->CR2SaveNewOBJ = true;
    const fs::path newObj = Root / "Poser" / "Runtime" / "Geometries" / "fig" / "new.OBJ";   // the save dialog gives the OBJ extension its own spelling
    Dialogs.Choices.push_back(newObj.string());
    std::string out = Rewrite();
    EXPECT_TRUE(fs::exists(newObj)) << (Warnings.empty() ? std::string() : Warnings.front());
    std::istringstream obj(ReadAll(newObj));
    int vertices = 0;
    for (std::string line; std::getline(obj, line);) vertices += line.rfind("v ", 0) == 0 ? 1 : 0;
    EXPECT_EQ(vertices, 48) << "the figure's own vertex numbering, duplicates kept";
    // The figure is written outside any Runtime folder: it names its OBJ by the path.
    EXPECT_NE(out.find("\tfigureResFile " + newObj.string() + "\n"), std::string::npos) << out;

    fs::remove(Out);
    fs::remove(Root / "out" / "fig2.rsr");
    Warnings.clear();
    out = Rewrite();   // no choice left: the dialog is cancelled
    EXPECT_TRUE(HasWarning(Lang.GetText(1033)));
    EXPECT_TRUE(fs::is_empty(Root / "out")) << "no CR2, no thumbnail, no part file";
}

// A figure written outside any Runtime folder names its OBJ by the path, as
// it stands: the geometry line's parameter is the rest of the line, blanks
// inside it included, so a path with blanks reads back whole, whether the
// OBJ is a new one written with the figure or the one it had.
TEST_F(CR2InjectTest, AnObjPathWithBlanksReadsBackFromTheWrittenFigure)
{
    fs::create_directories(Root / "my figures" / "two  blanks");
    const fs::path moved = Root / "my figures" / "fig obj.obj";
    fs::copy_file(Obj, moved);
    std::vector<std::string> lines = FigureLines();
    for (std::string& line : lines)
        if (line.rfind("figureResFile ", 0) == 0) line = "figureResFile " + moved.string();
    const fs::path source = Root / "my figures" / "source fig.cr2";
    WriteFigure(lines, source);
    struct Case {
        const char* name;
        bool newObj;
        fs::path obj;   // what the written figure must link
    };
    const Case cases[] = {
        {"the figure's own OBJ", false, moved},
        {"a new OBJ", true, Root / "my figures" / "two  blanks" / "new fig.OBJ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Project->CR2SaveNewOBJ = c.newObj;
        if (c.newObj) Dialogs.Choices.push_back(c.obj.string());
        Out = Root / "out" / "written fig.cr2";
        const std::string out = Rewrite(source);
        EXPECT_NE(out.find("\tfigureResFile " + c.obj.string() + "\n"), std::string::npos) << out;
        Warnings.clear();
        TKSN_Object* back = Import(Out);
        ASSERT_TRUE(back) << (Warnings.empty() ? std::string() : Warnings.back());
        EXPECT_EQ(fs::path(back->OBJFileName), c.obj);
        EXPECT_EQ(back->Mesh->GetVCount(), Mesh->GetVCount());
    }
}

TEST_F(CR2InjectTest, NewObjThatCannotBeWrittenStopsTheRewrite)
{
    MakeMorph("Dent");
    Project->CR2SaveNewOBJ = true;
    const fs::path newObj = Root / "missing" / "new.OBJ";
    Dialogs.Choices.push_back(newObj.string());
    Rewrite();
    EXPECT_TRUE(HasWarning(QORFormat(Lang.GetText(1020), newObj.c_str())));
    EXPECT_TRUE(fs::is_empty(Root / "out")) << "no figure pointing at a missing OBJ, no thumbnail, no part file";
}

TEST_F(CR2InjectTest, OutputThatCannotBeCreatedWritesNothing)
{
    MakeMorph("Dent");
    Out = Root / "missing" / "fig2.cr2";
    Project->CR2SaveNewOBJ = true;
    Dialogs.Choices.push_back((Root / "out" / "new.obj").string());
    Rewrite();
    EXPECT_TRUE(HasWarning(QORFormat(Lang.GetText(1020), Out.c_str())));
    EXPECT_FALSE(fs::exists(Root / "missing"));
    EXPECT_TRUE(fs::is_empty(Root / "out")) << "the check comes before anything is written";
    EXPECT_TRUE(Dialogs.FileRequests.empty());
}

TEST_F(CR2InjectTest, SecondRewriteOfAnotherFigureCarriesNoNameOrLinkOver)
{
    MakeMorph("Dent");
    ASSERT_NE(Rewrite().find("Figure 1"), std::string::npos);

    // Another figure: only hip, and a figure block naming neither figure nor root.
    std::vector<std::string> other = {"{",        "figureResFile :Runtime:Geometries:fig:fig.obj",
                                      "actor hip:1", "{", "}", "actor hip:1", "{", "channels", "{", "}", "}",
                                      "figure", "{", "}", "}"};
    const fs::path otherPath = Root / "Poser" / "Runtime" / "Libraries" / "Character" / "other.cr2";
    WriteFigure(other, otherPath);
    Project->CR2SetupFullBodyMorphs = false;
    const std::string out = Rewrite(otherPath);
    EXPECT_EQ(out.find("Figure 1"), std::string::npos);
    EXPECT_EQ(out.find("BODY"), std::string::npos);
    EXPECT_NE(out.find("\t\t\t\tvalueOpDeltaAdd \n\t\t\t\t \n\t\t\t\t \n\t\t\t\tDent \n"), std::string::npos) << out;
    size_t targets = 0;
    for (size_t at = out.find("targetGeom"); at != std::string::npos; at = out.find("targetGeom", at + 1)) ++targets;
    EXPECT_EQ(targets, 1u) << "only hip is linked";
}

// The line that names a target's dial names it byte for byte, whatever its
// blanks: written with one blank less, "Big  Nose" drove a dial BODY does
// not have, and the figure read back brought the morph as "Big Nose".
TEST_F(CR2InjectTest, DialLinesNameTheMorphByteForByte)
{
    const struct {
        const char* Name;
        const char* Line;   // as printed: a one-word name keeps the blank of an empty parameter
    } cases[] = {
        {"Dent", "Dent "}, {"Wide Hips", "Wide Hips"}, {"Big  Nose", "Big  Nose"}, {"A  b   C", "A  b   C"}};
    for (const auto& c : cases) MakeMorph(c.Name);
    const fs::path written = Figure.parent_path() / "names.cr2";
    Project->InjectMorphsIntoCR2File(Figure.c_str(), written.c_str());
    const std::string out = ReadAll(written);
    ASSERT_FALSE(out.empty());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_NE(out.find(std::string("\t\t\tvalueParm ") + c.Name + "\n"), std::string::npos);
        size_t targets = 0;
        for (size_t at = out.find(std::string("\t\t\t\tBODY \n\t\t\t\t") + c.Line + "\n\t\t\t\tdeltaAddDelta");
             at != std::string::npos;
             at = out.find(std::string("\t\t\t\tBODY \n\t\t\t\t") + c.Line + "\n\t\t\t\tdeltaAddDelta", at + 1))
            ++targets;
        EXPECT_EQ(targets, 2u) << "hip's and chest's target name the dial\n" << out;
    }

    TKSN_Object* back = Import(written);
    ASSERT_TRUE(back);
    std::vector<std::string> names;
    std::unique_ptr<TQORNewStaticList<TKSN_Morph*>> morphs(back->Mesh->GetMorphList());
    for (TKSN_Morph* m : *morphs) names.push_back(m->GetName());
    for (const auto& c : cases)
        EXPECT_EQ(std::count(names.begin(), names.end(), c.Name), 1) << c.Name << " comes back joined, by its name";
}

// A morph whose name begins with a brace would stand as "{Big}" on its dial's
// line, which opens a block: the written figure could not be read again, not
// even as the source of the next rewrite. It is left out with a warning that
// names it; a brace further inside a name is written.
TEST_F(CR2InjectTest, AMorphNamedWithALeadingBraceIsLeftOutAndSaid)
{
    const struct {
        const char* Name;
        bool Written;
    } cases[] = {{"{Big}", false}, {"}Close", false}, {"Mid{dle}", true}, {"Dent", true}};
    for (const auto& c : cases) MakeMorph(c.Name);
    const std::string out = Rewrite();
    ASSERT_FALSE(out.empty());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(out.find(std::string("valueParm ") + c.Name + "\n") != std::string::npos, c.Written);
        EXPECT_EQ(out.find(std::string("targetGeom ") + c.Name + "\n") != std::string::npos, c.Written);
        EXPECT_EQ(HasWarning(QORFormat("The morph \"%s\" was not written into the figure: a name that begins with "
                                       "a brace cannot stand on a line of its own in a CR2 file.",
                                       c.Name)),
                  !c.Written);
    }
    std::unique_ptr<TQORCR2TreeNode> back(ImportCR2Tree(Out.c_str(), true));
    EXPECT_TRUE(back) << "the written figure reads as a tree";
}

TEST_F(CR2InjectTest, FigureAndRootNamedByReferenceAreWrittenResolved)
{
    MakeMorph("Dent");
    std::vector<std::string> lines = FigureLines();
    for (std::string& line : lines) {
        if (line == "name Figure 1") line = "name GetStringRes(1024,64)";
        if (line == "root BODY") line = "root GetStringRes(1024,60)";
    }
    const fs::path byReference = Root / "Poser" / "Runtime" / "Libraries" / "Character" / "reference.cr2";
    WriteFigure(lines, byReference);
    const std::string out = Rewrite(byReference);
    const std::string hip =
        At(3, TargetBlock("Dent", "Left Finger 1", "Right Finger 3", 4, {"1 0.10000000 0.00000000 0.00000000"}));
    EXPECT_NE(out.find(hip), std::string::npos) << out;
    EXPECT_EQ(out.find("valueOpDeltaAdd \n\t\t\t\tGetStringRes"), std::string::npos);
}

// A figure block without a root entry: the targets name the BODY actor the
// dial is written into. Their line stood empty, and the figure read back
// brought the dial as a morph of each part alone.
TEST_F(CR2InjectTest, TargetsOfAFigureWithoutRootNameTheBodyActor)
{
    MakeMorph("Dent");
    std::vector<std::string> lines = FigureLines();
    lines.erase(std::find(lines.begin(), lines.end(), "root BODY"));
    const fs::path rootless = Root / "Poser" / "Runtime" / "Libraries" / "Character" / "rootless.cr2";
    WriteFigure(lines, rootless);
    const std::string out = Rewrite(rootless);
    EXPECT_NE(out.find(At(3, TargetBlock("Dent", "Figure 1", "BODY:1", 4, {"1 0.10000000 0.00000000 0.00000000"}))),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("\t\t\t\t \n"), std::string::npos) << "no empty line";
}

TEST_F(CR2InjectTest, AutoRigMovesTheJointsOfReshapedParts)
{
    std::vector<float> p(size_t(Mesh->vertexCount) * 3);
    Mesh->GetResolvedVertexArray(p.data(), Mesh->vertexCount);
    for (int v = 0; v < 4; ++v) p[size_t(3 * v)] *= 2.0f;   // hip twice as wide
    Mesh->SetResolvedVertexArray(p.data(), Mesh->vertexCount);
    EXPECT_NE(Rewrite().find("\t\tname Hip\n\t\torigin 0.5 0.5 0\n"), std::string::npos) << "re-rig is off";
    Project->CR2AutoRig = true;
    EXPECT_NE(Rewrite().find("\t\tname Hip\n\t\torigin 1.000000 0.500000 0.000000\n"), std::string::npos);
}

TEST_F(CR2InjectTest, MissingBodyStopsInjectionButNotTheRewrite)
{
    MakeMorph("Dent");
    std::vector<std::string> lines = FigureLines();
    for (std::string& line : lines)
        if (line == "actor BODY:1") line = "actor torso:1";
    const fs::path noBody = Root / "Poser" / "Runtime" / "Libraries" / "Character" / "nobody.cr2";
    WriteFigure(lines, noBody);
    const std::string out = Rewrite(noBody);
    EXPECT_TRUE(HasWarning(QORFormat(Lang.GetText(1029), 1)));
    ASSERT_FALSE(Dialogs.Boxes.empty());
    EXPECT_EQ(Dialogs.Boxes.back().Text, "Cannot find the body node! (2)");
    EXPECT_EQ(out.find("Dent"), std::string::npos);
    EXPECT_NE(out.find("material skin"), std::string::npos);
}

// A figure whose chest is named with two words ("left arm", as an OBJ line
// "g left arm" names it) beside fig.cr2, on an OBJ of its own. The mesh
// resolves no vertex map for such a group.
fs::path WriteArmFigure(const fs::path& root, const fs::path& figure)
{
    std::string obj = FigureObj();
    obj.replace(obj.find("g chest\n"), 8, "g left arm\n");
    std::ofstream(root / "Poser" / "Runtime" / "Geometries" / "fig" / "arm.obj", std::ios::binary) << obj;
    std::vector<std::string> lines = FigureLines();
    for (std::string& line : lines) {
        if (line == "figureResFile :Runtime:Geometries:fig:fig.obj")
            line = "figureResFile :Runtime:Geometries:fig:arm.obj";
        if (line == "actor chest:1") line = "actor left arm:1";
    }
    const fs::path path = figure.parent_path() / "arm.cr2";
    std::ofstream(path, std::ios::binary) << Printed(lines);
    return path;
}

TKSN_Morph* MorphNamed(TKSN_Mesh* mesh, const char* name)
{
    std::unique_ptr<TQORNewStaticList<TKSN_Morph*>> morphs(mesh->GetMorphList());
    for (TKSN_Morph* m : *morphs)
        if (std::string(m->GetName()) == name) return m;
    return nullptr;
}

// The morph's delta of one vertex.
std::vector<float> DeltaOf(TKSN_Mesh* mesh, TKSN_Morph* morph, int vertex)
{
    mesh->BeginUsingMorph(morph);
    const float* d = morph->GetPointerToExpandedArray() + 3 * vertex;
    std::vector<float> out(d, d + 3);
    mesh->EndUsingMorph(morph);
    return out;
}

// The targets of a part named with several words: the figure's own are
// read (they were out of sync with a part of no vertices and dropped with a
// warning), and a morph the user makes on that part is written into its
// target (it was left out without a word) and read back.
TEST_F(CR2InjectTest, APartNamedWithSeveralWordsKeepsItsTargets)
{
    const fs::path arm = WriteArmFigure(Root, Figure);
    Warnings.clear();
    TKSN_Object* object = Import(arm);
    ASSERT_TRUE(object);
    EXPECT_TRUE(Warnings.empty()) << Warnings.front();
    Mesh = object->Mesh.get();
    // "Pinch" moves the arm's local vertex 3 (vertex 7); "Bulge" the arm's 1 and 0 at half weight.
    TKSN_Morph* pinch = MorphNamed(Mesh, "Pinch");
    ASSERT_TRUE(pinch);
    EXPECT_EQ(DeltaOf(Mesh, pinch, 7), (std::vector<float>{1, 0, 0}));
    TKSN_Morph* bulge = MorphNamed(Mesh, "PBM_Smile");
    ASSERT_TRUE(bulge);
    EXPECT_FLOAT_EQ(DeltaOf(Mesh, bulge, 5)[2], 1.0f);
    EXPECT_FLOAT_EQ(DeltaOf(Mesh, bulge, 4)[2], 0.2f);

    MakeMorph("Dent");   // hip's local 1, the arm's local 2
    const fs::path written = Figure.parent_path() / "arm2.cr2";
    Project->InjectMorphsIntoCR2File(arm.c_str(), written.c_str());
    const std::string out = ReadAll(written);
    const size_t part = out.rfind("\tactor left arm:1\n");
    ASSERT_NE(part, std::string::npos) << out;
    const std::string target = At(3, TargetBlock("Dent", "Figure 1", "BODY", 4, {"2 0.00000000 0.20000000 0.00000000"}));
    EXPECT_NE(out.find(target, part), std::string::npos) << out;

    TKSN_Object* back = Import(written);
    ASSERT_TRUE(back);
    TKSN_Morph* dent = nullptr;
    std::unique_ptr<TQORNewStaticList<TKSN_Morph*>> morphs(back->Mesh->GetMorphList());
    for (TKSN_Morph* m : *morphs)
        if (std::string(m->GetName()) == "Dent" && m->readOnly) dent = m;
    ASSERT_TRUE(dent) << "read from the written figure";
    EXPECT_EQ(DeltaOf(back->Mesh.get(), dent, 1), (std::vector<float>{0.1f, 0, 0}));
    EXPECT_EQ(DeltaOf(back->Mesh.get(), dent, 6), (std::vector<float>{0, 0.2f, 0}));
}

// A map or a new OBJ is named as the written figure reads it back. A
// ":Runtime:" path is read as a place in the Runtime folder that holds the
// figure, or beside a figure outside any; so the figure names a file in
// that form only where it comes back to the same file.
TEST(CR2PathForFigure, PoserFormOnlyWhereTheFigureReadsItBack)
{
    struct Case {
        const char* file;
        const char* figure;   // null: no figure to read it back
        const char* written;
    };
    const Case cases[] = {
        {"/P/Runtime/textures/skin.jpg", "/P/Runtime/Libraries/Character/a.cr2", ":Runtime:textures:skin.jpg"},
        {"/P/Runtime/textures/skin.jpg", "/P/Runtime/a.cr2", ":Runtime:textures:skin.jpg"},
        {"/P/runtime/textures/skin.jpg", "/P/Runtime/Libraries/a.cr2", ":runtime:textures:skin.jpg"},
        {"/P/Runtime/textures/skin.jpg", "/home/u/a.cr2", "/P/Runtime/textures/skin.jpg"},
        {"/P/Runtime/textures/skin.jpg", "a.cr2", "/P/Runtime/textures/skin.jpg"},
        {"/P/Runtime/textures/skin.jpg", "/Q/Runtime/Libraries/a.cr2", "/P/Runtime/textures/skin.jpg"},
        {"/P/Runtime/textures/skin.jpg", nullptr, ":Runtime:textures:skin.jpg"},
        {"/maps/skin.jpg", "/P/Runtime/Libraries/a.cr2", "/maps/skin.jpg"},
        {"skin.jpg", "/P/Runtime/Libraries/a.cr2", "skin.jpg"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CR2_PathForFigure(c.file, c.figure), c.written) << c.file << " in " << (c.figure ? c.figure : "-");
}

// A figure written outside a Runtime folder, with its new OBJ beside it or
// in the Runtime folder: the written figure finds its geometry and names
// its skin's picture where it lies. The picture was named in ":Runtime:"
// form, which that figure looks for beside itself, and the import asked
// for it; an OBJ in the Runtime folder was not found at all.
TEST_F(CR2InjectTest, AFigureWrittenOutsideARuntimeFolderReadsBackItsPictureAndGeometry)
{
    const std::string skin = (Root / "Poser" / "Runtime" / "textures" / "fig" / "skin.jpg").string();
    TKSN_Object* figure = Project->GetCurrentObject();
    for (const fs::path& newObj :
         {Root / "out" / "new.OBJ", Root / "Poser" / "Runtime" / "Geometries" / "fig" / "new.OBJ"}) {
        SCOPED_TRACE(newObj.string());
        Project->SetCurrentObject(figure);
        Project->CR2SaveNewOBJ = true;
        Dialogs.Choices.push_back(newObj.string());
        const std::string out = Rewrite();
        EXPECT_NE(out.find("\tfigureResFile " + newObj.string() + "\n"), std::string::npos) << out;
        EXPECT_NE(out.find("\t\t\ttextureMap \"" + skin + "\"\n\t\t\t0 0\n"), std::string::npos) << out;

        Warnings.clear();
        TKSN_Object* back = Import(Out);
        ASSERT_TRUE(back) << (Warnings.empty() ? std::string() : Warnings.back());
        EXPECT_EQ(back->OBJFileName, newObj.string());
        TQORMaterial* material = KSN_MaterialFromThingy(back->Mesh->Materials->GetItem(0));
        ASSERT_STREQ(material->GetName(), "skin");
        EXPECT_STREQ(material->GetChannelFromName("Color")->GetMapFileName(), skin.c_str());
    }
}

// A figure written with the sculpt of its own "Default Morph", read back,
// sculpted further and written again: the figure's "Default Morph" read
// from the file and the object's own one share one dial, and the targets
// of that name hold both sessions' moves. They held only the latest where
// both had moved (hip), while a part moved only before (chest) kept its own.
TEST_F(CR2InjectTest, ARewrittenFiguresDefaultMorphKeepsTheMovesReadWithIt)
{
    auto sculpt = [](TKSN_Mesh* mesh, std::initializer_list<std::pair<int, std::array<float, 3>>> moves) {
        TKSN_Morph* morph = MorphNamed(mesh, "Default Morph");
        ASSERT_TRUE(morph && !morph->readOnly);
        mesh->BeginUsingMorph(morph);
        float* d = morph->GetPointerToExpandedArray();
        for (const auto& [vertex, delta] : moves)
            for (int k = 0; k < 3; ++k) d[3 * vertex + k] = delta[size_t(k)];
        mesh->EndUsingMorph(morph);
    };
    sculpt(Mesh, {{1, {0.1f, 0, 0}}, {6, {0, 0.2f, 0}}});
    Out = Figure.parent_path() / "first.cr2";
    ASSERT_FALSE(Rewrite().empty());

    TKSN_Object* back = Import(Out);
    ASSERT_TRUE(back);
    sculpt(back->Mesh.get(), {{0, {0, 0, 0.4f}}, {1, {0, 0.3f, 0}}});
    const fs::path first = Out;
    Out = Figure.parent_path() / "second.cr2";
    const std::string out = Rewrite(first);

    const std::string hip = At(3, TargetBlock("Default Morph", "Figure 1", "BODY", 4,
                                              {"0 0.00000000 0.00000000 0.40000001",
                                               "1 0.10000000 0.30000001 0.00000000"}));
    const std::string chest =
        At(3, TargetBlock("Default Morph", "Figure 1", "BODY", 4, {"2 0.00000000 0.20000000 0.00000000"}));
    EXPECT_NE(out.find(hip), std::string::npos) << out;
    EXPECT_NE(out.find(chest), std::string::npos) << out;
    size_t targets = 0;
    for (size_t at = out.find("targetGeom Default Morph\n"); at != std::string::npos;
         at = out.find("targetGeom Default Morph\n", at + 1))
        ++targets;
    EXPECT_EQ(targets, 2u) << "hip's and chest's, refilled in place";
}

// With "Create New OBJ file" off the figure keeps its geometry line where
// the written figure finds the same OBJ through it, and names the OBJ by
// its path where it would not: a ":Runtime:" name is looked for in the
// Runtime folder that holds the figure, or beside a figure outside any.
TEST_F(CR2InjectTest, AFigureWrittenElsewhereKeepsFindingItsObj)
{
    fs::create_directories(Root / "Other" / "Runtime" / "Libraries");
    struct Case {
        fs::path out;
        std::string geometry;
    };
    const Case cases[] = {
        {Figure.parent_path() / "fig2.cr2", ":Runtime:Geometries:fig:fig.obj"},
        {Root / "Poser" / "Runtime" / "fig2.cr2", ":Runtime:Geometries:fig:fig.obj"},
        {Root / "out" / "fig2.cr2", Obj.string()},
        {Root / "Other" / "Runtime" / "Libraries" / "fig2.cr2", Obj.string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out.string());
        Out = c.out;
        const std::string out = Rewrite();
        EXPECT_NE(out.find("\tfigureResFile " + c.geometry + "\n"), std::string::npos) << out;
        Warnings.clear();
        TKSN_Object* back = Import(Out);
        ASSERT_TRUE(back) << (Warnings.empty() ? std::string() : Warnings.back());
        EXPECT_EQ(fs::path(back->OBJFileName), Obj);
    }

    // A figure naming its OBJ by a path keeps that line wherever it is written.
    std::vector<std::string> lines = FigureLines();
    for (std::string& line : lines)
        if (line.rfind("figureResFile ", 0) == 0) line = "figureResFile " + Obj.string();
    const fs::path plain = Root / "out" / "plain.cr2";
    WriteFigure(lines, plain);
    Out = Figure.parent_path() / "fig3.cr2";
    EXPECT_NE(Rewrite(plain).find("\tfigureResFile " + Obj.string() + "\n"), std::string::npos);
}

// The folder picked for the new OBJ is where the next export dialog opens;
// a cancelled dialog leaves the remembered folder alone.
TEST_F(CR2InjectTest, TheNewObjsFolderIsRememberedForTheNextExport)
{
    new TKSN_Application("Kestrune");
    std::snprintf(App->exportPath, sizeof App->exportPath, "%s", (Root.string() + "/").c_str());
    Project->CR2SaveNewOBJ = true;
    const fs::path folder = Root / "Poser" / "Runtime" / "Geometries" / "fig";
    Dialogs.Choices.push_back((folder / "new.OBJ").string());
    Rewrite();
    const std::string remembered = App->exportPath;
    fs::remove(Out);
    fs::remove(Root / "out" / "fig2.rsr");
    Rewrite();   // cancelled
    const std::string afterCancel = App->exportPath;
    delete App;
    App = nullptr;
    ASSERT_EQ(Dialogs.FileRequests.size(), 2u);
    const std::string secondFolder = Dialogs.FileRequests[1].Folder;
    EXPECT_EQ(remembered, folder.string() + "/");
    EXPECT_EQ(secondFolder, remembered) << "the next dialog opens where the last one was answered";
    EXPECT_EQ(afterCancel, remembered);
}

// The second section of an actor in a printed figure: from its "actor" line to the next top-level entry.
std::string SectionOf(const std::string& text, const std::string& actor)
{
    const size_t at = text.rfind("\tactor " + actor + "\n");
    if (at == std::string::npos) return std::string();
    const size_t end = text.find("\n\t", text.find("\n\t}", at) + 1);
    return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// The figure's own morphs sculpted: chest's own "Pinch", and "PBM_Smile",
// the full-body dial joined from hip's and chest's "Bulge" (chest's weighted
// 0.5), on a welded figure through the seam's master as the sculpting tools
// do. The targets of the parts sculpted take the moves and the figure read
// back carries them; they were written as read and the sculpting was lost.
// A part not sculpted keeps its section byte for byte.
TEST_F(CR2InjectTest, SculptedFigureMorphsAreWrittenIntoTheFiguresTargets)
{
    struct TCase {
        const char* Morph;
        bool Welded;
        int Vertex;   // -1: the master of the seam between hip's vertex 3 and chest's vertex 4
        std::array<float, 3> Delta;
        std::vector<std::string> Sculpted, Kept;
    };
    const TCase cases[] = {
        {"Pinch", false, 6, {0.0f, 0.0f, 0.25f}, {"chest:1"}, {"hip:1", "tail:1"}},
        {"PBM_Smile", false, 1, {0.0f, 0.3f, 0.0f}, {"hip:1"}, {"chest:1", "tail:1"}},
        {"PBM_Smile", false, 6, {0.5f, 0.0f, 0.0f}, {"chest:1"}, {"hip:1", "tail:1"}},
        {"PBM_Smile", true, -1, {0.0f, 0.0f, 0.75f}, {"hip:1", "chest:1"}, {"tail:1"}},
    };
    const std::string source = ReadAll(Figure);
    Out = Figure.parent_path() / "sculpted.cr2";
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Morph) + " at " + std::to_string(c.Vertex) + (c.Welded ? ", welded" : ""));
        Project->WeldOnImport = c.Welded;
        TKSN_Object* object = Import();
        ASSERT_TRUE(object);
        Mesh = object->Mesh.get();
        TKSN_Morph* morph = MorphNamed(Mesh, c.Morph);
        ASSERT_NE(morph, nullptr);
        ASSERT_TRUE(morph->readOnly);
        const int vertex = c.Vertex >= 0 ? c.Vertex : Mesh->VertexInfo[4].WeldMaster;
        Mesh->BeginUsingMorph(morph);
        std::copy(c.Delta.begin(), c.Delta.end(), morph->GetPointerToExpandedArray() + 3 * vertex);
        morph->OnChanged();
        Mesh->EndUsingMorph(morph);
        if (c.Welded) Mesh->UpdateWeldedMorph(morph);
        std::vector<std::vector<float>> sculpted;
        for (int v = 0; v < Mesh->vertexCount; ++v) sculpted.push_back(DeltaOf(Mesh, morph, v));

        Warnings.clear();
        const std::string out = Rewrite();
        ASSERT_FALSE(out.empty());
        EXPECT_TRUE(Warnings.empty()) << Warnings.front();
        for (const std::string& actor : c.Sculpted) EXPECT_NE(SectionOf(out, actor), SectionOf(source, actor)) << actor;
        for (const std::string& actor : c.Kept) EXPECT_EQ(SectionOf(out, actor), SectionOf(source, actor)) << actor;

        Project->WeldOnImport = false;
        TKSN_Object* back = Import(Out);
        ASSERT_TRUE(back);
        TKSN_Morph* read = MorphNamed(back->Mesh.get(), c.Morph);
        ASSERT_NE(read, nullptr);
        for (int v = 0; v < Mesh->vertexCount; ++v)
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(DeltaOf(back->Mesh.get(), read, v)[size_t(k)], sculpted[size_t(v)][size_t(k)], 1e-6f)
                    << "vertex " << v << ", axis " << k;
    }
}

// Figure morphs read and never sculpted leave the figure as it was, on a
// welded figure too, where the seam copies follow their masters: only the
// user's dial is added.
TEST_F(CR2InjectTest, UnsculptedFigureMorphsLeaveTheFigureAsItWas)
{
    Out = Figure.parent_path() / "same.cr2";
    for (const bool welded : {false, true}) {
        SCOPED_TRACE(welded ? "welded" : "not welded");
        Project->WeldOnImport = welded;
        TKSN_Object* object = Import();
        ASSERT_TRUE(object);
        ASSERT_EQ(object->Mesh->Welded, welded);
        object->Mesh->UpdateWeldedVertices();
        Warnings.clear();
        std::string out = Rewrite();
        EXPECT_TRUE(Warnings.empty()) << Warnings.front();
        EXPECT_TRUE(Remove(out, At(3, Dial("Default Morph"))));
        EXPECT_TRUE(out == ReadAll(Figure)) << out;
    }
}

// A move of a figure morph where the figure has no target of it cannot be
// written into the figure: the user is told which morph and where, and the
// targets it has stay as read.
TEST_F(CR2InjectTest, SculptingWhereTheFigureHasNoTargetIsNamed)
{
    Out = Figure.parent_path() / "same.cr2";
    struct TCase {
        const char* Morph;
        int Vertex;
    };
    for (const TCase& c : {TCase{"Pinch", 10}, TCase{"PBM_Smile", 20}, TCase{"Lonely", 5}}) {
        SCOPED_TRACE(c.Morph);
        TKSN_Object* object = Import();
        ASSERT_TRUE(object);
        Mesh = object->Mesh.get();
        TKSN_Morph* morph = MorphNamed(Mesh, c.Morph);
        ASSERT_NE(morph, nullptr);
        Mesh->BeginUsingMorph(morph);
        morph->GetPointerToExpandedArray()[3 * c.Vertex + 1] = 0.5f;
        Mesh->EndUsingMorph(morph);
        Warnings.clear();
        std::string out = Rewrite();
        const std::string part = c.Vertex >= 8 ? "tail" : "chest";
        EXPECT_EQ(Warnings, std::vector<std::string>{"The figure's morph \"" + std::string(c.Morph) +
                                                     "\" was sculpted where the figure has no target of it (" +
                                                     part + "): those moves were not written into the figure."});
        EXPECT_TRUE(Remove(out, At(3, Dial("Default Morph"))));
        EXPECT_TRUE(out == ReadAll(Figure)) << out;
    }
}

}  // namespace
}  // namespace cr2_test
