// The morph shape commands of Edit > Morphs... and the Mirror and Symmetry
// panel in the real program, with the Manager rows clicked as a user clicks
// them: Bake on a union spread over a prop and a figure, Duplicate and
// Spawn, whose new morphs reproduce the shape they were made from, and Swap
// Left and Right; each checked by the shape, the Manager rows, Edit > Undo
// and the project opened again.
#include "KestruneVessuna_Run.h"

namespace {

class KestruneVessunaMorphCommands : public KestruneVessunaFigureRun {
protected:
    TScriptRun Steps(const std::string& steps, const std::string& arguments = "")
    {
        return ReadScriptRun(
            Script(steps + "quit", arguments));
    }
};

const std::string kMorphsMenu = "click:[u]E[/u]dit;wait:300;hover:[u]M[/u]orphs...;wait:400;";
const std::string kUndo = "click:[u]E[/u]dit;wait:300;click:[u]U[/u]ndo;wait:300;";
const std::string kRedo = "click:[u]E[/u]dit;wait:300;click:[u]R[/u]edo;wait:300;";
// A new morph "Bump" (its union is left highlighted) and a chisel stroke
// across the middle of the first viewport.
const std::string kBump = "c:208;k:Bump;click:Ok;wait:300;usetool:Bulge Chisel;vp:-0.1,0.05;vm:-0.05,0.04;"
                          "vm:0,0.03;vm:0.05,0.02;vr:0.1,0.0;wait:300;";
const std::string kProbe = "report;morphs;mesh;";

// "KSN_TEST_MORPHS object [...]" per object with a mesh, from the probe
// numbered `probe` (from 0; each probe writes one line per object).
std::map<std::string, std::string> MorphRows(const std::string& output, size_t probe)
{
    std::map<std::string, std::string> rows;
    size_t seen = 0;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("KSN_TEST_OBJECTS", 0) == 0) ++seen;
        const std::string key = "KSN_TEST_MORPHS ";
        if (seen != probe + 1 || line.rfind(key, 0) != 0) continue;
        const std::string rest = line.substr(key.size());
        const size_t cut = rest.find(" [");
        rows[rest.substr(0, cut)] = cut == std::string::npos ? "" : rest.substr(cut);
    }
    return rows;
}

} // namespace

