// The modelling tools in the real program: part of the default ball
// selected with the box selection tool, the Model tab clicked, Shift+Alt+E
// pressed; Undo (command 148) brings back the exact mesh of before.
#include "KestruneVessuna_Run.h"

#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace ksn_run;

class KestruneVessunaModel : public KestruneVessunaRun {};

struct TPrint {
    std::string Hash;
    int Vertices = 0, Polygons = 0;
};

std::vector<TPrint> Prints(const std::string& output)
{
    std::vector<TPrint> out;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("KSN_TEST_MODELPRINT ", 0) != 0) continue;
        std::istringstream words(line.substr(20));
        TPrint p;
        words >> p.Hash >> p.Vertices >> p.Polygons;
        out.push_back(p);
    }
    return out;
}

TEST_F(KestruneVessunaModel, ExtrudeByHotKeyAndUndo)
{
    const std::string script = "usetool:Box Select;vp:-0.3,0.1;vm:0,0.2;vm:0.3,0.4;vr:0.3,0.4;modelprint;click:Mo[u]d[/u]el;K:sa:e;wait:300;modelprint;report;"
                               "c:148;wait:300;modelprint;quit";
    const TRun run = Run("1280x1024x24", "KSN_TEST_DIALOGS=yes KSN_TEST_SCRIPT='" + script + "'");
    ASSERT_EQ(run.status, 0) << run.output;
    const std::vector<TPrint> prints = Prints(run.output);
    ASSERT_EQ(prints.size(), 3u) << run.output;
    const TPrint &before = prints[0], &extruded = prints[1], &undone = prints[2];
    EXPECT_GT(extruded.Polygons, before.Polygons) << run.output;
    EXPECT_GT(extruded.Vertices, before.Vertices);
    EXPECT_NE(run.output.find("Extruded "), std::string::npos) << "the summary in the message panel";
    EXPECT_EQ(undone.Vertices, before.Vertices);
    EXPECT_EQ(undone.Polygons, before.Polygons);
    EXPECT_EQ(undone.Hash, before.Hash) << "the exact mesh of before";
}

} // namespace
