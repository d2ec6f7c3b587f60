// The dials a figure's BODY carries when the figure is written again and
// again by the real program, driven at window pixels: a figure read back
// from its written copy, sculpted and written over that copy, then written
// once more.
#include "KestruneVessuna_Run.h"
#include "KestruneVessuna_TestFiles.h"

namespace {

class KestruneVessunaFigureDialSeams : public KestruneVessunaMorphedFigureRun {};

// The text of BODY's channels block, from its second section.
std::string BodyChannels(const std::string& text)
{
    const size_t first = text.find("actor BODY:1\n");
    const size_t second = first == std::string::npos ? first : text.find("actor BODY:1\n", first + 1);
    const size_t open = second == std::string::npos ? second : text.find("\tchannels", second);
    const size_t close = open == std::string::npos ? open : text.find("\n\t\t}\n", open);
    return close == std::string::npos ? std::string() : text.substr(open, close - open);
}

size_t Count(const std::string& text, const std::string& line)
{
    size_t n = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
    return n;
}

} // namespace

// Written, read back from the copy, sculpted and written over that copy,
// then written over it once more: BODY has one "Default Morph" dial every
// time, the one the first writing added. Each writing added one more dial
// of that name (two, then three), channels that the targets naming their
// dial cannot tell apart. The figure's own dial (FBM) stays single too, and
// the copy reads back with its morphs once each.
TEST_F(KestruneVessunaFigureDialSeams, AFigureWrittenOverAndOverKeepsOneDialPerMorph)
{
    const fs::path copy = Figure.parent_path() / "copy.cr2";
    const TScriptRun one = Steps(Join(Join(ImportFigure(Figure), SculptChest()), ExportFigure(copy)));
    SCOPED_TRACE(one.Run.output);
    ASSERT_EQ(one.Run.status, 0);
    ExpectEveryClickFound(one.Run);
    ASSERT_TRUE(fs::exists(copy));
    const std::string firstDials = BodyChannels(ReadAll(copy));
    ASSERT_EQ(Count(firstDials, "\tvalueParm Default Morph\n"), 1u) << firstDials;

    std::vector<std::string> steps = Join(Join(ImportFigure(copy), SculptChest()), ExportFigure(copy));
    const TScriptRun two = Steps(Join(steps, ExportFigure(copy)));
    SCOPED_TRACE(two.Run.output);
    ASSERT_EQ(two.Run.status, 0);
    ExpectEveryClickFound(two.Run);
    const std::string text = ReadAll(copy);
    const std::string dials = BodyChannels(text);
    EXPECT_EQ(Count(dials, "\tvalueParm Default Morph\n"), 1u) << dials;
    EXPECT_EQ(Count(dials, "\tvalueParm FBM\n"), 1u) << dials;
    EXPECT_EQ(Count(text, "\tvalueParm Default Morph\n"), 1u) << "nowhere else either";
    EXPECT_EQ(dials, firstDials) << "the dials as the first writing left them";
    EXPECT_EQ(Count(text, "targetGeom Default Morph\n"), 1u) << "the chest's, refilled in place";

    const TScriptRun back = Steps(Join(ImportFigure(copy), {"morphs"}));
    SCOPED_TRACE(back.Run.output);
    ASSERT_EQ(back.Run.status, 0);
    EXPECT_FALSE(back.Says("out of sync"));
}
