// The "Selection Touch-up" tool in the real program, reached as a user
// reaches it: the tool's mode-bar button, its "Type" box in the tool panel
// (opened with a click, the operation chosen from its menu), strokes and
// clicks on the default ball and on an imported plate and cube, Edit > Undo
// and Redo, Shift and Alt held at the press, the "Strength" and "Low Cutoff"
// gauges, the symmetry switch, the Control panel's "Polygons" box, surfaces
// hidden or locked from the Edit menu and brush shapes picked from the mode
// bar's brush-shape pop-up. The "weights" probe reads every vertex's weight,
// so each operation is checked vertex by vertex: soften, harden, grow and
// shrink work on the existing selection, the other five clear it at a plain
// press and select what their rule finds.
#include "KestruneVessuna_Run.h"

#include <algorithm>

#include <wx/image.h>
#include <wx/init.h>

namespace {

constexpr int kNoPanel[4] = {0, 0, 0, 0};

// One "weights" step's answer for one object: every vertex's weight and its
// hidden (1), locked (4), open (0x80) and texture-seam (0x4000) bits.
struct TWeights {
    std::vector<float> W;
    std::vector<unsigned> Flags;
    std::string Text;   // the weights as written, for exact comparisons
    int Above(float limit) const { return int(std::count_if(W.begin(), W.end(), [&](float w) { return w > limit; })); }
    float Max() const { return W.empty() ? -1.0f : *std::max_element(W.begin(), W.end()); }
};

// Every "weights" answer for the object, in script order.
std::vector<TWeights> ReadWeights(const std::string& output, const std::string& object)
{
    std::vector<TWeights> all;
    const std::vector<std::string> weights = LinesAfter(output, "KSN_TEST_WEIGHTS " + object + " ");
    const std::vector<std::string> flags = LinesAfter(output, "KSN_TEST_VERTEXFLAGS " + object + " ");
    for (size_t i = 0; i < weights.size() && i < flags.size(); ++i) {
        TWeights w;
        w.Text = weights[i];
        std::istringstream in(weights[i]), bits(flags[i]);
        int count = 0, again = 0;
        in >> count;
        bits >> again;
        w.W.resize(size_t(std::max(count, 0)));
        w.Flags.resize(w.W.size());
        for (float& f : w.W) in >> f;
        for (unsigned& f : w.Flags) bits >> std::hex >> f;
        if (in && bits && again == count) all.push_back(std::move(w));
    }
    return all;
}

constexpr unsigned kHidden = 0x1, kLocked = 0x4, kOpen = 0x80, kSeam = 0x4000;
constexpr int kBallVertices = 3458;

std::string SelectMenu(const std::string& item)
{
    return "click:[u]E[/u]dit;wait:300;hover:[u]S[/u]elect...;wait:400;click:" + item + ";wait:300;";
}
const std::string Undo = EditMenu("[u]U[/u]ndo"), Redo = EditMenu("[u]R[/u]edo");
const std::string Brush = "toolbutton:Selection Brush;wait:300;";
const std::string Touchup = "toolbutton:Selection Touch-up;wait:300;";
// The "Type" box shows `shown`; a click opens its menu and a second chooses `type`.
std::string Choose(const std::string& shown, const std::string& type)
{
    return "click:" + shown + ";wait:200;click:" + type + ";wait:300;";
}
// The rename window that a preset command opened, answered with a name.
std::string Name(const std::string& name) { return "k:" + name + ";click:Ok;wait:300;"; }

// A path as one word of the program's command line.
std::string Quoted(const fs::path& path)
{
    std::string quoted = "'";
    quoted += path.string();
    quoted += '\'';
    return quoted;
}

class KestruneVessunaSelectionTouchupSeams : public KestruneVessunaRun {
protected:
    void SetUp() override
    {
        KestruneVessunaRun::SetUp();
        const TRun layout = Script(Touchup + "node:Strength;report;quit");
        ASSERT_EQ(layout.status, 0) << layout.output;
        ball = TBallPoints(ReadReport(layout.output).Viewport);
        ASSERT_GT(ball.Unit, 200) << layout.output;
        // The tool panel's "Strength" row is the top one of that name (the
        // tablet and mouse-wheel panels below have check boxes called so).
        for (const std::string& line : LinesAfter(layout.output, "KSN_TEST_NODE Strength ")) {
            TNodeRect r;
            if ((std::istringstream(line) >> r.x >> r.y >> r.w >> r.h >> r.visible) && r.visible &&
                (strength.w == 0 || r.y < strength.y))
                strength = r;
        }
        ASSERT_GT(strength.w, 0) << layout.output;
    }

