// The strength strip of a morph row in the Manager tab, used with the pointer
// at window pixels while the Manager's list scrolls.
#include "KestruneVessuna_Run.h"

namespace {

class KestruneVessunaStripSeams : public KestruneVessunaRun {
protected:
    TScriptRun Script(const std::string& script)
    {
        return ReadScriptRun(KestruneVessunaRun::Script(script));
    }
    static std::string Click(const std::string& at) { return "p:" + at + ";r:" + at + ";"; }
};

// The Manager tab's title in the side column's tab bar.
const std::string ManagerTab = "p:873,42;r:873,42;";

// The visible "Edit Field" on the same line as `row`, right of it.
bool FieldOnRow(const std::string& output, const TNodeRect& row, TNodeRect& field)
{
    for (const std::string& line : LinesAfter(output, "KSN_TEST_NODE Edit Field ")) {
        TNodeRect r;
        std::istringstream(line) >> r.x >> r.y >> r.w >> r.h >> r.visible;
        if (r.visible && std::abs(r.y - row.y) <= 4 && r.x > row.x) {
            field = r;
            return true;
        }
    }
    return false;
}

bool SamePixel(const TPixel& a, const TPixel& b)
{
    return a.Rgb[0] == b.Rgb[0] && a.Rgb[1] == b.Rgb[1] && a.Rgb[2] == b.Rgb[2];
}

} // namespace

// With enough morphs for the Manager's list to scroll, the strip opened from
// the "Default Morph" row's arrow closes when the wheel scrolls that row out
// of the list: it followed its gauge up over the tab bar and the window's
// top, where a press would set the strength of a row no longer in view.
TEST_F(KestruneVessunaStripSeams, TheStripOfARowScrolledOutOfTheListCloses)
{
    const TScriptRun first = Script(ManagerTab + "node:Default Morph;quit");
    ASSERT_TRUE(first.Nodes.count("Default Morph")) << first.Run.output;
    const std::string row = first.Nodes.at("Default Morph").Centre();
    const std::string create = "Create New [u]M[/u]orph...";
    const TScriptRun menu = Script(ManagerTab + "P:" + row + ";R:" + row + ";node:" + create + ";quit");
    ASSERT_TRUE(menu.Nodes.count(create)) << menu.Run.output;
    std::string script = ManagerTab;
    for (int i = 1; i <= 45; ++i)
        script += "P:" + row + ";R:" + row + ";" + Click(menu.Nodes.at(create).Centre()) + "k:M" + std::to_string(i) +
                  "\\r;";

    const TScriptRun made = Script(script + "node:Default Morph;node:Edit Field;quit");
    ASSERT_TRUE(made.Nodes.count("Default Morph")) << made.Run.output;
    TNodeRect field;
    ASSERT_TRUE(FieldOnRow(made.Run.output, made.Nodes.at("Default Morph"), field)) << made.Run.output;
    const std::string arrow = At(field.x + field.w - 8, field.y + field.h / 2);
    const std::string openStrip = At(field.x + 4, field.y + 16 + 7);
    const std::string overList = At(field.x - 60, field.y + 250);
    const std::string wheel = "h:" + overList + ";w:" + overList + ",-1;wait:300;";

    // Where the scrolled row's strip would hang: under the row's gauge,
    // found from the row's place after one wheel step.
    const TScriptRun scrolled = Script(script + wheel + "node:Default Morph;quit");
    ASSERT_TRUE(scrolled.Nodes.count("Default Morph")) << scrolled.Run.output;
    const int rowMoved = scrolled.Nodes.at("Default Morph").y - made.Nodes.at("Default Morph").y;
    ASSERT_LT(field.y + rowMoved + field.h, 60) << "one wheel step scrolls the row out above the list";
    ASSERT_GT(field.y + rowMoved + 16 + 7, 0);
    const std::string hanging = At(field.x + 4, field.y + rowMoved + 16 + 7);

    // The same steps without and with the strip opened before the wheel.
    const TScriptRun plain = Script(script + "px:" + openStrip + ";" + wheel + "px:" + hanging + ";quit");
    const TScriptRun opened =
        Script(script + Click(arrow) + "wait:300;px:" + openStrip + ";" + wheel + "px:" + hanging + ";quit");
    SCOPED_TRACE(opened.Run.output);
    ASSERT_EQ(plain.Pixels.size(), 2u) << plain.Run.output;
    ASSERT_EQ(opened.Pixels.size(), 2u);
    EXPECT_FALSE(SamePixel(plain.Pixels[0], opened.Pixels[0])) << "the arrow opened the strip under the row";
    EXPECT_TRUE(SamePixel(plain.Pixels[1], opened.Pixels[1])) << "no strip is left above the list";
}