// A prop (the ball) and an imported figure share the union "Bump", each
// sculpted. Bake, with Yes or No to clearing the morphs: the shape on screen
// stays, the sculpt moves into the base vertices of both objects as one undo
// step, and the morphs keep their deltas at strength 0 (No) or their
// strength with no deltas (Yes). Undo gives back both objects exactly; the
// project saved after the bake opens with the same objects and rows. No to
// the first question changes nothing and records nothing.
TEST_F(KestruneVessunaMorphCommands, BakingAUnionOfAPropAndAFigureIsOneStepThatUndoesAndReopens)
{
    const struct {
        const char* Name;
        std::string Answers;
        bool Baked;
        const char* Rows;   // each object's morph rows after the bake
        const char* Message;
    } cases[] = {
        {"clear", "yy", true, " [(Base Vertices):100] [Bump:100] [Default Morph:100] [Temp Morph:100]",
         "they have been cleared"},
        {"zero", "yn", true, " [(Base Vertices):100] [Bump:0] [Default Morph:100] [Temp Morph:100]",
         "strengths were set to 0 percent"},
        {"declined", "n", false, " [(Base Vertices):100] [Bump:100] [Default Morph:100] [Temp Morph:100]", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string project = Out((std::string(c.Name) + ".Kestrune").c_str());
        const std::string make = "f:" + Figure.string() + ";c:404;click:Ok;wait:300;c:208;k:Bump;click:Ok;wait:300;" +
                                 "usetool:Bulge Chisel;vp:-0.1,0.55;vm:0.0,0.54;vm:0.05,0.53;vr:0.08,0.53;wait:300;" +
                                 "vp:-0.1,-0.3;vm:0.0,-0.31;vm:0.05,-0.32;vr:0.08,-0.33;wait:300;" +
                                 "click:Manager;wait:300;click:Bump;wait:300;";
        const TScriptRun run =
            Steps(make + kProbe + "answer:" + c.Answers + ";" + kMorphsMenu + "click:Bake;wait:300;" + kProbe +
                  "f:" + project + ";c:378;wait:300;" + kUndo + kProbe);
        SCOPED_TRACE(run.Run.output);
        ASSERT_EQ(run.Run.status, 0);
        ExpectEveryClickFound(run.Run);
        ASSERT_EQ(run.Reports.size(), 3u);
        EXPECT_EQ(run.Reports[0].Objects, " [Ball]{3456} [fig.cr2]{800}");
        const auto before = Fingerprints(run.Run.output, 0), baked = Fingerprints(run.Run.output, 1),
                   undone = Fingerprints(run.Run.output, 2);
        ASSERT_EQ(before.size(), 2u);
        const std::vector<TMesh> mesh = Meshes(run.Run.output);
        ASSERT_EQ(mesh.size(), 3u);
        EXPECT_EQ(mesh[1].Positions, mesh[0].Positions) << "the shape on screen stays";
        EXPECT_EQ(mesh[1].Normals, mesh[0].Normals);
        for (const char* object : {"Ball", "fig.cr2"}) {
            SCOPED_TRACE(object);
            EXPECT_EQ(MorphRows(run.Run.output, 1)[object], c.Rows);
            EXPECT_EQ(baked.at(object) != before.at(object), c.Baked) << "the base vertices took the sculpt";
            if (c.Baked) {
                EXPECT_EQ(undone.at(object), before.at(object)) << "one Undo gives back both objects";
            }
        }
        EXPECT_EQ(mesh[1].Undo, mesh[0].Undo + (c.Baked ? 1 : 0)) << "one step for both objects";
        if (!c.Baked) continue;
        EXPECT_TRUE(HasMessage(run.Reports[1], c.Message));
        EXPECT_EQ(mesh[2].Undo, mesh[0].Undo);
        // The Manager's refresh after the bake lists the rows by name.
        for (const char* object : {"Ball", "fig.cr2"})
            EXPECT_EQ(MorphRows(run.Run.output, 2)[object],
                      " [(Base Vertices):100] [Bump:100] [Default Morph:100] [Temp Morph:100]")
                << object << ": Undo gives the strengths back";

        // The saved bake opened again: same objects, same union rows, and
        // the baked shape both in the base vertices and on screen.
        const TScriptRun again = Steps("wait:500;" + kProbe, project);
        SCOPED_TRACE(again.Run.output);
        ASSERT_EQ(again.Run.status, 0);
        ASSERT_EQ(again.Reports.size(), 1u);
        EXPECT_EQ(again.Reports[0].TreeRows, run.Reports[1].TreeRows);
        EXPECT_EQ(Fingerprints(again.Run.output, 0), baked);
        EXPECT_EQ(MorphRows(again.Run.output, 0)["Ball"], c.Rows);
    }
}

// A sculpted morph duplicated and then spawned from with Edit > Morphs...:
// the shape on screen does not change, the new rows sit at strength 0, and
// raised alone each reproduces the sculpted shape exactly, also in the
// project opened again. With three rows highlighted (a Shift click) one
// Duplicate copies all three under unique names.
TEST_F(KestruneVessunaMorphCommands, DuplicatedAndSpawnedMorphsReproduceTheShapeTheyWereMadeFrom)
{
    const std::string made = kBump + "click:Manager;wait:300;" + kMorphsMenu +
                             "widget:Duplicate;click:Duplicate;wait:300;" + kMorphsMenu + "click:Spawn;wait:300;";
    const TScriptRun layout = Steps(made + kProbe + "node:Bump;node:Bump Copy;node:Spawned Morph;node:Edit Field;");
    SCOPED_TRACE(layout.Run.output);
    ASSERT_EQ(layout.Run.status, 0);
    ASSERT_EQ(layout.Reports.size(), 1u);
    EXPECT_EQ(layout.Reports[0].TreeRows, " [0:Objects] [1:Ball] [0:Selections] [1:(No selections in this folder)] "
                                          "[0:Morphs] [1:Bump] [1:Bump Copy] [1:Default Morph] [1:Spawned Morph] "
                                          "[0:Materials] [0:Groups]");
    EXPECT_EQ(MorphRows(layout.Run.output, 0)["Ball"], " [(Base Vertices):100] [Bump:100] [Bump Copy:0] "
                                                        "[Default Morph:100] [Spawned Morph:0] [Temp Morph:100]");
    EXPECT_EQ(LinesAfter(layout.Run.output, "KSN_TEST_WIDGET Duplicate "), std::vector<std::string>{"1 1 0"})
        << "the new morph's union is highlighted: Duplicate is enabled";
    const TNodeRect bump = FieldOfRow(layout, "Bump"), copy = FieldOfRow(layout, "Bump Copy"),
                    spawned = FieldOfRow(layout, "Spawned Morph");
    ASSERT_GT(bump.w, 30);
    ASSERT_GT(copy.w, 30);
    ASSERT_GT(spawned.w, 30);

    const std::string project = Out("Copies.Kestrune");
    const TScriptRun run =
        Steps(kBump + "mesh;click:Manager;wait:300;" + kMorphsMenu + "click:Duplicate;wait:300;mesh;" + kMorphsMenu +
              "click:Spawn;wait:300;mesh;" + TypeStrength(bump, 0) + "mesh;" + TypeStrength(copy, 100) + "mesh;" +
              TypeStrength(copy, 0) + TypeStrength(spawned, 100) + "mesh;f:" + project + ";c:378;wait:300;" +
              "click:Bump;wait:300;hold:s;click:Default Morph;hold:;wait:300;" + kMorphsMenu +
              "click:Duplicate;wait:300;" + kProbe);
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);
    const std::vector<TMesh> mesh = Meshes(run.Run.output);
    ASSERT_EQ(mesh.size(), 7u);
    const TMesh &sculpted = mesh[0], &duplicated = mesh[1], &spawnedShape = mesh[2], &plain = mesh[3],
                &byCopy = mesh[4], &bySpawned = mesh[5];
    for (const TMesh* m : {&duplicated, &spawnedShape, &byCopy, &bySpawned}) {
        EXPECT_EQ(m->Positions, sculpted.Positions);
        EXPECT_EQ(m->Normals, sculpted.Normals);
    }
    EXPECT_GT(std::abs(plain.Positions - sculpted.Positions), 0.5) << "Bump at 0 leaves the plain ball";
    EXPECT_EQ(duplicated.Undo, sculpted.Undo + 1) << "Duplicate is a step";
    EXPECT_EQ(spawnedShape.Undo, sculpted.Undo + 2) << "Spawn is a step";

    ASSERT_EQ(run.Reports.size(), 1u);
    EXPECT_EQ(run.Reports[0].Unions, " [Bump] [Bump Copy] [Bump Copy (1)] [Bump Copy (2)] [Default Morph] "
                                     "[Default Morph Copy] [Spawned Morph]")
        << "Bump to Default Morph highlighted: three copies";
    EXPECT_TRUE(HasMessage(run.Reports[0], "Duplicated 3 morphs"));

    const TScriptRun again = Steps("wait:500;" + kProbe, project);
    SCOPED_TRACE(again.Run.output);
    ASSERT_EQ(again.Run.status, 0);
    ASSERT_EQ(again.Reports.size(), 1u);
    EXPECT_EQ(again.Reports[0].Unions, " [Bump] [Bump Copy] [Default Morph] [Spawned Morph]");
    EXPECT_EQ(MorphRows(again.Run.output, 0)["Ball"], " [(Base Vertices):100] [Bump:0] [Bump Copy:0] "
                                                       "[Default Morph:100] [Spawned Morph:100] [Temp Morph:100]");
    const std::vector<TMesh> reopened = Meshes(again.Run.output);
    ASSERT_EQ(reopened.size(), 1u);
    EXPECT_EQ(reopened[0].Positions, sculpted.Positions) << "the spawned morph alone keeps the sculpted shape";
}