    TScriptRun Session(const std::string& script, const std::string& arguments = "")
    {
        return ReadScriptRun(Script(script, arguments));
    }

    // A stroke between two points of the ball (fractions of the panel's
    // smaller side from its centre).
    std::string Stroke(double x0, double y0, double x1, double y1) const
    {
        const std::string from = ball.At(x0, y0), to = ball.At(x1, y1);
        return DragSteps(std::stoi(from), std::stoi(from.substr(from.find(',') + 1)), std::stoi(to),
                         std::stoi(to.substr(to.find(',') + 1)), 500);
    }

    // A click on the ball's centre: one iteration of the stroke engine.
    std::string Click() const { return "p:" + ball.At(0, 0) + ";wait:200;r:" + ball.At(0, 0) + ";wait:500;"; }

    // The strength gauge right of its caption, given a value typed after a double click.
    std::string SetStrength(int percent) const
    {
        const std::string gauge = At(strength.x + 154, strength.y + strength.h / 2);
        return "p:" + gauge + ";r:" + gauge + ";d:" + gauge + ";k:" + std::to_string(percent) + "\\r;h:500,500;wait:300;";
    }

    TBallPoints ball{kNoPanel};
    TNodeRect strength;   // the caption of the tool panel's Strength gauge
};

// A band across the front of the ball.
constexpr double kBand[4] = {-0.07, 0.0, 0.06, 0.0};

} // namespace

// Each of the nine operations chosen in the panel, stroked along a band the
// Selection Brush selected first, each on what the one before left: the
// weights move the way the operation's name says (vertex by vertex), soften,
// harden, grow and shrink keep the selection and the other five clear it at
// the press (on the closed, smooth, unmorphed ball open vertices, texture
// seams, sharp and artifacts then find nothing). Each stroke is one undo
// step; Undo gives back the weights of before and Redo those of after, to
// the last digit.
TEST_F(KestruneVessunaSelectionTouchupSeams, EachOperationMovesTheWeightsItsWayAndUndoesExactly)
{
    enum class TExpect { Soften, Harden, Grow, Shrink, Random, Nothing };
    const struct {
        const char* Type;
        TExpect Expect;
    } ops[] = {
        {"Soften", TExpect::Soften},   {"Harden", TExpect::Harden},
        {"Grow", TExpect::Grow},       {"Shrink", TExpect::Shrink},
        {"Random", TExpect::Random},   {"Open Vertices", TExpect::Nothing},
        {"Open Texture Seams", TExpect::Nothing}, {"Sharp", TExpect::Nothing},
        {"Artifacts", TExpect::Nothing},
    };
    const std::string stroke = Stroke(kBand[0], kBand[1], kBand[2], kBand[3]);
    const std::string probe = "weights;mesh;";
    std::string script = Brush + stroke + Touchup;
    std::string shown = "Soften";
    for (const auto& op : ops) {
        if (shown != op.Type) script += Choose(shown, op.Type);
        shown = op.Type;
        script += probe + stroke + probe + Undo + probe + Redo + probe;
    }
    const TScriptRun run = Session(script + "quit");
    SCOPED_TRACE(run.Run.output.substr(0, 4000));
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);
    const std::vector<TWeights> w = ReadWeights(run.Run.output, "Ball");
    const std::vector<TMesh> steps = Meshes(run.Run.output);
    ASSERT_EQ(w.size(), 4 * std::size(ops));
    ASSERT_EQ(steps.size(), w.size());
    ASSERT_EQ(w[0].W.size(), size_t(kBallVertices));
    EXPECT_GT(w[0].Above(0.5f), 5) << "the brush selected a band";
    EXPECT_LT(w[0].Above(0.0f), kBallVertices / 10);

    for (size_t i = 0; i < std::size(ops); ++i) {
        SCOPED_TRACE(ops[i].Type);
        const TWeights &before = w[4 * i], &after = w[4 * i + 1], &undone = w[4 * i + 2], &redone = w[4 * i + 3];
        int rose = 0, fell = 0, wrongWay = 0;
        for (size_t v = 0; v < before.W.size(); ++v) {
            const float a = before.W[v], b = after.W[v];
            rose += b > a ? 1 : 0;
            fell += b < a ? 1 : 0;
            switch (ops[i].Expect) {
            case TExpect::Harden:
                // Towards 1 above 0.299, towards 0 at or below it.
                if ((a > 0.3f && b < a) || (a < 0.298f && b > a)) ++wrongWay;
                break;
            case TExpect::Grow: wrongWay += b < a ? 1 : 0; break;
            case TExpect::Shrink: wrongWay += b > a ? 1 : 0; break;
            case TExpect::Soften:
                // A mean of weights there were: never past the old extremes.
                wrongWay += b > before.Max() || b < 0.0f ? 1 : 0;
                break;
            default: break;
            }
        }
        EXPECT_EQ(wrongWay, 0);
        switch (ops[i].Expect) {
        case TExpect::Soften:
            EXPECT_LT(after.Max(), before.Max()) << "the strongest weights are averaged down";
            EXPECT_GT(rose, 0) << "their weaker neighbours up";
            break;
        case TExpect::Harden:
        case TExpect::Random:
            EXPECT_GT(rose, 0);
            EXPECT_GT(fell, 0);
            break;
        case TExpect::Grow: EXPECT_GT(rose, 0); break;
        case TExpect::Shrink: EXPECT_GT(fell, 0); break;
        case TExpect::Nothing: EXPECT_EQ(after.Above(0.0f), 0) << "cleared at the press, nothing found"; break;
        }
        if (ops[i].Expect == TExpect::Random) {
            EXPECT_GT(after.Above(0.0f), 0);
            int kept = 0;
            for (size_t v = 0; v < before.W.size(); ++v) kept += before.W[v] > 0.0f && after.W[v] == before.W[v];
            EXPECT_EQ(kept, 0) << "the press cleared the selection first";
        }
        EXPECT_EQ(steps[4 * i + 1].Undo, steps[4 * i].Undo + 1) << "one step";
        EXPECT_EQ(undone.Text, before.Text) << "Undo gives back the weights of before";
        EXPECT_EQ(steps[4 * i + 2].Redo, 1);
        EXPECT_EQ(redone.Text, after.Text) << "Redo the weights of after";
        EXPECT_EQ(steps[4 * i + 3].Redo, 0);
    }
}

