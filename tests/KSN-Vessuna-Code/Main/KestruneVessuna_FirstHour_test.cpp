// A new user's first hour on the default ball, in the real program and with
// the pointer: sculpt layers made from the layer window's "Sculpt Layers"
// panel, renamed, weakened, locked, hidden, made current and stroked on the
// levels "Initialize Object" builds; morphs made, sculpted, dialled and
// renamed in the Manager; the project saved, the program quit and the
// project opened again. And the morph edits of such an hour undone one at a
// time, each giving back exactly what was there before it, then redone.
#include "KestruneVessuna_Run.h"

#include <sstream>

namespace {

using namespace ksn_run::pointer;

// "KSN_TEST_SCULPTLEVEL vertices checksum shown drift" of each "sculptlayers" step.
struct TLevel {
    int Vertices = 0;
    long long Checksum = 0;
    double Shown = 0.0, Drift = 0.0;
};

std::vector<TLevel> Levels(const std::string& output)
{
    std::vector<TLevel> levels;
    for (const std::string& line : LinesAfter(output, "KSN_TEST_SCULPTLEVEL ")) {
        TLevel l;
        std::istringstream(line) >> l.Vertices >> l.Checksum >> l.Shown >> l.Drift;
        levels.push_back(l);
    }
    return levels;
}

// The drawn surface agrees with base plus shown layers to within the fresh
// levels' own rounding; a stroke moves it by more than this.
constexpr double kAgree = 0.005, kStroke = 0.02;

// The morphs of every object and the morph unions, as one "morphs" step wrote them.
std::vector<std::string> MorphLooks(const std::string& output)
{
    std::vector<std::string> looks;
    for (const std::vector<std::string>& lines : StepOutputs(output, "morphs")) {
        std::string look;
        for (const std::string& line : lines) look += line + "\n";
        looks.push_back(look);
    }
    return looks;
}

const std::string kChisel = "usetool:Bulge Chisel;vp:-0.1,0.05;vm:-0.05,0.04;vm:0,0.03;vm:0.05,0.02;vr:0.1,0.0;"
                            "wait:300;";
std::string NewMorph(const std::string& name) { return "c:208;k:" + name + ";click:Ok;wait:300;"; }
const std::string kManager = "click:Manager;wait:300;";

class KestruneVessunaFirstHour : public KestruneVessunaRun {
protected:
    // Where the "Sculpt Layers" panel and the viewport lie, and the strength
    // field of a new morph's row in the Manager.
    void SetUp() override
    {
        KestruneVessunaRun::SetUp();
        fs::create_directories(root / "out");
        const TScriptRun layout = ReadScriptRun(
            Script(NewMorph("Bump") + NewMorph("Dent") + kManager + "node:Bump;node:Dent;node:Edit Field;"
                   "node:Sculpt Layers;report;quit"));
        ASSERT_EQ(layout.Run.status, 0) << layout.Run.output;
        ASSERT_TRUE(layout.Nodes.count("Sculpt Layers") && layout.Nodes.count("Dent")) << layout.Run.output;
        Panel = layout.Nodes.at("Sculpt Layers");
        Dent = layout.Nodes.at("Dent");
        BumpField = FieldOfRow(layout, "Bump");
        ASSERT_GT(BumpField.w, 0) << layout.Run.output;
        ASSERT_FALSE(layout.Reports.empty());
        const int* v = layout.Reports.front().Viewport;
        ASSERT_GT(v[2], 200) << layout.Run.output;
        CentreX = v[0] + v[2] / 2;
        CentreY = v[1] + v[3] / 2;
    }

    std::string FirstLayer(const std::string& name) const { return FirstSculptLayer(Panel, name); }
    std::string NextLayer(const std::string& name) const { return NextSculptLayer(Panel, name); }
    std::string RenameLayer(int row, const std::string& name) const
    {
        return RightClick(Panel.x + 60, RowMiddle(Panel, row)) + "wait:300;click:[u]R[/u]ename;wait:300;k:" + name +
               ";click:Ok;wait:300;";
    }
    std::string Row(int row) const { return Click(Panel.x + 60, RowMiddle(Panel, row)) + "wait:300;"; }
    std::string StateButton(int row) const { return Click(Panel.x + 14, RowMiddle(Panel, row)) + "wait:300;"; }
    // The strength gauge's arrow opens its slider, clicked near its middle.
    std::string HalfStrength(int row) const
    {
        return Click(Panel.x + 212, RowMiddle(Panel, row) - 3) + "wait:300;" +
               Click(Panel.x + 197, RowMiddle(Panel, row) + 13) + "wait:500;";
    }
    // A short Sculpt brush stroke left of the ball's centre.
    std::string Stroke() const
    {
        const int x = CentreX - 70, y = CentreY - 30;
        std::string s = "p:" + At(x, y) + ";";
        for (int i = 1; i <= 4; ++i) s += "m:" + At(x + 8 * i, y + 4 * i) + ";";
        return s + "r:" + At(x + 32, y + 16) + ";wait:500;";
    }
    static std::string SaveAs(const fs::path& path) { return "f:" + path.string() + ";c:378;wait:1500;"; }