// Swap Left and Right of the Mirror and Symmetry panel on a morph sculpted on
// the ball's left: with nothing selected it says no object was affected and
// records nothing; with the ball selected it mirrors the morph as one undo
// step, a second swap gives back exactly the first shape, and Undo gives back
// the mirrored one.
TEST_F(KestruneVessunaMorphCommands, SwapLeftAndRightMirrorsTheSelectedObjectsMorphAndUndoes)
{
    const std::string swap = "click:Swap Left and Right;wait:300;mesh;";
    const TScriptRun run = Steps(
        "c:208;k:Bump;click:Ok;wait:300;usetool:Bulge Chisel;vp:-0.2,0.1;vm:-0.18,0.05;vm:-0.16,0.0;"
        "vr:-0.15,-0.05;wait:300;mesh;click:Mirror and Symmetry@214,8;wait:300;" +
        swap + "report;click:[u]E[/u]dit;wait:300;hover:[u]S[/u]elect...;wait:400;click:Select All;wait:300;mesh;" +
        swap + swap + kUndo + "mesh;report;");
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);
    const std::vector<TMesh> m = Meshes(run.Run.output);
    ASSERT_EQ(m.size(), 6u);
    const TMesh &sculpted = m[0], &refused = m[1], &selected = m[2], &swapped = m[3], &twice = m[4], &undone = m[5];
    ASSERT_EQ(run.Reports.size(), 2u);
    EXPECT_TRUE(HasMessage(run.Reports[0], "No objects were affected"));
    EXPECT_EQ(refused.Undo, sculpted.Undo);
    EXPECT_EQ(refused.Positions, sculpted.Positions);
    EXPECT_GT(std::abs(swapped.Positions - selected.Positions), 0.5) << "the sculpt moved to the right";
    EXPECT_EQ(swapped.Undo, selected.Undo + 1);
    EXPECT_EQ(twice.Positions, selected.Positions) << "swapped back exactly";
    EXPECT_EQ(twice.Normals, selected.Normals);
    EXPECT_EQ(undone.Positions, swapped.Positions);
    EXPECT_EQ(undone.Normals, swapped.Normals);
    EXPECT_EQ(undone.Redo, 1);
    EXPECT_TRUE(HasMessage(run.Reports[1], "Swap Left and Right for morphs"));
}

