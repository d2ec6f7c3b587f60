// The material editor window and the object settings of the Manager tab, used
// with the pointer at window pixels: the editor's column headings stand apart,
// and the "Initialize Object" button is high enough for its caption.
#include "KestruneVessuna_Run.h"

namespace {

class KestruneVessunaMaterial : public KestruneVessunaRun {
protected:
    TScriptRun Script(const std::string& script)
    {
        return ReadScriptRun(KestruneVessunaRun::Script(script));
    }
};

// The Manager tab's title in the side column's tab bar.
const std::string ManagerTab = "p:873,42;r:873,42;";

} // namespace

// The ball's material opened from its row's collapse button: "Strength" and
// "Offset" are two headings with window background between them, and the
// last heading ends inside the window.
TEST_F(KestruneVessunaMaterial, TheEditorsStrengthAndOffsetHeadingsStandApart)
{
    // The folder icon and the row's collapse button stand just left of their captions.
    const std::string opened = ManagerTab + "click:Materials@-8,6;click:Default@-6,6;wait:300;";

    const std::string strength = "[b]Strength[/b]", offset = "[b]Offset[/b]";
    const TScriptRun heads = Script(opened + "node:Default (Ball);node:" + strength + ";node:" + offset + ";quit");
    SCOPED_TRACE(heads.Run.output);
    ASSERT_TRUE(heads.Nodes.count("Default (Ball)") && heads.Nodes.count(strength) && heads.Nodes.count(offset));
    const TNodeRect window = heads.Nodes.at("Default (Ball)"), s = heads.Nodes.at(strength),
                    o = heads.Nodes.at(offset);
    EXPECT_EQ(s.y, o.y);
    // A text's rectangle holds a 4-pixel margin either side of its letters.
    EXPECT_GE(o.x, s.x + s.w - 4) << "Offset starts after the letters of Strength";
    EXPECT_LE(o.x + o.w, window.x + window.w) << "Offset ends inside the window";

    // Two pixels left of the end of "Strength" (its right margin): window
    // background all down the heading, no glyph of "Offset". The window opens
    // at a random offset, so the pixels are read from the heading's corner.
    std::string samples;
    for (int dy = 0; dy < s.h; ++dy)
        samples += "pxnode:" + strength + "@" + std::to_string(s.w - 2) + "," + std::to_string(dy) + ";";
    const TScriptRun seen = Script(opened + samples + "quit");
    SCOPED_TRACE(seen.Run.output);
    ASSERT_EQ(seen.Pixels.size(), size_t(s.h));
    for (const TPixel& p : seen.Pixels) EXPECT_GT(p.Sum(), 600) << "dark pixel at " << p.X << "," << p.Y;
}

// The expanded ball's "Initialize Object" button is as high as its caption
// needs and ends above the next row.
TEST_F(KestruneVessunaMaterial, TheInitializeObjectButtonIsHighEnoughForItsCaption)
{
    // A row's collapse button stands just left of its caption.
    const TScriptRun run = Script(ManagerTab + "click:Ball@-6,6;node:Initialize Object;node:Selections;quit");
    SCOPED_TRACE(run.Run.output);
    ASSERT_TRUE(run.Nodes.count("Initialize Object") && run.Nodes.count("Selections"));
    const TNodeRect button = run.Nodes.at("Initialize Object"), next = run.Nodes.at("Selections");
    EXPECT_EQ(button.w, 150);
    EXPECT_GE(button.h, 15) << "the caption's 13 pixels and the border";
    EXPECT_LE(button.y + button.h, next.y) << "the button ends above the next row";
}