    TNodeRect Panel, Dent, BumpField;
    int CentreX = 0, CentreY = 0;
};

} // namespace

// Everything the hour set up comes back when the saved project is opened in
// a new run: the sculpt layers in their order with their names, blend
// types, strengths, locked and hidden states, the current one and its data
// bit for bit, the stroke on the view; the morphs with their strengths, the
// renamed one under its new name, the current morph union; and the project
// saved again from the reopened one is the file that was opened.
TEST_F(KestruneVessunaFirstHour, TheHoursLayersAndMorphsComeBackWholeAfterSaveQuitAndReopen)
{
    const fs::path first = root / "out" / "FirstHour.Kestrune", second = root / "out" / "Again.Kestrune";
    std::string script = NewMorph("Bump") + kChisel + NewMorph("Dent") + kManager + TypeStrength(BumpField, 60) +
                         RightClick(Dent.x + Dent.w / 2, Dent.y + Dent.h / 2) +
                         "wait:300;click:[u]R[/u]ename;wait:300;k:Hollow;click:Ok;wait:300;";
    script += FirstLayer("Alpha") + NextLayer("Beta") + NextLayer("Gamma") + RenameLayer(2, "Gloss");
    script += HalfStrength(0) + StateButton(1) + StateButton(2) + StateButton(2) + Row(0);
    script += "click:Ball@-6,6;wait:300;" + kInitializeObject + "usetool:Sculpt;wait:300;" + Stroke();
    const TScriptRun saved = ReadScriptRun(Script(script + "sculptlayers;morphs;report;" + SaveAs(first) + "quit"));
    SCOPED_TRACE(saved.Run.output);
    ASSERT_EQ(saved.Run.status, 0);
    ExpectEveryClickFound(saved.Run);
    ASSERT_TRUE(fs::exists(first));
    const std::string probe = "wait:500;sculptlayers;morphs;report;" + SaveAs(second) + "quit";
    const TScriptRun reopened = ReadScriptRun(Script(probe, "'" + first.string() + "'"));
    SCOPED_TRACE(reopened.Run.output);
    ASSERT_EQ(reopened.Run.status, 0);

    // What the hour left: Alpha current at half strength with the stroke,
    // Beta locked, Gloss hidden; Bump at 60 %, Dent renamed Hollow.
    const std::vector<std::string> layers = LinesAfter(saved.Run.output, "KSN_TEST_SCULPTLAYERS");
    ASSERT_EQ(layers.size(), 1u);
    for (const char* part : {" [Alpha|1|", "|V|1|", " [Beta|1|100|L|0|-1|-1] [Gloss|1|100|H|0|-1|-1]"})
        EXPECT_NE(layers[0].find(part), std::string::npos) << part;
    EXPECT_EQ(layers[0].find("[Alpha|1|100|"), std::string::npos) << "Alpha was weakened";
    const std::vector<TLevel> level = Levels(saved.Run.output), back = Levels(reopened.Run.output);
    ASSERT_EQ(level.size(), 1u);
    ASSERT_GT(level[0].Shown, kStroke / 2) << "the stroke, at Alpha's strength, is on the view";
    const std::vector<std::string> morphs = MorphLooks(saved.Run.output);
    ASSERT_EQ(morphs.size(), 1u);
    EXPECT_NE(morphs[0].find("KSN_TEST_MORPH_UNION Bump 60 1"), std::string::npos);
    EXPECT_NE(morphs[0].find("KSN_TEST_MORPH_UNION Hollow 100 0"), std::string::npos);
    ASSERT_EQ(saved.Reports.size(), 1u);
    EXPECT_EQ(saved.Reports[0].Unions, " [Bump] [Default Morph] [Hollow]");

    // All of it back, bit for bit where it is data.
    EXPECT_EQ(LinesAfter(reopened.Run.output, "KSN_TEST_SCULPTLAYERS"), layers);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].Vertices, level[0].Vertices) << "the levels, built again from the saved settings";
    EXPECT_NEAR(back[0].Shown, level[0].Shown, kAgree);
    EXPECT_LT(back[0].Drift, kAgree);
    EXPECT_EQ(MorphLooks(reopened.Run.output), morphs);
    ASSERT_EQ(reopened.Reports.size(), 1u);
    EXPECT_EQ(reopened.Reports[0].Unions, saved.Reports[0].Unions);
    EXPECT_EQ(reopened.Reports[0].Current, saved.Reports[0].Current);
    EXPECT_EQ(WithoutUnreadLines(ReadAll(second)), WithoutUnreadLines(ReadAll(first)));
}

