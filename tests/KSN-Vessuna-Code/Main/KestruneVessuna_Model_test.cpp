// The modelling tools in the real program: part of the default ball
// selected with the box selection tool, the Model tab clicked, a tool's hot
// key pressed (Shift+Alt+E extrudes, Shift+Alt+D subdivides); Undo (command
// 148) brings back the exact mesh of before.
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

struct TModelCase {
    const char* Key;       // the hot key's letter, with Shift+Alt
    const char* Summary;   // the start of the message panel's summary
};

class KestruneVessunaModelHotKey : public KestruneVessunaModel, public ::testing::WithParamInterface<TModelCase> {};

TEST_P(KestruneVessunaModelHotKey, ChangesTheBoxSelectionAndUndoGivesItBack)
{
    const TModelCase c = GetParam();
    const std::string script = std::string("usetool:Box Select;vp:-0.3,0.1;vm:0,0.2;vm:0.3,0.4;vr:0.3,0.4;modelprint;"
                                           "click:Mo[u]d[/u]el;K:sa:") +
                               c.Key + ";wait:300;modelprint;report;c:148;wait:300;modelprint;quit";
    const TRun run = Script(script);
    ASSERT_EQ(run.status, 0) << run.output;
    const std::vector<TPrint> prints = Prints(run.output);
    ASSERT_EQ(prints.size(), 3u) << run.output;
    const TPrint &before = prints[0], &edited = prints[1], &undone = prints[2];
    EXPECT_GT(edited.Polygons, before.Polygons) << run.output;
    EXPECT_GT(edited.Vertices, before.Vertices);
    EXPECT_NE(run.output.find(c.Summary), std::string::npos) << "the summary in the message panel";
    EXPECT_EQ(undone.Vertices, before.Vertices);
    EXPECT_EQ(undone.Polygons, before.Polygons);
    EXPECT_EQ(undone.Hash, before.Hash) << "the exact mesh of before";
}

INSTANTIATE_TEST_SUITE_P(Tools, KestruneVessunaModelHotKey,
                         ::testing::Values(TModelCase{"e", "Extruded "}, TModelCase{"d", "Subdivided "}),
                         [](const ::testing::TestParamInfo<TModelCase>& info) {
                             return std::string(info.param.Key) == "e" ? "Extrude" : "Subdivide";
                         });

} // namespace