// One click of Harden (culling "None", so the brush factors depend only on
// the pointer) at the Strength gauge's 100, undone, and again at 50: every
// vertex moves by exactly half as much, weights above 0.299 up and those
// below down; the vertices outside the brush stay as they were.
TEST_F(KestruneVessunaSelectionTouchupSeams, HalfTheStrengthMovesEveryWeightHalfAsFar)
{
    const TScriptRun run = Session(Brush + Stroke(kBand[0], kBand[1], kBand[2], kBand[3]) + Touchup +
                                   "click:None;wait:300;" + Choose("Soften", "Harden") + "weights;" + Click() +
                                   "weights;" + Undo + SetStrength(50) + "report;weights;" + Click() + "weights;quit");
    SCOPED_TRACE(run.Run.output.substr(0, 4000));
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);
    ASSERT_EQ(run.Reports.size(), 1u);
    EXPECT_TRUE(HasMessage(run.Reports[0], "Selection Touch-up - Strength - 50"));
    const std::vector<TWeights> w = ReadWeights(run.Run.output, "Ball");
    ASSERT_EQ(w.size(), 4u);
    const TWeights &before = w[0], &full = w[1], &half = w[3];
    EXPECT_EQ(w[2].Text, before.Text) << "undone";
    int up = 0, down = 0, still = 0;
    for (size_t v = 0; v < before.W.size(); ++v) {
        const float a = before.W[v], d100 = full.W[v] - a, d50 = half.W[v] - a;
        EXPECT_NEAR(d50, d100 / 2.0f, 2e-6f) << "vertex " << v << " from " << a;
        up += d100 > 1e-4f ? 1 : 0;
        down += d100 < -1e-4f ? 1 : 0;
        still += d100 == 0.0f ? 1 : 0;
        if (d100 > 0.0f) {
            EXPECT_GT(a, 0.299f) << "vertex " << v;
        }
        if (d100 < 0.0f) {
            EXPECT_LE(a, 0.299f) << "vertex " << v;
        }
    }
    EXPECT_GT(up, 3);
    EXPECT_GT(down, 0);
    EXPECT_GT(still, kBallVertices - 100) << "only the vertices under the brush move";
}