// The Faceloom tool's Reset on a morph sculpted with a chisel: the whole
// morph is cleared (the plain ball again) as one undo step named for the
// tool, and Undo gives back the sculpted morph bit for bit. Create Empty
// Selections lists the template's preset selections for the ball, and Random
// Head on them (empty) leaves the current morph cleared; each is a step.
TEST_F(KestruneVessunaMorphCommands, FaceloomResetClearsAChiselledMorphAsOneStepThatUndoes)
{
    const TScriptRun run = Steps("mesh;modelprint;" + kBump + "mesh;modelprint;usetool:Faceloom;wait:500;" +
                                 "click:Reset;wait:300;mesh;modelprint;" + kUndo + "mesh;modelprint;report;" +
                                 "click:Create Empty Selections;wait:300;morphs;click:Random Head;wait:500;mesh;");
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);
    const std::vector<TMesh> m = Meshes(run.Run.output);
    const std::vector<std::string> prints = LinesAfter(run.Run.output, "KSN_TEST_MODELPRINT ");
    ASSERT_EQ(m.size(), 5u);
    ASSERT_EQ(prints.size(), 4u);
    const TMesh &plain = m[0], &sculpted = m[1], &reset = m[2], &undone = m[3], &random = m[4];
    EXPECT_GT(std::abs(sculpted.Positions - plain.Positions), 0.5);
    EXPECT_EQ(reset.Positions, plain.Positions) << "Reset cleared the chisel's deltas";
    EXPECT_EQ(reset.Undo, sculpted.Undo + 1);
    EXPECT_EQ(undone.Positions, sculpted.Positions);
    EXPECT_EQ(prints[3], prints[1]) << "Undo gives back the morph exactly";
    ASSERT_EQ(run.Reports.size(), 1u);
    EXPECT_TRUE(HasMessage(run.Reports[0], "Undoing... Resetting Faceloom"));
    const std::vector<std::string> selections = LinesAfter(run.Run.output, "KSN_TEST_SELECTIONS Ball");
    ASSERT_EQ(selections.size(), 1u);
    EXPECT_EQ(selections[0], " [brow] [cheekBones] [cheeks] [chin] [ears] [eyeSockets] [jawLine] [lips] "
                             "[mouthCorners] [noseBridge] [noseTip]")
        << "every section but the optional one, the hidden category's too";
    EXPECT_EQ(random.Positions, plain.Positions) << "empty selections deform nothing";
    EXPECT_EQ(random.Undo, undone.Undo + 2) << "Create Empty Selections and Random Head are a step each";
}

// With a prop and a figure, Spawn follows the objects highlighted in the
// Manager: none (the Objects row clicked) is refused with a word, the ball
// alone gets a morph of its own, and both (a Shift click) share a new union
// of two members. Bake with an object's row clicked and no morph row
// highlighted asks for one and changes nothing. Only the two spawns record a step.
TEST_F(KestruneVessunaMorphCommands, SpawnOnAPropAndAFigureFollowsTheHighlightedObjects)
{
    const std::string make = "f:" + Figure.string() + ";c:404;click:Ok;wait:300;" + kBump + "click:Manager;wait:300;";
    const TScriptRun run = Steps(make + "mesh;click:Objects;wait:300;" + kMorphsMenu + "click:Spawn;wait:300;" +
                                 kProbe + "click:Ball;wait:300;" + kMorphsMenu + "click:Bake;wait:300;" + kMorphsMenu +
                                 "click:Spawn;wait:300;" + kProbe + "click:Ball;hold:s;click:fig.cr2;hold:;wait:300;" +
                                 kMorphsMenu + "click:Spawn;wait:300;" + kProbe);
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);
    ASSERT_EQ(run.Reports.size(), 3u);
    const TReport &none = run.Reports[0], &ball = run.Reports[1], &both = run.Reports[2];
    EXPECT_TRUE(HasMessage(none, "Please highlight at least one object in the manager."));
    EXPECT_EQ(none.Unions, " [Bump] [Default Morph]");

    EXPECT_TRUE(HasMessage(ball, "Please highlight at least one morph target in the Manager."));
    EXPECT_TRUE(HasMessage(ball, "Spawned the morph \"Spawned Morph\" for the object"));
    EXPECT_EQ(ball.Unions, " [Bump] [Default Morph] [Spawned Morph]");
    auto rows = MorphRows(run.Run.output, 1);
    EXPECT_EQ(rows["Ball"], " [(Base Vertices):100] [Bump:100] [Default Morph:100] [Spawned Morph:0] [Temp Morph:100]");
    // The figure was never sculpted: it holds no morph of the union Bump.
    EXPECT_EQ(rows["fig.cr2"], " [(Base Vertices):100] [Default Morph:100] [Temp Morph:100]");

    EXPECT_TRUE(HasMessage(both, "Spawned the morph \"Spawned Morph (1)\" for 2 objects"));
    EXPECT_EQ(both.Unions, " [Bump] [Default Morph] [Spawned Morph] [Spawned Morph (1)]");
    rows = MorphRows(run.Run.output, 2);
    EXPECT_EQ(rows["Ball"], " [(Base Vertices):100] [Bump:100] [Default Morph:100] [Spawned Morph:0] "
                            "[Spawned Morph (1):0] [Temp Morph:100]");
    EXPECT_EQ(rows["fig.cr2"], " [(Base Vertices):100] [Default Morph:100] [Spawned Morph (1):0] [Temp Morph:100]");
    const std::vector<std::string> members = LinesAfter(run.Run.output, "KSN_TEST_MORPH_UNION Spawned Morph");
    ASSERT_FALSE(members.empty());
    EXPECT_EQ(members.back(), " (1) 0 2");

    const std::vector<TMesh> mesh = Meshes(run.Run.output);
    ASSERT_EQ(mesh.size(), 4u);
    EXPECT_EQ(mesh[1].Undo, mesh[0].Undo) << "the refused Spawn records no step";
    EXPECT_EQ(mesh[2].Undo, mesh[0].Undo + 1) << "the refused Bake none, the Spawn one";
    EXPECT_EQ(mesh[3].Undo, mesh[0].Undo + 2);
}

