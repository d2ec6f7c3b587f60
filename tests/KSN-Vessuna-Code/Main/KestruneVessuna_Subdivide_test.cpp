// The subdivide tool in the real program: part of the default ball selected
// with the box selection tool, the Model tab clicked, Shift+Alt+D pressed; Undo (command 148)
// brings back the exact mesh of before.
#include "KestruneVessuna_Run.h"

#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace ksn_run;

class KestruneVessunaSubdivide : public KestruneVessunaRun {};

struct TMeshPrint {
    std::string Hash;
    int Vertices = 0, Polygons = 0;
};

// Prints come back in output order, so an index into the result matches the position of a
// modelprint step in the script.
std::vector<TMeshPrint> MeshPrints(const std::string& output)
{
    std::vector<TMeshPrint> out;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("KSN_TEST_MODELPRINT ", 0) != 0) continue;
        // 20 is the length of the prefix with its trailing space; the two must change together, or
        // the hash is read from the wrong column.
        std::istringstream words(line.substr(20));
        TMeshPrint p;
        words >> p.Hash >> p.Vertices >> p.Polygons;
        out.push_back(p);
    }
    return out;
}

TEST_F(KestruneVessunaSubdivide, SubdivideTheSelectionByHotKeyAndUndo)
{
    // The three modelprint steps run after the selection drag, after the hot key and after command
    // 148; moving one changes what prints[0] to prints[2] mean below.
    const std::string script = "usetool:Box Select;vp:-0.3,0.1;vm:0,0.2;vm:0.3,0.4;vr:0.3,0.4;modelprint;click:Mo[u]d[/u]el;K:sa:d;wait:300;modelprint;report;"
                               "c:148;wait:300;modelprint;quit";
    const TRun run = Run("1280x1024x24", "KSN_TEST_DIALOGS=yes KSN_TEST_SCRIPT='" + script + "'");
    ASSERT_EQ(run.status, 0) << run.output;
    const std::vector<TMeshPrint> prints = MeshPrints(run.output);
    // Must stop the test here: with fewer prints, the indexing below would read past the vector's
    // end.
    ASSERT_EQ(prints.size(), 3u) << run.output;
    const TMeshPrint &before = prints[0], &divided = prints[1], &undone = prints[2];
    EXPECT_GT(divided.Polygons, before.Polygons) << run.output;
    EXPECT_GT(divided.Vertices, before.Vertices);
    EXPECT_NE(run.output.find("Subdivided "), std::string::npos) << "the summary in the message panel";
    EXPECT_EQ(undone.Vertices, before.Vertices);
    EXPECT_EQ(undone.Polygons, before.Polygons);
    // Equal counts alone would also pass for a mesh with different contents.
    EXPECT_EQ(undone.Hash, before.Hash) << "the exact mesh of before";
}

} // namespace