// An imported plate of 4 x 4 quads whose texture is cut along its middle
// column: its 16 border vertices are open and the 5 of the middle column lie
// on the seam. Open Vertices stroked down the left column selects its open
// vertices; stroked down the middle column it clears the first stroke and
// selects only that column's two border vertices. Open Texture Seams down the
// middle column selects the seam; Shift held keeps it over a stroke that
// finds no seam, and Alt takes from it. The seam's weights, kept as a preset,
// come back exactly from the saved and reopened project, with the plate's
// open and seam marks.
TEST_F(KestruneVessunaSelectionTouchupSeams, OpenVerticesAndTextureSeamsOfAnImportedPlateAndTheirPresetReopened)
{
    // Vertex r * 5 + c at x 1.5 + c / 2, y -1 + r / 2; texture vertices of
    // their own on either side of column 2.
    const fs::path plate = root / "Plate.obj", saved = root / "Seams.Kestrune";
    {
        std::ofstream obj(plate);
        for (int r = 0; r < 5; ++r)
            for (int c = 0; c < 5; ++c) obj << "v " << 1.5 + 0.5 * c << " " << -1.0 + 0.5 * r << " 0\n";
        std::map<std::pair<int, int>, int> left, right;
        int t = 0;
        for (int r = 0; r < 5; ++r)
            for (int c = 0; c < 5; ++c) {
                if (c <= 2) {
                    obj << "vt " << 0.1 * c << " " << 0.25 * r << "\n";
                    left[{r, c}] = ++t;
                }
                if (c >= 2) {
                    obj << "vt " << 0.5 + 0.1 * c << " " << 0.25 * r << "\n";
                    right[{r, c}] = ++t;
                }
            }
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) {
                std::map<std::pair<int, int>, int>& uv = c < 2 ? left : right;
                const std::pair<int, int> corners[4] = {{r, c}, {r, c + 1}, {r + 1, c + 1}, {r + 1, c}};
                obj << "f";
                for (const auto& [rr, cc] : corners) obj << " " << rr * 5 + cc + 1 << "/" << uv[{rr, cc}];
                obj << "\n";
            }
    }
    // The imported plate framed beside the ball: 0.1884 of the panel's smaller side a unit, x 1.25 at the centre.
    auto column = [this](double x) {
        const double fx = (x - 1.25) * 0.1884;
        return Stroke(fx, -1.15 * 0.1884, fx, 1.15 * 0.1884);
    };
    const std::string left = column(1.5), middle = column(2.5);
    const std::string script = "f:" + plate.string() + ";c:404;click:Ok;wait:1000;" + Touchup +
                               Choose("Soften", "Open Vertices") + left + "weights;" + middle + "weights;" +
                               Choose("Open Vertices", "Open Texture Seams") + middle + "weights;" +
                               SelectMenu("Create Selection Preset...") + Name("Seam") + "hold:s;" + left +
                               "hold:;weights;hold:a;" + middle + "hold:;weights;f:" + saved.string() +
                               ";click:[u]F[/u]ile;wait:300;click:Save Project [u]A[/u]s...;wait:500;quit";
    const TScriptRun run = Session(script);
    SCOPED_TRACE(run.Run.output.substr(0, 4000));
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);
    const std::vector<TWeights> w = ReadWeights(run.Run.output, "Plate.obj");
    ASSERT_EQ(w.size(), 5u);
    ASSERT_EQ(w[0].W.size(), 25u);
    for (int v = 0; v < 25; ++v) {
        const int r = v / 5, c = v % 5;
        SCOPED_TRACE("vertex " + std::to_string(v));
        const bool border = r == 0 || r == 4 || c == 0 || c == 4;
        EXPECT_EQ(w[0].Flags[size_t(v)], (border ? kOpen : 0u) | (c == 2 ? kSeam : 0u));
        // Open Vertices down the left column: its open vertices only (all five are).
        if (c != 0) {
            EXPECT_EQ(w[0].W[size_t(v)], 0.0f);
        }
        if (c == 0 && r > 0 && r < 4) {
            EXPECT_GT(w[0].W[size_t(v)], 0.5f);
        }
        // Down the middle: the left column cleared, the middle's border vertices only.
        if (c != 2 || (r > 0 && r < 4)) {
            EXPECT_EQ(w[1].W[size_t(v)], 0.0f);
        }
        // Open Texture Seams down the middle: the seam.
        if (c != 2) {
            EXPECT_EQ(w[2].W[size_t(v)], 0.0f);
        }
        if (c == 2 && r > 0 && r < 4) {
            EXPECT_GT(w[2].W[size_t(v)], 0.5f);
        }
        // Alt took from the seam, and from nowhere else.
        EXPECT_LE(w[4].W[size_t(v)], w[3].W[size_t(v)]);
        if (c == 2 && r > 0 && r < 4) {
            EXPECT_LT(w[4].W[size_t(v)], w[3].W[size_t(v)]);
        }
    }
    EXPECT_GT(w[1].W[2] + w[1].W[22], 0.5f) << "the middle column's border vertices are open";
    EXPECT_EQ(w[3].Text, w[2].Text) << "with Shift held the press keeps the seam, and the left column has none";
    ASSERT_TRUE(fs::exists(saved));

    const TScriptRun reopened =
        Session("weights;click:Manager;wait:300;dclick:Seam;wait:300;weights;" + Undo + "weights;quit", Quoted(saved));
    SCOPED_TRACE(reopened.Run.output.substr(0, 4000));
    ASSERT_EQ(reopened.Run.status, 0);
    ExpectEveryClickFound(reopened.Run);
    const std::vector<TWeights> again = ReadWeights(reopened.Run.output, "Plate.obj");
    ASSERT_EQ(again.size(), 3u);
    EXPECT_EQ(again[0].Flags, w[0].Flags) << "the open and seam marks of the reopened plate";
    EXPECT_EQ(again[0].Above(0.0f), 0) << "the working selection is not part of the file";
    EXPECT_EQ(again[1].Text, w[2].Text) << "the preset gives back the seam's weights exactly";
    EXPECT_EQ(again[2].Text, again[0].Text) << "Undo takes the preset back";
}