// A figure sculpted in its Default Morph, then a new morph "Bump" made
// current (never sculpted, so the figure holds no Bump). The Faceloom tool's
// Reset and Update must leave the Default Morph alone: it is not the current
// morph target (Reset cleared it, wiping the user's sculpt, and Update wrote
// the head into it). Update says there is no current morph target and shows
// the Manager; back on the Tool tab, Random Head makes the figure's Bump and
// works there, the Default Morph kept.
TEST_F(KestruneVessunaMorphCommands, FaceloomLeavesAMorphOutsideTheCurrentUnionAlone)
{
    const TScriptRun run =
        Steps("f:" + Figure.string() + ";c:404;click:Ok;wait:300;mesh;usetool:Bulge Chisel;vp:-0.1,0.55;vm:0.0,0.54;"
              "vm:0.05,0.53;vr:0.08,0.53;wait:300;mesh;modelprint;c:208;k:Bump;click:Ok;wait:300;"
              "usetool:Faceloom;wait:500;click:Reset;wait:300;mesh;modelprint;click:Update;wait:300;mesh;modelprint;"
              "report;click:Tool;wait:300;click:Random Head;wait:500;mesh;" + kProbe);
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);
    const std::vector<TMesh> m = Meshes(run.Run.output);
    const std::vector<std::string> prints = LinesAfter(run.Run.output, "KSN_TEST_MODELPRINT ");
    ASSERT_EQ(m.size(), 6u);
    ASSERT_EQ(prints.size(), 3u);
    const TMesh &plain = m[0], &sculpted = m[1], &reset = m[2], &updated = m[3], &random = m[4];
    EXPECT_GT(std::abs(sculpted.Positions - plain.Positions), 0.5) << "the stroke sculpted the figure";
    EXPECT_EQ(reset.Positions, sculpted.Positions) << "Reset kept the Default Morph";
    EXPECT_EQ(prints[1], prints[0]);
    EXPECT_EQ(updated.Positions, sculpted.Positions) << "Update kept the Default Morph";
    EXPECT_EQ(prints[2], prints[0]);
    ASSERT_EQ(run.Reports.size(), 2u);
    EXPECT_TRUE(HasMessage(run.Reports[0], "Please choose a 'current' morph target."));
    EXPECT_EQ(random.Positions, sculpted.Positions) << "Random Head on empty presets changes no shape";
    EXPECT_EQ(run.Reports[1].Current, "[fig.cr2] [Bump] [Bump]");
    EXPECT_EQ(MorphRows(run.Run.output, 1)["fig.cr2"],
              " [(Base Vertices):100] [Bump:100] [Default Morph:100] [Temp Morph:100]");
}

