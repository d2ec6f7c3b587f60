// What a new user of the sculpting and set files meets in the real program,
// driven at window pixels and through the menus: a layer set read back
// through File > Import, then Edit > Undo and Redo.
#include "KestruneVessuna_Run.h"

namespace {

class KestruneVessunaSculptUserSeams : public KestruneVessunaOutRun {};

const std::string kUndo = "click:[u]E[/u]dit;wait:300;click:[u]U[/u]ndo;wait:300;";
const std::string kRedo = "click:[u]E[/u]dit;wait:300;click:[u]R[/u]edo;wait:300;";

// A box drawn with the Box Select tool, then a new polygon layer of that
// name (its rename window) given the selected polygons.
std::string LayerFromBox(const std::string& box, const std::string& name)
{
    return "toolbutton:Box Select;" + box + "wait:200;c:318;wait:300;k:" + name +
           ";click:Ok;wait:300;c:324;wait:300;";
}

const std::string kUpperBox = "vp:-0.5,0.5;vm:-0.4,0.4;vm:-0.3,0.3;vr:-0.3,0.3;";
const std::string kLowerBox = "vp:0.2,-0.1;vm:0.3,-0.2;vm:0.4,-0.3;vr:0.4,-0.3;";

} // namespace

// A layer set read with File > Import (a layer set asks nothing more) filled the project's layers and gave
// the ball's polygons the set's layers without an undo step: Edit > Undo
// then took back the step before it (or nothing) and left the set's layers
// in place. Now the read is one step: Undo gives back the layers and the
// polygons' layers as they were, Redo the set's again; a fresh ball and one
// with a layer of its own alike.
TEST_F(KestruneVessunaSculptUserSeams, ALayerSetReadIsOneStepThatUndoAndRedoTakeBackAndPutBack)
{
    const std::string set = Out("Upper.LaySet");
    const TScriptRun made = Steps({LayerFromBox(kUpperBox, "Upper"), "layers", "f:" + set, "click:[u]F[/u]ile",
                                   "click:[u]E[/u]xport...", "click:Layer Set", "click:Ok", "wait:300"});
    SCOPED_TRACE(made.Run.output);
    ASSERT_EQ(made.Run.status, 0);
    ExpectEveryClickFound(made.Run);
    ASSERT_TRUE(fs::exists(set));
    const std::vector<std::string> written = LinesAfter(made.Run.output, "KSN_TEST_LAYERS");
    ASSERT_EQ(written.size(), 1u);
    ASSERT_NE(written[0].find("[1:Upper:"), std::string::npos) << written[0];

    struct TCase {
        const char* Name;
        std::string Setup;
    } const cases[] = {{"a fresh ball", ""}, {"a ball with a layer of its own", LayerFromBox(kLowerBox, "Lower")}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string read = "f:" + set + ";click:[u]F[/u]ile;click:[u]I[/u]mport...;wait:600;";
        const std::string probe = "layers;mesh;";
        const TScriptRun run = Steps({c.Setup + probe + read + probe + kUndo + probe + kRedo + probe});
        SCOPED_TRACE(run.Run.output);
        ASSERT_EQ(run.Run.status, 0);
        ExpectEveryClickFound(run.Run);
        // Before the read, after it, undone, redone.
        const std::vector<std::string> layers = LinesAfter(run.Run.output, "KSN_TEST_LAYERS");
        const std::vector<TMesh> mesh = Meshes(run.Run.output);
        ASSERT_EQ(layers.size(), 4u);
        ASSERT_EQ(mesh.size(), 4u);
        ASSERT_NE(layers[1].find(written[0].substr(0, written[0].find(" current"))), std::string::npos)
            << "the set's layers were read: " << layers[1];
        EXPECT_EQ(mesh[1].Undo, mesh[0].Undo + 1) << "the read is a step";
        EXPECT_EQ(mesh[1].Redo, 0);
        EXPECT_EQ(layers[2], layers[0]) << "Undo gives back the layers as they were";
        EXPECT_EQ(mesh[2].Undo, mesh[0].Undo) << "and takes back the read only";
        EXPECT_EQ(mesh[2].Redo, 1);
        EXPECT_EQ(layers[3], layers[1]) << "Redo reads the set again";
        EXPECT_EQ(mesh[3].Undo, mesh[1].Undo);
    }
}