// With the symmetry switch on, the brush and then soften, harden, grow and
// shrink stroked over the left half of the ball only: the right half's
// vertices take the same weights as their mirror images, so every weight
// there is comes in pairs. Then part of the ball hidden and part locked from
// the Edit menu: strokes of grow, harden and random across both parts and
// their undo leave every hidden and locked vertex unselected and its marks
// as they were.
TEST_F(KestruneVessunaSelectionTouchupSeams, SymmetryMirrorsEveryOperationAndHiddenOrLockedSurfacesKeepTheirWeights)
{
    {
        const std::string stroke = Stroke(-0.18, -0.05, -0.07, 0.03);
        std::string script = Brush + "click:Mirror and Symmetry@215,10;wait:300;click:Use Symmetry;wait:1000;report;" +
                             stroke + "weights;" + Touchup;
        std::string shown = "Soften";
        for (const char* type : {"Soften", "Harden", "Grow", "Shrink"}) {
            if (shown != type) script += Choose(shown, type);
            shown = type;
            script += stroke + "weights;";
        }
        const TScriptRun run = Session(script + "quit");
        SCOPED_TRACE(run.Run.output.substr(0, 4000));
        ASSERT_EQ(run.Run.status, 0);
        ExpectEveryClickFound(run.Run);
        ASSERT_EQ(run.Reports.size(), 1u);
        EXPECT_TRUE(HasMessage(run.Reports[0], "Symmetry ON"));
        const std::vector<TWeights> w = ReadWeights(run.Run.output, "Ball");
        ASSERT_EQ(w.size(), 5u);
        for (size_t i = 0; i < w.size(); ++i) {
            SCOPED_TRACE("probe " + std::to_string(i));
            std::map<float, int> counts;
            for (float f : w[i].W)
                if (f > 0.0f) ++counts[f];
            int unpaired = 0;
            for (const auto& [value, count] : counts) unpaired += count % 2;
            EXPECT_GT(w[i].Above(0.0f), 20);
            EXPECT_EQ(unpaired, 0) << "a weight without its mirror image";
            if (i > 0) {
                EXPECT_NE(w[i].Text, w[i - 1].Text);
            }
        }
    }

    const std::string hideAndLock = Brush + Stroke(-0.13, -0.05, 0.14, -0.05) +
                                    EditMenu("[u]H[/u]ide Selected Surface") + Stroke(-0.13, 0.05, 0.14, 0.05) +
                                    EditMenu("Lo[u]c[/u]k Selected Surface") + "wait:1000;";
    const std::string across = Stroke(-0.05, -0.1, -0.05, 0.1);
    std::string script = hideAndLock + across + Touchup + "weights;";
    std::string shown = "Soften";
    for (const char* type : {"Grow", "Harden", "Random"}) {
        script += Choose(shown, type) + across + "weights;" + Undo + "weights;" + Redo;
        shown = type;
    }
    const TScriptRun run = Session(script + "quit");
    SCOPED_TRACE(run.Run.output.substr(0, 4000));
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);
    const std::vector<TWeights> w = ReadWeights(run.Run.output, "Ball");
    ASSERT_EQ(w.size(), 7u);
    int hidden = 0, locked = 0;
    for (unsigned f : w[0].Flags) hidden += (f & kHidden) ? 1 : 0, locked += (f & kLocked) ? 1 : 0;
    EXPECT_GT(hidden, 5);
    EXPECT_GT(locked, 5);
    EXPECT_GT(w[0].Above(0.0f), 10) << "the brush selected beside them";
    for (size_t i = 0; i < w.size(); ++i) {
        SCOPED_TRACE("probe " + std::to_string(i));
        EXPECT_EQ(w[i].Flags, w[0].Flags);
        float kept = 0.0f;
        for (size_t v = 0; v < w[i].W.size(); ++v)
            if (w[i].Flags[v] & (kHidden | kLocked)) kept += w[i].W[v];
        EXPECT_EQ(kept, 0.0f) << "a hidden or locked vertex took a weight";
        if (i % 2 == 1) {
            EXPECT_NE(w[i].Text, w[i - 1].Text) << "the stroke changed the weights beside them";
        }
    }
}

