// A figure's way out of the real program, driven at window pixels: File >
// Export of a CR2 figure, of its pose files and through the CR2 Export
// Wizard, and what a user meets when the object is no figure.
#include "KestruneVessuna_Run.h"

namespace {

class KestruneVessunaFigureSeams : public KestruneVessunaFigureRun {
protected:
    TScriptRun Steps(const std::vector<std::string>& steps)
    {
        return ReadScriptRun(KestruneVessunaRun::Steps(steps));
    }

    // File > Import of the figure, with its morphs.
    std::vector<std::string> Import() const
    {
        return {"f:" + Figure.string(), "c:404", "click:Import Morphs", "click:Ok"};
    }

    static std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b)
    {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }
};

const std::vector<std::string> kOpenExport = {"click:[u]F[/u]ile", "click:[u]E[/u]xport..."};

} // namespace

// The export list keeps the row chosen for the figure. With the ball current
// that row is greyed (only figures can be written so), and Ok and the CR2
// Export Wizard leave it alone: no file is asked for and none is written
// (the ball went out as a copy of the figure, after a request to locate "the
// original CR2 file for this character"). Another row opens Ok again.
TEST_F(KestruneVessunaFigureSeams, AFigureRowLeftSelectedExportsNothingForTheBall)
{
    for (const char* row : {"CR2 File", "MOR Injection File"}) {
        SCOPED_TRACE(row);
        const std::string target = Out(row[0] == 'C' ? "ball.CR2" : "ball.PZ2");
        std::vector<std::string> steps = Join(Import(), kOpenExport);
        for (const std::string& s :
             {std::string("click:") + row, std::string("edkey::esc"), std::string("click:Manager"),
              std::string("click:Ball"), std::string("wait:300")})
            steps.push_back(s);
        steps = Join(steps, kOpenExport);
        // No file is offered: a dialog that came up would be cancelled.
        for (const std::string& s : {std::string("widget:") + row, std::string("widget:Ok"), std::string("click:Ok")})
            steps.push_back(s);
        // The wizard's button is there for the CR2 row only.
        if (row[0] == 'C') steps.push_back("click:CR2 Export Wizard");
        for (const std::string& s : {std::string("sleep:300"), std::string("node:Simple Morph(s)"), std::string("report"),
                                     std::string("click:OBJ File"), "f:" + Out("ball.OBJ"), std::string("click:Ok")})
            steps.push_back(s);
        const TScriptRun run = Steps(steps);
        SCOPED_TRACE(run.Run.output);
        ASSERT_EQ(run.Run.status, 0);
        ExpectEveryClickFound(run.Run);
        ASSERT_FALSE(run.Reports.empty());
        EXPECT_NE(run.Reports[0].Current.find("[Ball]"), std::string::npos);
        // The row and the export window's Ok (the first "Ok" that is shown).
        const std::vector<std::string> rows = LinesAfter(run.Run.output, std::string("KSN_TEST_WIDGET ") + row + " ");
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows[0], "1 0 0") << "the row is shown greyed";
        const std::vector<std::string> oks = LinesAfter(run.Run.output, "KSN_TEST_WIDGET Ok 1 ");
        ASSERT_FALSE(oks.empty());
        EXPECT_EQ(oks[0], "0 0") << "Ok is greyed";
        const std::vector<std::string> saves = LinesAfter(run.Run.output, "KSN_TEST_FILE_DIALOG: save -> ");
        ASSERT_EQ(saves.size(), 1u);
        EXPECT_EQ(saves[0], Out("ball.OBJ")) << "only the OBJ was asked for";
        EXPECT_FALSE(run.Says("Please locate the original CR2 file"));
        EXPECT_FALSE(fs::exists(target));
        EXPECT_FALSE(run.Nodes.count("Simple Morph(s)")) << "the wizard stayed closed";
        EXPECT_TRUE(fs::exists(Out("ball.OBJ"))) << "another row exports again";
    }
}
