// Edit > Undo of modelling steps in the real program, where a step meets
// what the mesh snapshot alone does not hold: the sub-division levels and
// their sculpt layers that the Paint Setup Wizard's "Auto-UV map" drops, and
// the vertex welding that Extrude and Subdivide make permanent. Each Undo
// gives back the mesh bit for bit, its weld in force, and the levels with
// what was sculpted on them.
#include "KestruneVessuna_Run.h"
#include "KestruneVessuna_TestFiles.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace ksn_run;

const char* const ModelTab = "Mo[u]d[/u]el";
const std::string Undo = EditMenu("[u]U[/u]ndo", 800);
const std::string Wizard = "usetool:Paint Setup Wizard;wait:300;";
const std::string Execute = "click:Execute;wait:2000;";

std::string Click(int x, int y) { return "p:" + At(x, y) + ";r:" + At(x, y) + ";"; }
std::string RightClick(int x, int y) { return "P:" + At(x, y) + ";R:" + At(x, y) + ";"; }

// "KSN_TEST_SUBD name enabled levels current vertices polygons sculpt ...":
// the levels of the named object and its top level's counts and the largest
// distance of a drawn vertex from its base position.
struct TLevels {
    int Levels = -1, Vertices = -1, Polygons = -1;
    double Sculpt = -1.0;
};

std::vector<TLevels> Levels(const std::string& output, const std::string& object)
{
    std::vector<TLevels> out;
    for (const std::string& line : LinesAfter(output, "KSN_TEST_SUBD " + object + " ")) {
        std::istringstream in(line);
        int enabled = 0, current = 0;
        TLevels l;
        in >> enabled >> l.Levels >> current >> l.Vertices >> l.Polygons >> l.Sculpt;
        out.push_back(l);
    }
    return out;
}

// "KSN_TEST_SCULPTLAYERS [name|blend,strength,state,current,count,checksum]..."
// per run of the step: the checksum of the first layer's data.
std::vector<long long> FirstLayerChecksums(const std::string& output)
{
    std::vector<long long> out;
    for (const std::string& line : LinesAfter(output, "KSN_TEST_SCULPTLAYERS")) {
        const size_t bar = line.find('|'), close = line.find(']');
        long long checksum = -2;
        if (bar != std::string::npos && close != std::string::npos) {
            std::string fields = line.substr(bar + 1, close - bar - 1);
            checksum = std::stoll(fields.substr(fields.rfind(',') + 1));
        }
        out.push_back(checksum);
    }
    return out;
}

// The drawn surface and the layers agree within this (object units).
constexpr double kAgree = 0.005;

// The chest's bottom row, welded onto the hip's top row.
constexpr int kFirstCopy = 25, kCopies = 5;

// The hidden bit (1) of every vertex of the named object, per "weights" step.
std::vector<std::vector<int>> HiddenBits(const std::string& output, const std::string& object)
{
    std::vector<std::vector<int>> out;
    for (const std::string& line : LinesAfter(output, "KSN_TEST_VERTEXFLAGS " + object + " ")) {
        std::istringstream in(line);
        int count = 0;
        in >> count;
        std::vector<int> bits;
        for (int v = 0; v < count; ++v) {
            unsigned flags = 0;
            in >> std::hex >> flags >> std::dec;
            bits.push_back(int(flags & 1u));
        }
        out.push_back(bits);
    }
    return out;
}

class KestruneVessunaModelUndoLevels : public KestruneVessunaRun {
protected:
    TRun Script(const std::string& script, const std::string& arguments = "")
    {
        return Run("1280x1024x24", "KSN_TEST_DIALOGS=yes KSN_TEST_SCRIPT='" + script + "'", arguments);
    }
    static std::string Import(const fs::path& obj) { return "f:" + obj.string() + ";c:404;click:Ok;wait:500;"; }
    // The parts imported, every vertex box-selected and welded with
    // Utilities > Weld Vertices, then the selection cleared.
    std::string WeldedParts() const
    {
        return Import(WriteTwoParts(root)) +
               "usetool:Box Select;vp:0.1,-0.95;vm:0.5,0;vm:0.98,0.95;vr:0.98,0.95;"
               "click:Utilities;wait:200;click:Weld Vertices;wait:300;click:Weld;wait:300;"
               "click:[u]E[/u]dit;wait:300;hover:[u]S[/u]elect...;wait:300;click:Clear All;wait:300;";
    }
};

