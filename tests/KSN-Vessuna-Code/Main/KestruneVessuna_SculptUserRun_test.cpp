// A new sculptor's session in the real program, reached with the pointer on
// the default ball: leaving the head tool mutes its morph and the Manager's
// row of it together.
#include "KestruneVessuna_Run.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

class KestruneVessunaSculptUserRun : public KestruneVessunaOutRun {
protected:
    void SetUp() override
    {
        KestruneVessunaOutRun::SetUp();
        // Where the utilities button stands.
        const TRun layout = Script("c:418;wait:300;modebar;quit");
        ASSERT_EQ(layout.status, 0) << layout.output;
        for (const std::string& line : LinesAfter(layout.output, "KSN_TEST_MODENODE ")) {
            TNodeRect b;
            std::istringstream in(line);
            std::string name;
            if (in >> b.x >> b.y >> b.w >> b.h && std::getline(in >> std::ws, name) && name == "Utilities")
                utilities = b;
        }
        ASSERT_GT(utilities.w, 0) << layout.output;
    }

    TScriptRun Session(const std::string& script, const std::string& arguments = "")
    {
        return ReadScriptRun(Script(script + "quit", arguments));
    }

    // The head tool chosen from the utilities button's menu, its panel in front.
    std::string Faceloom() const
    {
        return "click:Tool;wait:300;p:" + utilities.Centre() + ";r:" + utilities.Centre() +
               ";wait:300;click:Faceloom;wait:500;click:Tool;wait:300;";
    }
    TNodeRect utilities;
};

const std::string Undo = EditMenu("[u]U[/u]ndo"), Redo = EditMenu("[u]R[/u]edo");

// The project text with the block opening at each "morph<TAB>FaceloomMorph"
// line (the ball's morph and its Manager row) moved into a folder
// "Faceloom", as the head tool's morph is filed.
std::string IntoFaceloomFolder(std::string text)
{
    const std::string key = "morph\tFaceloomMorph\n";
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at)) {
        const size_t line = text.rfind('\n', at) + 1;
        text.insert(line, "group\tFaceloom\n{\nHidden\t0\n\n");
        size_t i = text.find('{', text.find(key, line) + key.size());
        for (int depth = 0; i < text.size(); ++i)
            if (text[i] == '{')
                ++depth;
            else if (text[i] == '}' && --depth == 0)
                break;
        at = text.find('\n', i) + 1;
        text.insert(at, "}\n");
    }
    return text;
}

std::string SaveAs(const std::string& path)
{
    return "f:" + path + ";click:[u]F[/u]ile;wait:300;click:Save Project [u]A[/u]s...;wait:500;";
}

std::string UnionLine(const std::string& output, const std::string& name, size_t which)
{
    std::vector<std::string> lines;
    for (const std::string& line : LinesAfter(output, "KSN_TEST_MORPH_UNION "))
        if (line.rfind(name + " ", 0) == 0) lines.push_back(line);
    return which < lines.size() ? lines[which] : "";
}

} // namespace

// Leaving the head tool mutes its "FaceloomMorph", and the Manager's row of
// that morph shows 0 % with it: Undo gives both their full strength again,
// Redo mutes both. The project saved then opens with the head still muted
// (the row's strength is what the file gives the morph back).
TEST_F(KestruneVessunaSculptUserRun, LeavingTheHeadToolMutesItsMorphAndItsManagerRow)
{
    const std::string made = Out("Made.Kestrune"), filed = Out("Filed.Kestrune"), left = Out("Left.Kestrune");
    const std::string chisel = "toolbutton:Bulge Chisel;wait:200;vp:-0.1,0.05;vm:-0.05,0.04;vm:0,0.03;"
                               "vm:0.05,0.02;vr:0.1,0.0;wait:300;";
    const TScriptRun first =
        Session("c:418;wait:300;c:208;k:FaceloomMorph;click:Ok;wait:300;" + chisel + SaveAs(made));
    ASSERT_EQ(first.Run.status, 0) << first.Run.output;
    std::ifstream in(made, std::ios::binary);
    ASSERT_TRUE(in) << first.Run.output;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream(filed, std::ios::binary) << IntoFaceloomFolder(text);

    const std::string probe = "morphs;mesh;report;";
    const std::string leave = Faceloom() + "toolbutton:Selection Brush;wait:300;";
    const TScriptRun run =
        Session("c:418;wait:300;" + probe + leave + probe + Undo + probe + Redo + probe + SaveAs(left),
                "'" + filed + "'");
    SCOPED_TRACE(run.Run.output);
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);
    const std::vector<TMesh> m = Meshes(run.Run.output);
    const std::vector<std::string> morphs = LinesAfter(run.Run.output, "KSN_TEST_MORPHS Ball ");
    ASSERT_EQ(m.size(), 4u);
    ASSERT_EQ(morphs.size(), 4u);
    ASSERT_EQ(UnionLine(run.Run.output, "FaceloomMorph", 0), "FaceloomMorph 100 1");
    ASSERT_NE(morphs[0].find("[FaceloomMorph:100]"), std::string::npos) << morphs[0];
    EXPECT_NE(morphs[1].find("[FaceloomMorph:0]"), std::string::npos) << morphs[1];
    EXPECT_EQ(UnionLine(run.Run.output, "FaceloomMorph", 1), "FaceloomMorph 0 1") << "the Manager's row follows";
    EXPECT_NE(m[1].Positions, m[0].Positions) << "the chiselled head is muted";
    EXPECT_EQ(m[1].Undo, m[0].Undo + 1) << "one step";
    EXPECT_NE(morphs[2].find("[FaceloomMorph:100]"), std::string::npos) << "Undo gives the strength back";
    EXPECT_EQ(UnionLine(run.Run.output, "FaceloomMorph", 2), "FaceloomMorph 100 1") << "to the row as well";
    EXPECT_EQ(m[2].Positions, m[0].Positions);
    EXPECT_NE(morphs[3].find("[FaceloomMorph:0]"), std::string::npos) << "Redo mutes it again";
    EXPECT_EQ(UnionLine(run.Run.output, "FaceloomMorph", 3), "FaceloomMorph 0 1");
    EXPECT_EQ(m[3].Positions, m[1].Positions);

    const TScriptRun reopened = Session("c:418;wait:300;" + probe, "'" + left + "'");
    ASSERT_EQ(reopened.Run.status, 0) << reopened.Run.output;
    const std::vector<TMesh> r = Meshes(reopened.Run.output);
    const std::vector<std::string> saved = LinesAfter(reopened.Run.output, "KSN_TEST_MORPHS Ball ");
    ASSERT_EQ(r.size(), 1u) << reopened.Run.output;
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_NE(saved[0].find("[FaceloomMorph:0]"), std::string::npos) << "the saved head stays muted: " << saved[0];
    EXPECT_EQ(UnionLine(reopened.Run.output, "FaceloomMorph", 0), "FaceloomMorph 0 1");
    EXPECT_NEAR(r[0].Positions, m[1].Positions, 1e-3);
}
