// The seams between the layers as the running program leaves them: every
// entry of the hooks that start-up and the project register with the lower
// layers is filled, and what flows through some of them shows.
#include "KestruneVessuna_Run.h"

#include <map>

TEST_F(KestruneVessunaRun, StartUpRegistersEveryHookOfTheLowerLayers)
{
    // A pan right after a key press marks the view as moving; once the input
    // has rested past the settling time, the idle-or-passive work that a
    // hover runs ends the motion (a hover is no input that restarts the timer).
    TRun run = Run("1280x1024x24", "KSN_TEST_DIALOGS=yes KSN_TEST_SCRIPT='hooks;k:x;c:266;hooks;h:412,360;hooks;"
                                   "sleep:700;h:414,362;hooks;h:416,364;hooks;quit'");
    SCOPED_TRACE(run.output);
    EXPECT_EQ(run.status, 0);
    ASSERT_EQ(LinesAfter(run.output, "KSN_TEST_STEP quit").size(), 1u) << "the script ran to its end";

    const std::vector<std::string> hooks = LinesAfter(run.output, "KSN_TEST_HOOK ");
    std::map<std::string, std::vector<std::string>> seen;
    for (const std::string& h : hooks) {
        const size_t blank = h.rfind(' ');
        seen[h.substr(0, blank)].push_back(h.substr(blank + 1));
    }
    const char* const expected[] = {
        "gl.WindowHeight",
        "meshApp.GetToolTypeTab", "meshApp.GetCurrentAnimationFrame", "meshApp.IsTimeChangingForAnimation",
        "meshApp.GetSelectionType", "meshApp.GetObjectName",
        "meshEdit.CancelVertexCulling", "meshEdit.SnapshotForUndo",
        "meshBlock.CreateNewMap", "meshBlock.SaveSculptLayers", "meshBlock.LoadSculptLayer",
        "meshPainting.GetImportMapsOption", "meshPainting.GetMapFromSource", "meshPainting.CreateNewMap",
        "meshPainting.ImportMap", "meshPainting.OnWholeMapChanged", "meshPainting.GetActiveChannelFromMaterial",
        "meshPainting.LocateFile", "meshPainting.GetPaintDepthBuffer",
        "modeler.GetSymmetry", "modeler.GetSymmetryFlipped",
        "tool.IsConnectedSurfaceOnly",
        "project.CleanNavigation",
        "renderer.IsInteractionInProgress",
        "toolWindow.LockMouseWheel", "toolWindow.UnlockMouseWheel", "toolWindow.GetHoverPick",
        "selection.BeforeSelect", "selection.AfterSelect", "selection.CheckObjectAtClickedPoint",
        "selection.PickPolygon", "selection.GetPolygonLayerState", "selection.SetupUndoForLayerAssignments",
        "picker.OnExpandMaterial",
    };
    EXPECT_EQ(seen.size(), std::size(expected)) << "a hook reported that the test does not know";
    for (const char* name : expected) {
        SCOPED_TRACE(name);
        // From every "hooks" step: registered at start-up and still after.
        EXPECT_EQ(seen[name], std::vector<std::string>(5, "1"));
    }

    // The default project's 512 x 512 map was tested for overlapping texture
    // regions at start-up, in the application's buffer at half its size.
    const std::vector<std::string> depth = LinesAfter(run.output, "KSN_TEST_PAINT_DEPTH_BUFFER ");
    ASSERT_EQ(depth.size(), 5u);
    EXPECT_EQ(depth[0], "256 256");

    const std::vector<std::string> motion = LinesAfter(run.output, "KSN_TEST_INTERACTIVE_MOTION ");
    ASSERT_EQ(motion.size(), 5u);
    EXPECT_EQ(motion[0], "0");
    EXPECT_EQ(motion[1], "1") << "the pan moves the view";
    // The settling time is half a second; a loaded machine may take longer
    // than that to draw the frames of the steps between the pan and the
    // report, and then the motion may rightly have settled.
    const std::vector<std::string> age = LinesAfter(run.output, "KSN_TEST_INPUT_AGE ");
    ASSERT_EQ(age.size(), 5u);
    if (std::stod(age[2]) < 0.5) EXPECT_EQ(motion[2], "1") << "still moving within the settling time";
    else std::printf("input rested %s s before the third report: too late to see the motion\n", age[2].c_str());
    EXPECT_EQ(motion[3], "0") << "the pan's motion settled";
    EXPECT_EQ(motion[4], "0");
}