// The Sculpt Layers panel of the layer window and the main viewport's
// centre, read from a first run.
class KestruneVessunaSculptedLevels : public KestruneVessunaModelUndoLevels {
protected:
    void SetUp() override
    {
        KestruneVessunaModelUndoLevels::SetUp();
        const TScriptRun layout = ReadScriptRun(Script("node:Sculpt Layers;report;quit"));
        ASSERT_EQ(layout.Run.status, 0) << layout.Run.output;
        ASSERT_TRUE(layout.Nodes.count("Sculpt Layers")) << layout.Run.output;
        Panel = layout.Nodes.at("Sculpt Layers");
        ASSERT_FALSE(layout.Reports.empty());
        const int* v = layout.Reports.front().Viewport;
        ASSERT_GT(v[2], 200) << layout.Run.output;
        CentreX = v[0] + v[2] / 2;
        CentreY = v[1] + v[3] / 2;
    }

    // The panel opened and its first layer made from the menu of the
    // invitation, named in the rename window.
    std::string FirstLayer() const
    {
        return Click(Panel.x + Panel.w - 8, Panel.y + 7) + RightClick(Panel.x + 60, Panel.y + 16 + 24 + 6) +
               "wait:300;click:Create New Layer...;wait:300;k:Detail;click:Ok;wait:300;";
    }
    // The ball's levels built from the Manager tab (No to saving first).
    static std::string BuildLevels()
    {
        return "wait:500;p:873,42;r:873,42;wait:300;click:Ball@-6,6;wait:300;answer:n;click:Initialize Object;"
               "wait:1500;";
    }
    // A short stroke of the Sculpt brush across the ball's centre.
    std::string Stroke() const
    {
        const int x = CentreX - 30, y = CentreY - 30;
        std::string s = "usetool:Sculpt;wait:300;p:" + At(x, y) + ";";
        for (int i = 1; i <= 4; ++i) s += "m:" + At(x + 8 * i, y + 4 * i) + ";";
        return s + "r:" + At(x + 32, y + 16) + ";wait:500;";
    }

    TNodeRect Panel;
    int CentreX = 0, CentreY = 0;
};

} // namespace