// Brush shapes of the test's own, picked from the brush-shape pop-up at the
// foot of the mode bar: a click of the Selection Brush (culling "None") with
// a shape whose left half is white selects fully (weight 1) on one side of
// the pointer and nothing on the other, the shape with the right half white
// selects the other side, and together they cover what the soft round shape
// selects with its grey values. A Harden click of the touch-up tool with the
// right half changes no weight outside that half's footprint.
TEST_F(KestruneVessunaSelectionTouchupSeams, TheBrushShapesPixelsAreTheFootprint)
{
    const fs::path main = root / "main", shapes = main / "BrushShapes" / "01-Simple";
    fs::create_directories(shapes);
    // The main folder is found by the data folder's anchor file.
    fs::create_directory_symlink(fs::path(KSN_SOURCE_DIR) / "Data", main / "Data");
    fs::copy_file(fs::path(KSN_SOURCE_DIR) / "BrushShapes" / "01-Simple" / "Simple-0001.png",
                  shapes / "Simple-0001.png");
    {
        wxInitializer toolkit;
        wxImage::AddHandler(new wxPNGHandler);
        for (const bool left : {true, false}) {
            wxImage image(128, 128);
            image.SetRGB(wxRect(0, 0, 128, 128), 0, 0, 0);
            image.SetRGB(wxRect(left ? 0 : 64, 0, 64, 128), 255, 255, 255);
            ASSERT_TRUE(image.SaveFile((shapes / (left ? "HalfLeft.png" : "HalfRight.png")).string(), wxBITMAP_TYPE_PNG));
        }
    }
    auto session = [&](const std::string& script) {
        return ReadScriptRun(Script(script, "", main.string()));
    };

    // The brush-shape button is the top one of the three squares at the
    // bar's foot; its pop-up opens the "Simple" folder once.
    const TScriptRun look = session("modebar;quit");
    std::vector<TNodeRect> squares;
    for (const std::string& line : LinesAfter(look.Run.output, "KSN_TEST_MODENODE ")) {
        TNodeRect r;
        if ((std::istringstream(line) >> r.x >> r.y >> r.w >> r.h) && r.w == 32 && r.h == 32) squares.push_back(r);
    }
    ASSERT_EQ(squares.size(), 3u) << look.Run.output;
    const TNodeRect button = *std::min_element(squares.begin(), squares.end(),
                                               [](const TNodeRect& a, const TNodeRect& b) { return a.y < b.y; });
    const std::string open = "p:" + button.Centre() + ";r:" + button.Centre() + ";sleep:300;";
    const TScriptRun folder = session(open + "click:Simple;sleep:300;brushthumbs;quit");
    std::map<std::string, std::string> thumb;
    for (const std::string& line : LinesAfter(folder.Run.output, "KSN_TEST_BRUSHTHUMB ")) {
        std::istringstream in(line);
        std::string name;
        TNodeRect r;
        if (in >> name >> r.x >> r.y >> r.w >> r.h) thumb[name] = r.Centre();
    }
    ASSERT_TRUE(thumb.count("HalfLeft") && thumb.count("HalfRight") && thumb.count("Simple-0001"))
        << folder.Run.output;
    auto pick = [&](const std::string& shape) { return open + "p:" + thumb[shape] + ";r:" + thumb[shape] + ";sleep:300;"; };

    const TScriptRun run =
        session(Brush + "click:None;wait:300;" + open + "click:Simple;sleep:300;p:" + thumb["HalfLeft"] + ";r:" +
                thumb["HalfLeft"] + ";sleep:300;" + Click() + "weights;" + pick("HalfRight") + Click() + "weights;" +
                pick("Simple-0001") + Click() + "weights;" + Touchup + Choose("Soften", "Harden") +
                pick("HalfRight") + Click() + "weights;quit");
    SCOPED_TRACE(run.Run.output.substr(0, 4000));
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);
    const std::vector<TWeights> w = ReadWeights(run.Run.output, "Ball");
    ASSERT_EQ(w.size(), 4u);
    const TWeights &left = w[0], &right = w[1], &round = w[2], &hardened = w[3];
    int inLeft = 0, inRight = 0, both = 0, grey = 0, uncovered = 0, outside = 0;
    for (size_t v = 0; v < left.W.size(); ++v) {
        for (const TWeights* half : {&left, &right})
            EXPECT_TRUE(half->W[v] == 0.0f || half->W[v] == 1.0f) << "vertex " << v << ": white or black pixels only";
        inLeft += left.W[v] > 0.0f ? 1 : 0;
        inRight += right.W[v] > 0.0f ? 1 : 0;
        both += left.W[v] > 0.0f && right.W[v] > 0.0f ? 1 : 0;
        grey += round.W[v] > 0.0f && round.W[v] < 1.0f ? 1 : 0;
        uncovered += round.W[v] > 0.0f && left.W[v] == 0.0f && right.W[v] == 0.0f ? 1 : 0;
        outside += hardened.W[v] != round.W[v] && right.W[v] == 0.0f ? 1 : 0;
    }
    EXPECT_GT(inLeft, 5);
    EXPECT_GT(inRight, 5);
    EXPECT_EQ(both, 0) << "the two halves select different vertices";
    EXPECT_GT(grey, 5) << "the round shape's soft edge";
    EXPECT_EQ(uncovered, 0) << "the halves together cover the round shape";
    EXPECT_NE(hardened.Text, round.Text);
    EXPECT_EQ(outside, 0) << "the touch-up changed a weight outside its footprint";
}