// A chisel stroke on a morph typed down below 10 % is refused with the
// program's warning, and it must leave the undo lists as they were: a
// strength change undone before it stays on the redo list, and Edit > Redo
// still brings it back.
TEST_F(KestruneVessunaMorphCommands, ARefusedChiselStrokeKeepsTheRedoList)
{
    const TScriptRun layout = Steps(kBump + "click:Manager;wait:300;" + kProbe + "node:Bump;node:Edit Field;");
    SCOPED_TRACE(layout.Run.output);
    ASSERT_EQ(layout.Run.status, 0);
    const TNodeRect bump = FieldOfRow(layout, "Bump");
    ASSERT_GT(bump.w, 30);

    const std::string stroke = "usetool:Bulge Chisel;vp:-0.1,0.05;vm:-0.05,0.04;vm:0,0.03;vm:0.05,0.02;"
                               "vr:0.1,0.0;wait:300;";
    const TScriptRun run = Steps(kBump + "click:Manager;wait:300;" + TypeStrength(bump, 5) + TypeStrength(bump, 3) +
                                 kUndo + "mesh;" + stroke + "mesh;" + kRedo + "mesh;" + kProbe);
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);
    const std::vector<TMesh> mesh = Meshes(run.Run.output);
    ASSERT_EQ(mesh.size(), 4u);
    const TMesh &weak = mesh[0], &refused = mesh[1], &redone = mesh[2];
    ASSERT_EQ(weak.Redo, 1) << "the change to 3 % waits to be redone";
    EXPECT_EQ(refused.Undo, weak.Undo) << "no empty step for the refused stroke";
    EXPECT_EQ(refused.Redo, 1);
    EXPECT_EQ(refused.Positions, weak.Positions);
    EXPECT_EQ(redone.Redo, 0) << "Redo still brings back the change to 3 %";
    EXPECT_EQ(redone.Undo, weak.Undo + 1);
    EXPECT_NE(redone.Positions, weak.Positions);
    ASSERT_EQ(run.Reports.size(), 1u);
    EXPECT_TRUE(HasMessage(run.Reports[0], "is too small for editing purposes"));
}

// Spawn and Duplicate on the sculpted Bump, each followed by Edit > Undo and
// Edit > Redo: the command is a step of its own, so Undo takes away exactly
// the morph it made (its union row with it) and keeps the sculpt before it
// (Undo took back the chisel stroke instead, leaving the new morph), and
// Redo brings the same morph back.
TEST_F(KestruneVessunaMorphCommands, SpawnAndDuplicateAreStepsThatUndoAndRedo)
{
    const struct {
        const char* Command;
        const char* Made;   // the union rows with the new one
    } cases[] = {
        {"Spawn", " [Bump] [Default Morph] [Spawned Morph]"},
        {"Duplicate", " [Bump] [Bump Copy] [Default Morph]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Command);
        const TScriptRun run = Steps(kBump + "click:Manager;wait:300;mesh;" + kMorphsMenu + "click:" + c.Command +
                                     ";wait:300;mesh;" + kProbe + kUndo + "mesh;" + kProbe + kRedo + "mesh;" + kProbe);
        SCOPED_TRACE(run.Run.output);
        ASSERT_EQ(run.Run.status, 0);
        ExpectEveryClickFound(run.Run);
        const std::vector<TMesh> m = Meshes(run.Run.output);
        ASSERT_EQ(m.size(), 7u);
        const TMesh &sculpted = m[0], &made = m[1], &undone = m[3], &redone = m[5];
        ASSERT_EQ(run.Reports.size(), 3u);
        EXPECT_EQ(run.Reports[0].Unions, c.Made);
        EXPECT_EQ(made.Undo, sculpted.Undo + 1) << "the command is a step";
        EXPECT_EQ(run.Reports[1].Unions, " [Bump] [Default Morph]") << "Undo takes the new morph away";
        EXPECT_EQ(undone.Positions, sculpted.Positions) << "and keeps the sculpt made before it";
        EXPECT_EQ(undone.Normals, sculpted.Normals);
        EXPECT_EQ(undone.Undo, sculpted.Undo);
        EXPECT_EQ(undone.Redo, 1);
        EXPECT_EQ(run.Reports[2].Unions, c.Made) << "Redo brings it back";
        EXPECT_EQ(MorphRows(run.Run.output, 2)["Ball"], MorphRows(run.Run.output, 0)["Ball"]);
        EXPECT_EQ(redone.Positions, sculpted.Positions);
        EXPECT_EQ(redone.Undo, made.Undo);
        EXPECT_EQ(redone.Redo, 0);
    }
}

// A strip of four quads imported, then an OBJ of the same vertices raised
// 0.5 imported onto it with Import Morph Target: the morph (at full
// strength, so the strip rises) is a step of its own, which Undo takes
// away with its union row, the strip lying flat again, and Redo brings back.
TEST_F(KestruneVessunaMorphCommands, AnImportedMorphTargetIsAStepThatUndoesAndRedoes)
{
    const auto write = [&](const char* name, float z) {
        const std::string path = Out(name);
        std::ofstream o(path);
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 5; ++i) o << "v " << 2 + i << " " << j << " " << z << "\n";
        for (int i = 1; i <= 4; ++i) o << "f " << i << " " << i + 1 << " " << i + 6 << " " << i + 5 << "\n";
        return path;
    };
    const std::string strip = write("Strip.obj", 0.0f), raised = write("Raised.obj", 0.5f);
    const TScriptRun run = Steps("f:" + strip + ";c:404;click:Ok;wait:500;mesh;" + kProbe + "f:" + raised +
                                 ";c:372;wait:300;mesh;" + kProbe + kUndo + "mesh;" + kProbe + kRedo + "mesh;" +
                                 kProbe);
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);
    const std::vector<TMesh> m = Meshes(run.Run.output);
    ASSERT_EQ(m.size(), 8u);
    const TMesh &flat = m[0], &imported = m[2], &undone = m[4], &redone = m[6];
    ASSERT_EQ(run.Reports.size(), 4u);
    const std::string before = run.Reports[0].Unions;
    EXPECT_NE(run.Reports[1].Unions.find("[Raised]"), std::string::npos) << run.Reports[1].Unions;
    EXPECT_NE(imported.Positions, flat.Positions) << "the morph raised the strip";
    EXPECT_EQ(imported.Undo, flat.Undo + 1) << "the import is a step";
    EXPECT_EQ(run.Reports[2].Unions, before) << "Undo takes the morph away";
    EXPECT_EQ(undone.Positions, flat.Positions);
    EXPECT_EQ(undone.Undo, flat.Undo);
    EXPECT_EQ(run.Reports[3].Unions, run.Reports[1].Unions) << "Redo brings it back";
    EXPECT_EQ(redone.Positions, imported.Positions);
    EXPECT_EQ(redone.Redo, 0);
}