// The Paint Setup Wizard with "Auto-UV map" on drops the ball's levels (and
// says so); Edit > Undo gives back the mesh and builds the levels again,
// showing what was sculpted on them. Without a sculpt layer the levels come
// back plain; a ball that had none gets none.
TEST_F(KestruneVessunaSculptedLevels, UndoingTheWizardsAutoUVMappingGivesBackTheLevelsAndTheirSculpt)
{
    struct TCase {
        const char* Name;
        bool Levels, Sculpted;
    };
    for (const TCase& c : {TCase{"sculpted", true, true}, TCase{"levels only", true, false},
                           TCase{"no levels", false, false}}) {
        SCOPED_TRACE(c.Name);
        std::string script = c.Sculpted ? FirstLayer() : "";
        if (c.Levels) script += BuildLevels();
        if (c.Sculpted) script += Stroke();
        script += "K:c:a;wait:300;modelprint;subd;sculptlayers;" + Wizard + Execute + "modelprint;subd;report;" +
                  Undo + "modelprint;subd;sculptlayers;report;quit";
        const TRun run = Script(script);
        ASSERT_EQ(run.status, 0) << run.output;
        SCOPED_TRACE(run.output);
        ExpectEveryClickFound(run);
        const std::vector<TLevels> levels = Levels(run.output, "Ball");
        const std::vector<std::string> prints = LinesAfter(run.output, "KSN_TEST_MODELPRINT ");
        const std::vector<TReport> reports = ReadReports(run.output);
        ASSERT_EQ(levels.size(), 3u);
        ASSERT_EQ(prints.size(), 3u);
        ASSERT_EQ(reports.size(), 2u);
        EXPECT_NE(prints[1], prints[0]) << "the wizard mapped the ball";
        EXPECT_EQ(prints[2], prints[0]) << "Undo gives the mesh back";
        EXPECT_EQ(levels[1].Levels, 0) << "the mapping drops the levels";
        EXPECT_EQ(HasMessage(reports[0], "Quick Renderer"), c.Levels);
        if (!c.Levels) {
            EXPECT_EQ(levels[0].Levels, 0);
            EXPECT_EQ(levels[2].Levels, 0) << "Undo builds no levels the ball did not have";
            continue;
        }
        ASSERT_GT(levels[0].Levels, 1);
        EXPECT_EQ(levels[2].Levels, levels[0].Levels);
        EXPECT_EQ(levels[2].Vertices, levels[0].Vertices);
        EXPECT_EQ(levels[2].Polygons, levels[0].Polygons);
        if (c.Sculpted) {
            EXPECT_GT(levels[0].Sculpt, 0.02) << "the stroke is on the highest level";
            const std::vector<long long> data = FirstLayerChecksums(run.output);
            ASSERT_EQ(data.size(), 2u);
            EXPECT_EQ(data[1], data[0]) << "the layer's data, bit for bit";
        }
        // Built again, the levels show the layers as reopening the project
        // does: within the fresh levels' own rounding of the stroke's.
        EXPECT_NEAR(levels[2].Sculpt, levels[0].Sculpt, kAgree) << "what was sculpted is shown again";
        const std::vector<std::string> shown = LinesAfter(run.output, "KSN_TEST_SCULPTLEVEL ");
        ASSERT_EQ(shown.size(), 2u);
        int vertices = 0;
        double checksum = 0, onView = 0, drift = 1;
        std::istringstream(shown[1]) >> vertices >> checksum >> onView >> drift;
        EXPECT_EQ(vertices, levels[0].Vertices);
        EXPECT_LT(drift, kAgree) << "the drawn surface agrees with the layers";
    }
}

