// The Model tab's tools tried in the real program as a first-time modeller
// would: an imported object, a selection, a button of the tool panel, then
// what the mesh check says, what an exported OBJ holds and Edit > Undo.
#include "KestruneVessuna_Run.h"

#include <array>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace ksn_run;

const std::string kImportThen = ";c:404;click:Ok;wait:500;click:Mo[u]d[/u]el;wait:300;";
const std::string kUndo = "click:[u]E[/u]dit;wait:300;click:[u]U[/u]ndo;wait:300;";

std::string ExportObj(const fs::path& file)
{
    return "click:[u]F[/u]ile;click:[u]E[/u]xport...;click:OBJ File;f:" + file.string() + ";click:Ok;wait:500;";
}

using TPosition = std::array<double, 3>;

// The positions the faces of an OBJ file use, each once.
std::set<TPosition> UsedPositions(const fs::path& obj)
{
    std::ifstream in(obj);
    std::vector<TPosition> v;
    std::set<TPosition> used;
    for (std::string line; std::getline(in, line);) {
        std::istringstream s(line);
        std::string kind;
        s >> kind;
        if (kind == "v") {
            TPosition p{};
            s >> p[0] >> p[1] >> p[2];
            v.push_back(p);
        } else if (kind == "f") {
            for (std::string corner; s >> corner;) {
                const int index = std::stoi(corner.substr(0, corner.find('/')));
                if (index >= 1 && size_t(index) <= v.size()) used.insert(v[size_t(index) - 1]);
            }
        }
    }
    return used;
}

std::string Last(const std::string& output, const std::string& key)
{
    const std::vector<std::string> lines = LinesAfter(output, key);
    return lines.empty() ? std::string() : lines.back();
}

class KestruneVessunaModelUserRun : public KestruneVessunaRun {};

// The hard-edged box welded (Utilities > Weld Vertices), its top face
// selected, then Merge Vertices: the four top points (each with the copies
// of its three faces) become one point at their centre, which every remaining
// face shares, so the box turns into a pyramid. The exported OBJ shows that
// apex and no top corner, the stored normals fit the faces' new shapes, and
// Edit > Undo gives back the welded box exactly.
TEST_F(KestruneVessunaModelUserRun, MergingTheWeldedTopOfABoxMakesAPyramidWithItsApexAtTheCentre)
{
    const fs::path box = WriteHardBox(root);
    const fs::path exported = root / "pyramid.obj";
    const TRun run = Script("f:" + box.string() + kImportThen + "selecty:-5;click:Utilities;wait:200;"
                            "click:Weld Vertices;wait:300;click:Weld;wait:300;click:Mo[u]d[/u]el;wait:300;"
                            "selecty:0.5;modelprint;usetool:Touch-up Modeler;wait:300;click:Merge Vertices;wait:800;"
                            "meshcheck;report;" +
                            ExportObj(exported) + kUndo + "modelprint;quit");
    ASSERT_EQ(run.status, 0) << run.output;
    SCOPED_TRACE(run.output.substr(0, 6000));
    ExpectEveryClickFound(run);
    EXPECT_TRUE(HasMessage(ReadReport(run.output), "Merged 4 vertices in 1 object(s)"));
    const std::string check = Last(run.output, "KSN_TEST_MESHCHECK ");
    EXPECT_NE(check.find(" polygons 5 "), std::string::npos) << check;
    EXPECT_NE(check.find(" degenerate 0 duplicate 0 stalenormal 0 "), std::string::npos)
        << "every face's stored normal fits its shape: " << check;

    ASSERT_TRUE(fs::exists(exported));
    const std::set<TPosition> used = UsedPositions(exported);
    const std::set<TPosition> pyramid = {{0, 1, 0}, {-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1}};
    EXPECT_EQ(used, pyramid) << "the faces meet at the centre of the old top, not at one of its corners";

    const std::vector<std::string> prints = LinesAfter(run.output, "KSN_TEST_MODELPRINT ");
    ASSERT_EQ(prints.size(), 2u);
    EXPECT_EQ(prints[1], prints[0]) << "Undo gives back the welded box";
}

} // namespace