// "Polygons" ticked in the Control panel, then a Grow stroke of the touch-up
// tool, which works on vertex weights only: the press ticks "Vertices" again,
// says why, and grows the selection the conversion gave back; a second stroke
// finds vertex selection and grows on. One undo step each.
TEST_F(KestruneVessunaSelectionTouchupSeams, APressInPolygonSelectionSwitchesToVerticesAndSaysSo)
{
    const std::string stroke = Stroke(kBand[0], kBand[1], kBand[2], kBand[3]);
    const TScriptRun run = Session(Brush + stroke + Touchup + Choose("Soften", "Grow") +
                                   "click:Polygons;wait:300;widget:Vertices;report;weights;mesh;" + stroke +
                                   "widget:Vertices;report;weights;mesh;" + stroke + "weights;mesh;quit");
    SCOPED_TRACE(run.Run.output.substr(0, 4000));
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);
    EXPECT_EQ(LinesAfter(run.Run.output, "KSN_TEST_WIDGET Vertices "), (std::vector<std::string>{"1 1 0", "1 1 1"}))
        << "\"Vertices\" ticked again by the press";
    ASSERT_EQ(run.Reports.size(), 2u);
    const std::string warning = "This tool can only operate on vertex selections.";
    EXPECT_FALSE(HasMessage(run.Reports[0], warning));
    int said = 0;
    for (const std::string& line : run.Reports[1].Messages) said += line.find(warning) != std::string::npos ? 1 : 0;
    EXPECT_EQ(said, 1);
    const std::vector<TWeights> w = ReadWeights(run.Run.output, "Ball");
    const std::vector<TMesh> steps = Meshes(run.Run.output);
    ASSERT_EQ(w.size(), 3u);
    ASSERT_EQ(steps.size(), 3u);
    for (size_t i = 1; i < w.size(); ++i) {
        SCOPED_TRACE("stroke " + std::to_string(i));
        EXPECT_EQ(steps[i].Undo, steps[i - 1].Undo + 1);
        EXPECT_GT(w[i].Above(0.0f), 10) << "the selection came through the conversion";
        EXPECT_NE(w[i].Text, w[i - 1].Text);
    }
    int fell = 0;
    for (size_t v = 0; v < w[2].W.size(); ++v) fell += w[2].W[v] < w[1].W[v] ? 1 : 0;
    EXPECT_EQ(fell, 0) << "the second stroke grew the vertex weights";
}

