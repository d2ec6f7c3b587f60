// Morphs that arrive under a name the ball already uses, in the real program
// driven at window pixels: a morph set merged in a second time and an OBJ
// file imported twice as a morph target. Each morph must get a row of its
// own in the Manager, and that row must drive that morph alone.
#include "KestruneVessuna_Run.h"

#include <set>

namespace {

class KestruneVessunaSameNameSeams : public KestruneVessunaOutRun {};

// "KSN_TEST_MORPHS Ball [name:strength] ..." of the morphs step, in order.
std::vector<std::vector<std::string>> MorphLists(const std::string& output)
{
    std::vector<std::vector<std::string>> lists;
    for (const std::string& line : LinesAfter(output, "KSN_TEST_MORPHS Ball ")) {
        std::vector<std::string> names;
        for (size_t at = line.find('['); at != std::string::npos; at = line.find('[', at + 1))
            names.push_back(line.substr(at + 1, line.find(']', at) - at - 1));
        lists.push_back(names);
    }
    return lists;
}

// The name part of "name:strength".
std::string NameOf(const std::string& entry) { return entry.substr(0, entry.rfind(':')); }

void ExpectNamesApart(const std::vector<std::string>& morphs)
{
    std::set<std::string> seen;
    for (const std::string& m : morphs) {
        std::string lower = NameOf(m);
        for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_TRUE(seen.insert(lower).second) << "two morphs of the ball are named " << NameOf(m);
    }
}

// A drag across a field's text (left of its arrow) selects it; then the keys.
std::vector<std::string> TypeInto(const TNodeRect& field, const std::string& keys)
{
    const int y = field.y + field.h / 2;
    return {"p:" + At(field.x + field.w - 20, y), "m:" + At(field.x + 10, y), "m:" + At(field.x + 2, y),
            "r:" + At(field.x + 2, y), "k:" + keys, "wait:300"};
}

const std::vector<std::string> kStroke = {"vp:-0.1,0.05", "vm:-0.05,0.04", "vm:0,0.03", "vm:0.05,0.02",
                                          "vr:0.1,0.0"};

} // namespace

// File > Import of the same morph set twice, "Merge Set" left ticked: the
// second Bump (and the second Default Morph) joined the first one's union,
// so the Manager showed one Bump row while the ball showed both morphs, and
// no row could set either alone. Each now comes in under a numbered name
// with a row of its own; setting that row to 0 takes the second Bump off
// the ball and leaves the first at full strength.
TEST_F(KestruneVessunaSameNameSeams, AMorphSetMergedTwiceGivesEveryMorphItsOwnRow)
{
    const std::string set = Out("Bump.MorSet");
    std::vector<std::string> make = {"c:208", "k:Bump", "click:Ok", "usetool:Bulge Chisel"};
    make.insert(make.end(), kStroke.begin(), kStroke.end());
    for (const std::string& s : {std::string("click:[u]F[/u]ile"), std::string("click:[u]E[/u]xport..."),
                                 std::string("click:Morph Set"), "f:" + set, std::string("click:Ok")})
        make.push_back(s);
    const TScriptRun made = Steps(make);
    ASSERT_EQ(made.Run.status, 0) << made.Run.output;
    ASSERT_TRUE(fs::exists(set));

    const std::vector<std::string> import = {"f:" + set, "click:[u]F[/u]ile", "click:[u]I[/u]mport...", "wait:300",
                                             "click:Ok", "wait:300"};
    std::vector<std::string> twice = import;
    for (const char* s : {"mesh", "morphs"}) twice.push_back(s);
    twice.insert(twice.end(), import.begin(), import.end());
    for (const char* s : {"click:Manager", "wait:300", "morphs", "report", "node:Bump", "node:Bump (1)",
                          "node:Edit Field"})
        twice.push_back(s);
    const TScriptRun look = Steps(twice);
    SCOPED_TRACE(look.Run.output);
    ASSERT_EQ(look.Run.status, 0);
    ExpectEveryClickFound(look.Run);
    const auto lists = MorphLists(look.Run.output);
    ASSERT_EQ(lists.size(), 2u);
    const std::vector<std::string> expected = {"(Base Vertices):100", "Bump:100",           "Bump (1):100",
                                               "Default Morph:100",   "Default Morph (1):100", "Default Morph (2):100",
                                               "Temp Morph:100"};
    EXPECT_EQ(lists[1], expected);
    ExpectNamesApart(lists[1]);
    ASSERT_EQ(look.Reports.size(), 1u);
    EXPECT_EQ(look.Reports[0].Unions, " [Bump] [Bump (1)] [Default Morph] [Default Morph (1)] [Default Morph (2)]");
    for (const std::string& line : LinesAfter(look.Run.output, "KSN_TEST_MORPH_UNION "))
        EXPECT_EQ(line.substr(line.rfind(' ') + 1), "1") << "one morph under each row: " << line;
    const TNodeRect first = FieldOfRow(look, "Bump"), second = FieldOfRow(look, "Bump (1)");
    ASSERT_GT(first.w, 30);
    ASSERT_GT(second.w, 30);
    EXPECT_GT(second.y, first.y) << "the second Bump has a row of its own below the first";

    std::vector<std::string> zero = twice;
    const std::vector<std::string> typed = TypeInto(second, "0\\r");
    zero.insert(zero.end(), typed.begin(), typed.end());
    for (const char* s : {"morphs", "mesh"}) zero.push_back(s);
    const TScriptRun run = Steps(zero);
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    const auto after = MorphLists(run.Run.output);
    ASSERT_EQ(after.size(), 3u);
    std::vector<std::string> secondOff = expected;
    secondOff[2] = "Bump (1):0";
    EXPECT_EQ(after[2], secondOff) << "the row drove its own morph and no other";
    const std::vector<TMesh> mesh = Meshes(run.Run.output);
    ASSERT_EQ(mesh.size(), 2u);
    EXPECT_NEAR(mesh[1].Positions, mesh[0].Positions, 1e-3) << "the ball shows the first Bump alone again";
}