// Each morph edit of the hour, undone one at a time from the last, gives
// back exactly the morphs, unions, Manager rows and shape that were there
// before it (strengths to the bit, shape sums to the last digit); Redo then
// makes each again exactly as it was made.
TEST_F(KestruneVessunaFirstHour, EachMorphEditUndoesToExactlyWhatWasBeforeAndRedoesToWhatItMade)
{
    const std::string look = "morphs;mesh;report;";
    const std::string deleteCopy =
        kManager + "click:Bump Copy;wait:300;answer:y;click:[u]E[/u]dit;wait:300;hover:[u]M[/u]orphs...;wait:400;"
        "click:Delete;wait:1000;";
    const struct {
        const char* name;
        std::string steps;
    } edits[] = {
        {"Create New Morph", NewMorph("Bump")},
        {"a chisel stroke into it", kChisel},
        {"its strength typed in its row", kManager + TypeStrength(BumpField, 60)},
        {"Duplicate", kManager + "click:Bump;wait:300;c:217;wait:500;"},
        {"Spawn", "c:218;wait:500;"},
        {"Delete of the copy", deleteCopy},
    };
    constexpr size_t n = std::size(edits);
    std::string script = kManager + look;
    for (const auto& e : edits) script += e.steps + look;
    for (size_t k = 0; k < n; ++k) script += EditMenu("[u]U[/u]ndo", 500) + look;
    for (size_t k = 0; k < n; ++k) script += EditMenu("[u]R[/u]edo", 500) + look;
    const TScriptRun run = ReadScriptRun(Script(script + "quit"));
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);
    const std::vector<std::string> morphs = MorphLooks(run.Run.output);
    const std::vector<TMesh> mesh = Meshes(run.Run.output);
    ASSERT_EQ(morphs.size(), 3 * n + 1);
    ASSERT_EQ(mesh.size(), 3 * n + 1);
    ASSERT_EQ(run.Reports.size(), 3 * n + 1);

    // Made: every edit changed something and is one step.
    for (size_t k = 1; k <= n; ++k) {
        SCOPED_TRACE(edits[k - 1].name);
        EXPECT_EQ(mesh[k].Undo, mesh[k - 1].Undo + 1) << "one step";
        EXPECT_TRUE(morphs[k] != morphs[k - 1] || mesh[k].Positions != mesh[k - 1].Positions);
    }
    EXPECT_EQ(run.Reports[n].Unions, " [Bump] [Default Morph] [Spawned Morph]");

    // Undone from the last: state n + j is the state before edit n - j + 1.
    for (size_t j = 1; j <= n; ++j) {
        const size_t now = n + j, before = n - j;
        SCOPED_TRACE(std::string("undoing ") + edits[before].name);
        EXPECT_EQ(morphs[now], morphs[before]);
        EXPECT_EQ(mesh[now].Positions, mesh[before].Positions);
        EXPECT_EQ(mesh[now].Normals, mesh[before].Normals);
        EXPECT_EQ(run.Reports[now].Unions, run.Reports[before].Unions);
        EXPECT_EQ(run.Reports[now].TreeRows, run.Reports[before].TreeRows);
        EXPECT_EQ(mesh[now].Redo, int(j));
    }
    // Redone in order: state 2n + k is the state edit k made.
    for (size_t k = 1; k <= n; ++k) {
        const size_t now = 2 * n + k;
        SCOPED_TRACE(std::string("redoing ") + edits[k - 1].name);
        EXPECT_EQ(morphs[now], morphs[k]);
        EXPECT_EQ(mesh[now].Positions, mesh[k].Positions);
        EXPECT_EQ(mesh[now].Normals, mesh[k].Normals);
        EXPECT_EQ(run.Reports[now].Unions, run.Reports[k].Unions);
        EXPECT_EQ(run.Reports[now].TreeRows, run.Reports[k].TreeRows);
        EXPECT_EQ(mesh[now].Undo, mesh[k].Undo);
    }
}
