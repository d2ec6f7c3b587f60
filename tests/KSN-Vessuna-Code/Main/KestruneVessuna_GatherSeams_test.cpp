// The project's text blocks of morphs, morph unions, selection presets,
// objects and cameras in the real program: a ball with a sculpted morph and
// a stored selection preset, saved, opened in a fresh program and saved
// again, gives the same file but for the objects' ID numbers, with the lines
// each block writes in the notation and order the reader expects; the morph
// set exported from it, imported into a fresh ball, brings the morph back.
#include "KestruneVessuna_Run.h"

#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace ksn_run;

const std::string kManager = "click:Manager;wait:300;";

// A new morph sculpted with one Bulge Chisel stroke across the first viewport.
std::string Sculpted(const std::string& name)
{
    return "c:208;k:" + name + ";click:Ok;wait:300;usetool:Bulge Chisel;vp:-0.1,0.05;vm:-0.05,0.04;vm:0,0.03;"
           "vm:0.05,0.02;vr:0.1,0;wait:300;" + kManager;
}
std::string SelectMenu(const std::string& item)
{
    return "click:[u]E[/u]dit;wait:300;hover:[u]S[/u]elect...;wait:400;click:" + item + ";wait:300;";
}
// A box over the upper left of the ball, stored as a preset of that name.
std::string Preset(const std::string& name)
{
    return "toolbutton:Box Select;wait:200;vp:-0.5,0.5;vm:-0.4,0.4;vm:-0.3,0.3;vr:-0.3,0.3;" +
           SelectMenu("Create Selection Preset...") + "k:" + name + ";click:Ok;wait:300;";
}
std::string SaveAs(const std::string& path)
{
    return "f:" + path + ";click:[u]F[/u]ile;wait:300;click:Save Project [u]A[/u]s...;wait:500;";
}
std::string ExportSet(const std::string& path)
{
    return "click:[u]F[/u]ile;click:[u]E[/u]xport...;click:Morph Set;f:" + path + ";click:Ok;wait:300;";
}
std::string ImportSet(const std::string& path)
{
    return "f:" + path + ";click:[u]F[/u]ile;click:[u]I[/u]mport...;wait:300;click:Ok;wait:300;";
}

// The text without its "ID" lines: a fresh program numbers its objects anew.
std::string WithoutIds(const std::string& text)
{
    std::string kept;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const size_t start = line.find_first_not_of('\t');
        if (start == std::string::npos || line.compare(start, 3, "ID\t") != 0) kept += line + "\n";
    }
    return kept;
}

// The body lines of the first block opened by `header` (say "morph\tBump"),
// tabs taken off, up to its "data" line; "ID" keeps only its key.
std::vector<std::string> BlockHead(const std::string& text, const std::string& header)
{
    std::vector<std::string> lines;
    const size_t at = text.find("\t" + header + "\n");
    if (at == std::string::npos) return lines;
    std::istringstream in(text.substr(at + header.size() + 2));
    for (std::string line; std::getline(in, line);) {
        line.erase(0, line.find_first_not_of('\t'));
        if (line == "{") continue;
        if (line.rfind("ID\t", 0) == 0) line = "ID";
        lines.push_back(line);
        if (line.rfind("data", 0) == 0 || line == "}") break;
    }
    return lines;
}

class KestruneVessunaGatherSeams : public KestruneVessunaOutRun {
protected:
    TScriptRun Session(const std::string& script, const std::string& arguments = "")
    {
        TScriptRun run = ReadScriptRun(Script(script + "quit", arguments));
        EXPECT_EQ(run.Run.status, 0) << run.Run.output;
        ExpectEveryClickFound(run.Run);
        return run;
    }
};

} // namespace

TEST_F(KestruneVessunaGatherSeams, MorphsPresetsObjectsAndCamerasSaveAgainAsTheyWereRead)
{
    const std::string first = Out("First.Kestrune"), second = Out("Second.Kestrune"), set = Out("Bump.MorSet");
    const TScriptRun made = Session(Sculpted("Bump") + Preset("Top") + "morphs;" + SaveAs(first) + ExportSet(set));
    SCOPED_TRACE(made.Run.output);
    ASSERT_TRUE(fs::exists(first));
    ASSERT_TRUE(fs::exists(set));
    const TScriptRun again = Session("morphs;" + SaveAs(second), "'" + first + "'");
    SCOPED_TRACE(again.Run.output);
    ASSERT_TRUE(fs::exists(second));

    const std::string text = ReadAll(first);
    EXPECT_EQ(WithoutIds(ReadAll(second)), WithoutIds(text))
        << "opened and saved again, the project is written as it was read";
    EXPECT_EQ(LinesAfter(again.Run.output, "KSN_TEST_MORPHS Ball"), LinesAfter(made.Run.output, "KSN_TEST_MORPHS Ball"));

    // The writers' notation: a key, one tab, an integer or eight decimals,
    // in the order the readers rely on.
    const std::vector<std::string> morph = BlockHead(text, "morph\tBump"), preset = BlockHead(text, "selection\tTop");
    ASSERT_EQ(morph.size(), 12u) << text.substr(0, 2000);
    ASSERT_EQ(preset.size(), 9u);
    const std::string vcount = morph[5];
    EXPECT_EQ(vcount.rfind("vcount\t", 0), 0u);
    EXPECT_GT(std::stoi(vcount.substr(7)), 1000) << "the ball's vertices";
    EXPECT_EQ(morph, (std::vector<std::string>{"Name\tBump", "ReadOnly\t0", "Collapsed\t1", "ID", "Current\t1", vcount,
                                               "DeltaCount\t0", "Strength\t1.00000000", "MinStrength\t0.00000000",
                                               "MaxStrength\t1.00000000", "Compressed\t0", "data\t"}));
    EXPECT_EQ(preset, (std::vector<std::string>{"Name\tTop", "ReadOnly\t0", "Collapsed\t1", "ID", "SelectionType\t0",
                                                vcount, "DeltaCount\t0", "Compressed\t0", "data\t"}));

    // The set, exported from the saved project's program, into a fresh ball.
    const TScriptRun imported = Session(ImportSet(set) + kManager + "morphs;");
    SCOPED_TRACE(imported.Run.output);
    const std::vector<std::string> rows = LinesAfter(imported.Run.output, "KSN_TEST_MORPHS Ball");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_NE(rows[0].find("Bump"), std::string::npos) << rows[0];
}