// File > Import of one OBJ file as a morph target twice: the second Smile
// was bound to the first one's row. It is now "Smile (1)" with a row of its
// own; a different file's name is kept as it is.
TEST_F(KestruneVessunaSameNameSeams, AnObjMorphTargetImportedTwiceGetsANumberedName)
{
    const std::string obj = Out("Smile.OBJ");
    const TScriptRun written = Steps({"click:[u]F[/u]ile", "click:[u]E[/u]xport...", "click:OBJ File", "f:" + obj,
                                      "click:Ok", "wait:300"});
    ASSERT_EQ(written.Run.status, 0) << written.Run.output;
    ASSERT_TRUE(fs::exists(obj)) << written.Run.output;
    const std::string other = Out("Frown.OBJ");
    fs::copy_file(obj, other);

    const auto import = [](const std::string& path, bool tick) {
        std::vector<std::string> s = {"f:" + path, "click:[u]F[/u]ile", "click:[u]I[/u]mport...", "wait:300"};
        if (tick) s.push_back("click:As Morph Target");
        for (const char* t : {"click:Ok", "wait:300", "morphs"}) s.push_back(t);
        return s;
    };
    std::vector<std::string> steps = import(obj, true);
    for (const auto& more : {import(obj, false), import(other, false)}) steps.insert(steps.end(), more.begin(), more.end());
    for (const char* s : {"click:Manager", "wait:300", "report"}) steps.push_back(s);
    const TScriptRun run = Steps(steps);
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);
    const auto lists = MorphLists(run.Run.output);
    ASSERT_EQ(lists.size(), 3u);
    EXPECT_EQ(lists[0], (std::vector<std::string>{"(Base Vertices):100", "Default Morph:100", "Smile:100",
                                                  "Temp Morph:100"}));
    EXPECT_EQ(lists[2], (std::vector<std::string>{"(Base Vertices):100", "Default Morph:100", "Frown:100",
                                                  "Smile:100", "Smile (1):100", "Temp Morph:100"}));
    ExpectNamesApart(lists[2]);
    ASSERT_EQ(run.Reports.size(), 1u);
    EXPECT_EQ(run.Reports[0].Unions, " [Default Morph] [Frown] [Smile] [Smile (1)]");
    EXPECT_NE(run.Reports[0].Manager.find("[Smile (1)]"), std::string::npos) << "the second Smile has a row";
}

// File > Import of the same selection set twice, "Merge Set" left ticked:
// the second "New Selection" joined the first one's union and had no row of
// its own. It now comes in as "New Selection (1)", listed in the Manager.
TEST_F(KestruneVessunaSameNameSeams, ASelectionSetMergedTwiceGivesEverySelectionItsOwnRow)
{
    const TRun find = Script("click:[u]E[/u]dit;node:[u]S[/u]elect...;quit");
    const std::map<std::string, TNodeRect> menu = Nodes(find.output);
    ASSERT_TRUE(menu.count("[u]S[/u]elect...")) << find.output;
    const std::string set = Out("Ball.SelSet");
    const TScriptRun made = Steps({"toolbutton:Box Select", "vp:-0.3,0.3", "vm:-0.1,0.1", "vm:0.1,-0.1",
                                   "vr:0.1,-0.1", "click:[u]E[/u]dit", "h:" + menu.at("[u]S[/u]elect...").Centre(),
                                   "click:Create Selection Preset...", "click:Ok", "click:[u]F[/u]ile",
                                   "click:[u]E[/u]xport...", "click:Selection Set", "f:" + set, "click:Ok"});
    ASSERT_EQ(made.Run.status, 0) << made.Run.output;
    ASSERT_TRUE(fs::exists(set)) << made.Run.output;

    std::vector<std::string> steps;
    for (int i = 0; i < 2; ++i)
        for (const std::string& s : {"f:" + set, std::string("click:[u]F[/u]ile"), std::string("click:[u]I[/u]mport..."),
                                     std::string("wait:300"), std::string("click:Ok"), std::string("wait:300")})
            steps.push_back(s);
    for (const char* s : {"morphs", "click:Manager", "wait:300", "report"}) steps.push_back(s);
    const TScriptRun run = Steps(steps);
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);
    EXPECT_EQ(LinesAfter(run.Run.output, "KSN_TEST_SELECTIONS Ball "),
              (std::vector<std::string>{"[New Selection] [New Selection (1)]"}));
    ASSERT_EQ(run.Reports.size(), 1u);
    EXPECT_NE(run.Reports[0].Manager.find("[Selections] [New Selection] [New Selection (1)] [Morphs]"),
              std::string::npos)
        << run.Reports[0].Manager;
}