// Extrude and "Subdivide Current Object" on the welded parts make the weld
// permanent (and say so); Undo gives back the mesh bit for bit with the
// weld in force, so the same operation makes it permanent once more.
TEST_F(KestruneVessunaModelUndoLevels, UndoingAnEditThatMadeTheWeldPermanentGivesBackTheWeld)
{
    struct TCase {
        const char* Name;
        std::string Select, Edit;
    };
    const TCase cases[] = {
        // A box over the seam's right half and the chest above it.
        {"extrude", "usetool:Box Select;vp:0.3,-0.1;vm:0.5,0;vm:0.98,0.5;vr:0.98,0.5;wait:300;",
         std::string("click:") + ModelTab + ";wait:200;toolbutton:Extrude;wait:300;click:Extrude;wait:500;"},
        {"subdivide", "", std::string("click:") + ModelTab +
                              ";usetool:Subdivide Selected;wait:300;click:Subdivide Current Object;wait:500;"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TRun run = Script(WeldedParts() + c.Select + "modelprint;weights;" + c.Edit + "modelprint;report;" + Undo +
                                "modelprint;weights;report;" + c.Edit + "report;quit");
        ASSERT_EQ(run.status, 0) << run.output;
        SCOPED_TRACE(run.output);
        ExpectEveryClickFound(run);
        const std::vector<std::string> prints = LinesAfter(run.output, "KSN_TEST_MODELPRINT ");
        const std::vector<TReport> reports = ReadReports(run.output);
        ASSERT_EQ(prints.size(), 3u);
        ASSERT_EQ(reports.size(), 3u);
        const std::string permanent = "has made the vertex welding";
        EXPECT_EQ(CountMessages(reports[0], permanent), 1);
        EXPECT_NE(prints[1], prints[0]);
        EXPECT_EQ(prints[2], prints[0]) << "Undo gives back the welded mesh";
        EXPECT_EQ(CountMessages(reports[2], permanent), 2) << "the weld was in force again";
        const std::vector<std::vector<int>> hidden = HiddenBits(run.output, "Parts.obj");
        ASSERT_EQ(hidden.size(), 2u);
        EXPECT_EQ(hidden[1], hidden[0]);
    }
}

// The parts imported with "Weld Vertices", then Reduce Polygons on all of
// them or the touch-up modeller's Delete Vertices on the chest above the seam:
// both sweep the copies out of the vertex array with the weld made
// permanent. Undo gives back the positions and the vertex normals, the
// copies' included, which the rebuild after it does not compute; the OBJ
// exported after the Undo holds no zero normal.
TEST_F(KestruneVessunaModelUndoLevels, UndoingASweepOfTheWeldedCopiesGivesBackTheirNormals)
{
    struct TCase {
        const char* Name;
        std::string Select, Edit;
    };
    const std::string modelTab = "click:" + std::string(ModelTab) + ";wait:200;";
    const TCase cases[] = {
        {"reduce polygons", "K:c:a;wait:300;",
         modelTab + "toolbutton:Polygon Reduction;wait:300;click:Reduce Polygons;wait:800;"},
        // Every chest row above the seam: the array ends before the copies' indices.
        {"delete vertices", "selecty:1.1;",
         modelTab + "usetool:Touch-up Modeler;wait:300;click:Delete Vertices;wait:300;"},
    };
    const fs::path parts = WriteTwoParts(root);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const fs::path exported = root / (std::string(c.Name[0] == 'r' ? "Reduced" : "Deleted") + ".obj");
        const std::string weldedImport =
            "f:" + parts.string() + ";c:404;wait:300;click:Weld Vertices;wait:200;click:Ok;wait:600;";
        const std::string exportObj =
            "f:" + exported.string() + ";click:[u]F[/u]ile;click:[u]E[/u]xport...;click:OBJ File;click:Ok;wait:400;";
        const TRun run = Script(weldedImport + c.Select + "mesh;modelprint;" + c.Edit + "mesh;report;" + Undo +
                                "mesh;modelprint;" + exportObj + "quit");
        ASSERT_EQ(run.status, 0) << run.output;
        SCOPED_TRACE(run.output);
        ExpectEveryClickFound(run);
        const std::vector<TMesh> meshes = Meshes(run.output);
        const std::vector<std::string> prints = LinesAfter(run.output, "KSN_TEST_MODELPRINT ");
        const std::vector<TReport> reports = ReadReports(run.output);
        ASSERT_EQ(meshes.size(), 3u);
        ASSERT_EQ(prints.size(), 2u);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(CountMessages(reports[0], "has made the vertex welding"), 1) << "the copies were swept";
        EXPECT_NE(meshes[1].Normals, meshes[0].Normals);
        EXPECT_EQ(meshes[2].Undo, meshes[0].Undo);
        EXPECT_EQ(prints[1], prints[0]) << "Undo gives back the welded mesh";
        EXPECT_EQ(meshes[2].Positions, meshes[0].Positions);
        EXPECT_EQ(meshes[2].Normals, meshes[0].Normals) << "and every vertex normal";
        std::ifstream in(exported);
        ASSERT_TRUE(in) << exported;
        int normals = 0, zero = 0;
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("vn ", 0) != 0) continue;
            ++normals;
            double x = 1, y = 1, z = 1;
            std::istringstream(line.substr(3)) >> x >> y >> z;
            if (x == 0 && y == 0 && z == 0) ++zero;
        }
        EXPECT_GT(normals, 0);
        EXPECT_EQ(zero, 0) << "no vertex is exported without a normal";
    }
}