// The sculpted Bump at 100 percent, its Manager row opened by its arrow and
// 40 typed into its "Max Strength": the strength follows down to 40 and the
// sculpt shows less, as one step with the limit; Undo gives back the limit
// and the strength together (the full sculpt, not the plain ball of the
// step before), and Redo sets both again.
TEST_F(KestruneVessunaMorphCommands, AMaxStrengthTypedBelowTheStrengthIsOneStepWithIt)
{
    const std::string made = kBump + "click:Manager;wait:300;";
    const TScriptRun look = Steps(made + "node:Bump;");
    ASSERT_EQ(look.Run.status, 0);
    const TNodeRect row = Shown(look.Run, "Bump");
    const std::string arrow = At(row.x - 12, row.y + row.h / 2);
    const std::string open = made + "p:" + arrow + ";r:" + arrow + ";wait:300;";
    const TScriptRun opened = Steps(open + "node:Max Strength;");
    ASSERT_EQ(opened.Run.status, 0);
    const TNodeRect limit = Shown(opened.Run, "Max Strength");
    ASSERT_GT(limit.w, 100) << opened.Run.output;
    // The field fills the row right of its 100-pixel caption.
    const std::string field = At(limit.x + 125, limit.y + limit.h / 2);
    const TScriptRun run = Steps(open + "mesh;" + kProbe + "p:" + field + ";r:" + field + ";d:" + field +
                                 ";k:40\\r;wait:300;mesh;" + kProbe + kUndo + "mesh;" + kProbe + kRedo + "mesh;" +
                                 kProbe);
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);
    const std::vector<TMesh> m = Meshes(run.Run.output);
    ASSERT_EQ(m.size(), 8u);
    const TMesh &sculpted = m[0], &limited = m[2], &undone = m[4], &redone = m[6];
    EXPECT_EQ(MorphRows(run.Run.output, 0)["Ball"],
              " [(Base Vertices):100] [Bump:100] [Default Morph:100] [Temp Morph:100]");
    EXPECT_EQ(MorphRows(run.Run.output, 1)["Ball"],
              " [(Base Vertices):100] [Bump:40] [Default Morph:100] [Temp Morph:100]")
        << "the strength follows the limit";
    EXPECT_GT(std::abs(limited.Positions - sculpted.Positions), 0.5);
    EXPECT_EQ(limited.Undo, sculpted.Undo + 1) << "one step for the limit and the strength";
    EXPECT_EQ(MorphRows(run.Run.output, 2)["Ball"], MorphRows(run.Run.output, 0)["Ball"]);
    EXPECT_EQ(undone.Positions, sculpted.Positions) << "Undo gives back the full sculpt";
    EXPECT_EQ(undone.Undo, sculpted.Undo);
    EXPECT_EQ(MorphRows(run.Run.output, 3)["Ball"], MorphRows(run.Run.output, 1)["Ball"]);
    EXPECT_EQ(redone.Positions, limited.Positions);
    EXPECT_EQ(redone.Redo, 0);
}