// Sharp on an imported cube, one click (culling "None") on a corner at each
// "Low Cutoff" typed into the gauge that the type adds to the panel: the
// weight is f x (s - L) / (1 - L) for the corner's sharpness s and the
// brush factor f, so the click at 0.25 lands a third of the way from the one
// at 0.5 to twice the one at 0: (2 w0 + w50) / 3. At 99 the corner is not
// sharp enough for any weight; the other six corners, outside the brush,
// stay unselected throughout.
TEST_F(KestruneVessunaSelectionTouchupSeams, SharpWeighsACubesCornersAboveTheLowCutoff)
{
    const fs::path cube = root / "Cube.obj";
    std::ofstream(cube) << "v 1.5 -1 -1\nv 3.5 -1 -1\nv 3.5 1 -1\nv 1.5 1 -1\nv 1.5 -1 1\nv 3.5 -1 1\nv 3.5 1 1\n"
                           "v 1.5 1 1\nf 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\nf 4 1 5 8\n";
    // The upper left edge of the imported cube, framed beside the ball as the plate above.
    const std::string corner = ball.At((1.5 - 1.25) * 0.1884, -1.0 * 0.1884);
    const std::string click = "p:" + corner + ";wait:200;r:" + corner + ";wait:500;weights;";
    const std::string open = "f:" + cube.string() + ";c:404;click:Ok;wait:1000;" + Touchup + "click:None;wait:300;" +
                             Choose("Soften", "Sharp") + "node:Low Cutoff;quit";
    const TScriptRun look = Session(open);
    TNodeRect cutoff;
    for (const std::string& line : LinesAfter(look.Run.output, "KSN_TEST_NODE Low Cutoff ")) {
        TNodeRect r;
        if ((std::istringstream(line) >> r.x >> r.y >> r.w >> r.h >> r.visible) && r.visible &&
            (cutoff.w == 0 || r.y < cutoff.y))
            cutoff = r;
    }
    ASSERT_GT(cutoff.w, 0) << look.Run.output;
    ASSERT_LT(cutoff.y, strength.y + 60) << "the tool panel's own Low Cutoff, under Hardness";
    const std::string gauge = At(cutoff.x + 154, cutoff.y + cutoff.h / 2);
    auto type = [&](int percent) {
        return "p:" + gauge + ";r:" + gauge + ";d:" + gauge + ";k:" + std::to_string(percent) + "\\r;h:500,500;wait:300;";
    };
    const TScriptRun run = Session(open.substr(0, open.size() - 4) + click + type(0) + click + type(25) + click +
                                   type(99) + click + "report;quit");
    SCOPED_TRACE(run.Run.output.substr(0, 4000));
    ASSERT_EQ(run.Run.status, 0);
    ExpectEveryClickFound(run.Run);
    ASSERT_EQ(run.Reports.size(), 1u);
    EXPECT_TRUE(HasMessage(run.Reports[0], "Selection Touch-up - Low Cutoff - 99"));
    const std::vector<TWeights> w = ReadWeights(run.Run.output, "Cube.obj");
    ASSERT_EQ(w.size(), 4u);
    ASSERT_EQ(w[0].W.size(), 8u);
    const float w50 = w[0].W[3], w0 = w[1].W[3], w25 = w[2].W[3];
    EXPECT_GT(w50, 0.05f) << "a cube's corner is sharper than the default cutoff";
    EXPECT_GT(w0, w50);
    EXPECT_NEAR(w25, (2.0f * w0 + w50) / 3.0f, 1e-5f);
    EXPECT_NEAR(w[0].W[7], w50, 1e-6f) << "the corner behind it, as sharp";
    EXPECT_EQ(w[3].Above(0.0f), 0) << "nothing reaches a cutoff of 0.99";
    for (const TWeights& probe : w)
        for (int v : {0, 1, 2, 4, 5, 6}) EXPECT_EQ(probe.W[size_t(v)], 0.0f) << "vertex " << v;
}