// Delete of the Morphs menu on highlighted Manager rows: the sculpted Bump,
// Bump typed down to 40 percent, and Bump with the Default Morph (a Shift
// click, so the sculpt of both goes). Each deletion is one step: Undo gives
// back the unions with their members and the morphs with their deltas and
// strengths, so the shape on screen is the one before (Undo took back the
// chisel stroke instead, and the morph was lost), and Redo deletes again.
// With no row highlighted the command deletes nothing and records nothing.
TEST_F(KestruneVessunaMorphCommands, DeletingMorphsIsAStepThatUndoesAndRedoes)
{
    const std::string made = kBump + "click:Manager;wait:300;";
    const TScriptRun layout = Steps(made + "node:Bump;node:Edit Field;");
    SCOPED_TRACE(layout.Run.output);
    ASSERT_EQ(layout.Run.status, 0);
    const TNodeRect bump = FieldOfRow(layout, "Bump");
    ASSERT_GT(bump.w, 30);

    const std::string probe = kProbe + "modelprint;";
    const struct {
        const char* Name;
        std::string Before;   // steps after the sculpt, the rows to delete highlighted
        const char* Unions;   // the union rows left
        const char* Rows;     // the ball's morph rows left
    } cases[] = {
        {"the sculpted Bump", "click:Bump;wait:300;", " [Default Morph]",
         " [(Base Vertices):100] [Default Morph:100] [Temp Morph:100]"},
        {"Bump at 40 percent", TypeStrength(bump, 40) + "click:Bump;wait:300;", " [Default Morph]",
         " [(Base Vertices):100] [Default Morph:100] [Temp Morph:100]"},
        {"Bump and Default Morph", "click:Bump;hold:s;click:Default Morph;hold:;wait:300;", "",
         " [(Base Vertices):100] [Temp Morph:100]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // The Manager shown afresh first lists each object's morphs by name,
        // as it does again after the Undo.
        const TScriptRun run = Steps(made + c.Before + "c:10;wait:300;" + probe + kMorphsMenu +
                                     "click:Delete;wait:300;" + probe + kUndo + probe + kRedo + probe);
        SCOPED_TRACE(run.Run.output);
        ASSERT_EQ(run.Run.status, 0);
        ExpectEveryClickFound(run.Run);
        const std::vector<TMesh> m = Meshes(run.Run.output);
        const std::vector<std::string> prints = LinesAfter(run.Run.output, "KSN_TEST_MODELPRINT ");
        ASSERT_EQ(m.size(), 4u);
        ASSERT_EQ(prints.size(), 4u);
        ASSERT_EQ(run.Reports.size(), 4u);
        const TMesh &before = m[0], &deleted = m[1], &undone = m[2], &redone = m[3];
        EXPECT_EQ(run.Reports[0].Unions, " [Bump] [Default Morph]");
        EXPECT_EQ(run.Reports[1].Unions, c.Unions);
        EXPECT_EQ(MorphRows(run.Run.output, 1)["Ball"], c.Rows);
        EXPECT_GT(std::abs(deleted.Positions - before.Positions), 0.5) << "the sculpt went with the morph";
        EXPECT_EQ(deleted.Undo, before.Undo + 1) << "the deletion is a step";

        EXPECT_EQ(run.Reports[2].Unions, run.Reports[0].Unions) << "Undo gives the unions back";
        EXPECT_EQ(MorphRows(run.Run.output, 2)["Ball"], MorphRows(run.Run.output, 0)["Ball"])
            << "and the morphs with their strengths";
        const std::vector<std::string> members = LinesAfter(run.Run.output, "KSN_TEST_MORPH_UNION Bump ");
        ASSERT_EQ(members.size(), 2u) << "Bump's union before the deletion and after the Undo";
        EXPECT_EQ(members[1], members[0]) << "Bump's union with its strength and member";
        EXPECT_EQ(prints[2], prints[0]) << "the morphs' deltas exactly";
        EXPECT_EQ(undone.Positions, before.Positions);
        EXPECT_EQ(undone.Normals, before.Normals);
        EXPECT_EQ(undone.Undo, before.Undo);
        EXPECT_EQ(undone.Redo, 1);

        EXPECT_EQ(run.Reports[3].Unions, c.Unions) << "Redo deletes again";
        EXPECT_EQ(MorphRows(run.Run.output, 3)["Ball"], c.Rows);
        EXPECT_EQ(redone.Positions, deleted.Positions);
        EXPECT_EQ(prints[3], prints[1]);
        EXPECT_EQ(redone.Undo, deleted.Undo);
        EXPECT_EQ(redone.Redo, 0);
    }

    // Nothing highlighted (the Objects row clicked): the menu item is greyed,
    // and the command sent all the same deletes nothing and records no step.
    const TScriptRun none = Steps(made + "click:Objects;wait:300;" + probe + "c:216;wait:300;" + probe);
    SCOPED_TRACE(none.Run.output);
    ASSERT_EQ(none.Run.status, 0);
    ExpectEveryClickFound(none.Run);
    const std::vector<TMesh> m = Meshes(none.Run.output);
    ASSERT_EQ(m.size(), 2u);
    ASSERT_EQ(none.Reports.size(), 2u);
    EXPECT_EQ(none.Reports[1].Unions, none.Reports[0].Unions);
    EXPECT_EQ(MorphRows(none.Run.output, 1)["Ball"], MorphRows(none.Run.output, 0)["Ball"]);
    EXPECT_EQ(m[1].Undo, m[0].Undo);
    EXPECT_EQ(m[1].Redo, m[0].Redo);
    EXPECT_EQ(m[1].Positions, m[0].Positions);
}
