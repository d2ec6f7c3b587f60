// Picture objects from PNG files written here, on a real GL context: size by
// aspect, the reuse of a map dropped before, placement at the drop point and
// the current object.
#include "KSN_ProjectEditTestSupport.h"
#include "KsnTestGL.h"
#include "KsnTestSupport.h"
#include "QORGL.h"
#include "QORImageMap.h"
#include "QORLanguage.h"
#include "QORMaterial.h"
#include "QORMaterialMapSource.h"
#include "QORMemory.h"
#include "QORString.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>

namespace {

using namespace ksn_edit_test;

// The window, the viewports and the default drop point derive from this one value, so a drop
// without coordinates lands at pixel 32, 32, the middle of the view.
constexpr int Size = 64;
int WindowHeight() { return Size; }

// Runs the picture tests on a live GL window, with a recorder that answers the question boxes. A
// typical test writes a file with WritePng, hands its path to Drop and then checks the returned
// object with Span and MapCount. The base fixture is set up first, because the steps after it use
// App and OS.
class PictureFixture : public ProjectEditFixture {
protected:
    TTestGLWindow Window;
    // The answer starts as Yes, so a repeated drop takes the reuse path until a test sets Answer
    // to No.
    TBoxRecorder Boxes{TOSBoxAnswer::Yes};

    void SetUp() override
    {
        ProjectEditFixture::SetUp();
        // A failure here ends SetUp and skips the test body, but TearDown still runs. It only
        // assigns null to the hooks, so it does not matter that they were never set.
        ASSERT_TRUE(Window.Open(Size, Size)) << "no GLX display: run under xvfb-run";
        QORglut_AssignGetWindowHeight(WindowHeight);
        OS.SetDialogProvider(&Boxes);
        // Warnings are swallowed by default; the test that examines them assigns its own handler
        // afterwards, which replaces this one.
        OS.AssignOnWarningMessage([](char*) {});
        for (TKSN_Viewport* viewport : App->viewports) viewport->Resize(0, 0, Size, Size);
    }
    void TearDown() override
    {
        // The hooks are cleared before the base fixture is torn down, so that nothing in that
        // teardown calls back into this test's functions.
        OS.AssignOnWarningMessage(nullptr);
        QORglut_AssignGetWindowHeight(nullptr);
        ProjectEditFixture::TearDown();
    }
    // Writes a flat RGB image under Root and returns its full path, ready for Drop. The export is
    // checked with EXPECT because ASSERT cannot be used in a function that returns a value.
    std::string WritePng(const char* name, int width, int height)
    {
        TQORImageMap image;
        // Three bytes a pixel, so 100 by 300 takes 90000 bytes; the casts make the product in
        // size_t rather than int.
        std::vector<unsigned char> pixels(size_t(width) * size_t(height) * 3, 200);
        image.CreateWithPixelData(pixels.data(), width, height, 3, false);
        const std::string path = (Root / name).string();
        EXPECT_TRUE(image.ExportFile(path.c_str()));
        return path;
    }
    // Drops the file on viewport 0 and returns the last object of the list, which relies on a new
    // object being appended at the end. If the list did not grow, the check fails and the result
    // is null.
    TKSN_Object* Drop(const std::string& path, int x = Size / 2, int y = Size / 2)
    {
        const int before = Project->GetObjectCount();
        Project->CreatePictureObject(App->viewports[0], path.c_str(), x, y);
        // The list belongs to this function and is deleted on return; only the element pointer
        // leaves it.
        std::unique_ptr<TQORNewStaticList<TKSN_Object*>> objects(Project->GetObjectList());
        EXPECT_EQ(int(objects->Count()), before + 1);
        return objects->Count() > before ? (*objects)[objects->Count() - 1] : nullptr;
    }
    // Smallest and largest base coordinate on one axis, 0 for x and 1 for y, read from triples. A
    // mesh without vertices gives lo above hi, which fails the callers' comparisons.
    static std::pair<float, float> Span(TKSN_Mesh* mesh, int axis)
    {
        float lo = 1e30f, hi = -1e30f;
        for (int v = 0; v < mesh->GetVCount(); ++v) {
            lo = std::min(lo, mesh->baseVertices[3 * v + axis]);
            hi = std::max(hi, mesh->baseVertices[3 * v + axis]);
        }
        return {lo, hi};
    }
    int MapCount()
    {
        std::unique_ptr<TQORNewStaticList<TQORMaterialMapSource*>> maps(Project->GetMapList());
        // A null list counts as no maps.
        return maps ? int(maps->Count()) : 0;
    }
};

TEST_F(PictureFixture, TheSquareTakesTheImagesAspect)
{
    struct Case {
        const char* File;
        int Width, Height;
        float HalfWidth, HalfHeight;
    };
    // The half width stays at 0.5 and the height follows the image: 100 by 300 gives 0.5 * 300 /
    // 100 = 1.5, and 200 by 100 gives 0.25.
    for (Case c : {Case{"tall.png", 100, 300, 0.5f, 1.5f}, Case{"wide.png", 200, 100, 0.5f, 0.25f}}) {
        SCOPED_TRACE(c.File);
        TKSN_Object* object = Drop(WritePng(c.File, c.Width, c.Height));
        ASSERT_TRUE(object && object->Mesh);
        TKSN_Mesh* mesh = object->Mesh.get();
        // The object is named after the file without its last four characters, so "tall.png" must
        // give "tall".
        EXPECT_EQ(std::string(object->GetName()), std::string(c.File).substr(0, std::string(c.File).size() - 4));
        EXPECT_TRUE(object->RenderDoubleSided);
        EXPECT_FALSE(object->SymmetryEnabled);
        EXPECT_TRUE(mesh->ForceColorTextureDisplay);
        EXPECT_FALSE(mesh->SubDsEnabled);
        EXPECT_EQ(mesh->GetPCount(), 1);
        EXPECT_EQ(mesh->GetTVCount(), 4);
        // The span comes from the base vertices, so the aspect has to be in the geometry itself
        // and not only in the object's scale.
        const auto [x0, x1] = Span(mesh, 0);
        const auto [y0, y1] = Span(mesh, 1);
        EXPECT_NEAR(x0, -c.HalfWidth, 1e-5f);
        EXPECT_NEAR(x1, c.HalfWidth, 1e-5f);
        EXPECT_NEAR(y0, -c.HalfHeight, 1e-5f);
        EXPECT_NEAR(y1, c.HalfHeight, 1e-5f);
        // The stored bounds must agree with the stretched vertices; bounds left from another shape
        // would show here.
        EXPECT_NEAR(mesh->boundsMin[1], -c.HalfHeight, 1e-5f);
        TQORMaterial* material = mesh->Materials->GetItemAs(0);
        ASSERT_NE(material, nullptr);
        EXPECT_STREQ(material->GetName(), "Material");
        EXPECT_NE(material->GetChannelFromName("Color")->GetMapID(), 0u);
    }
    EXPECT_EQ(std::count(Boxes.Boxes.begin(), Boxes.Boxes.end(), QORFormat(Lang.GetText(1220), "tall")), 0);
}

TEST_F(PictureFixture, DroppingTheSameImageAgainOffersItsMap)
{
    const std::string path = WritePng("ref.png", 16, 16);
    TKSN_Object* first = Drop(path);
    // The second drop can only offer a map if the first one left exactly one behind.
    ASSERT_EQ(MapCount(), 1);
    TKSN_Object* second = Drop(path);
    const std::string question = QORFormat(Lang.GetText(1220), "ref");
    // Counts afresh over the boxes recorded so far, so the figures add up over the test: 1 after
    // the second drop, 2 after the third.
    auto asked = [&] { return std::count(Boxes.Boxes.begin(), Boxes.Boxes.end(), question); };
    EXPECT_EQ(asked(), 1);
    EXPECT_EQ(MapCount(), 1) << "Yes binds the map already there";
    std::unique_ptr<TQORNewStaticList<TQORMaterialMapSource*>> maps(Project->GetMapList());
    TQORMaterialMapSource* map = (*maps)[0];
    // Both meshes must resolve the same source, so a reuse that left the second object without its
    // map would fail.
    EXPECT_NE(Project->GetMapFromSource(first->Mesh.get(), map, false), nullptr);
    EXPECT_NE(Project->GetMapFromSource(second->Mesh.get(), map, false), nullptr);

    Boxes.Answer = TOSBoxAnswer::No;
    Drop(path);
    EXPECT_EQ(asked(), 2);
    EXPECT_EQ(MapCount(), 2) << "No imports a second copy";
}

// With the application's image types, as in the program, an imported map
// keeps its file's extension in its name ("ref.png") while the object is
// named without it ("ref"): the second drop of the file still finds that map,
// and a picture of another name does not.
TEST_F(PictureFixture, AMapNamedWithItsExtensionIsOfferedForTheSameFileAgain)
{
    for (const char* type : {"PNG", "BMP"}) {
        // A literal cannot be freed, so each type name gets memory of its own. The length plus
        // one, 4 bytes for "PNG", takes in the terminating zero.
        auto* copy = static_cast<char*>(QORalloc(std::strlen(type) + 1));
        std::memcpy(copy, type, std::strlen(type) + 1);
        App->exportImageTypes->Add(copy);   // the application frees them
    }
    const std::string path = WritePng("ref.png", 16, 16);
    TKSN_Object* first = Drop(path);
    std::unique_ptr<TQORNewStaticList<TQORMaterialMapSource*>> maps(Project->GetMapList());
    ASSERT_EQ(maps->Count(), 1);
    TQORMaterialMapSource* map = (*maps)[0];
    ASSERT_STREQ(map->GetName(), "ref.png");

    auto asked = [&](const char* name) {
        return std::count(Boxes.Boxes.begin(), Boxes.Boxes.end(), QORFormat(Lang.GetText(1220), name));
    };
    TKSN_Object* second = Drop(path);
    EXPECT_EQ(asked("ref.png"), 1);
    EXPECT_EQ(MapCount(), 1) << "Yes binds the map already there";
    EXPECT_NE(Project->GetMapFromSource(first->Mesh.get(), map, false), nullptr);
    EXPECT_NE(Project->GetMapFromSource(second->Mesh.get(), map, false), nullptr);

    Drop(WritePng("ref2.png", 16, 16));
    // The count still holds the one question from the second drop. Matching on the beginning "ref"
    // alone would have asked again here and made it 2.
    EXPECT_EQ(asked("ref2.png") + asked("ref.png"), 1) << "no question for a picture of another name";
    EXPECT_EQ(MapCount(), 2);
}

// A file that is no picture still gives the square, at its unit size and
// with no map, and the user is told that the image could not be read.
TEST_F(PictureFixture, AFileThatIsNoPictureGivesAPlainSquareAndAWarning)
{
    // Static, so that a lambda without captures can reach it and still convert to a plain function
    // pointer. It therefore outlives the test and is cleared first, in case the test is repeated
    // in one process.
    static std::vector<std::string> warnings;
    warnings.clear();
    OS.AssignOnWarningMessage([](char* text) { warnings.push_back(text); });
    const std::string path = (Root / "notes.png").string();
    // The stream is a temporary that closes at the end of this statement, so the text is on disk
    // before Drop reads it.
    std::ofstream(path) << "these are notes, not a picture\n";
    TKSN_Object* object = Drop(path);
    ASSERT_TRUE(object && object->Mesh);
    EXPECT_STREQ(object->GetName(), "notes");
    EXPECT_EQ(MapCount(), 0);
    const auto [y0, y1] = Span(object->Mesh.get(), 1);
    EXPECT_FLOAT_EQ(y0, -0.5f);
    EXPECT_FLOAT_EQ(y1, 0.5f);
    EXPECT_EQ(object->Mesh->Materials->GetItemAs(0)->GetChannelFromName("Color")->GetMapID(), 0u);
    // Comparing the whole vector requires exactly one warning, with the full path in it.
    EXPECT_EQ(warnings, std::vector<std::string>{QORFormat(Lang.GetText(1016), path.c_str())});
}

TEST_F(PictureFixture, ADropBeyondTheCornerLandsOnTheViewsEdge)
{
    Project->WorldSize = 1000.0f;   // no world clamp in the way
    // Pixel 640, -640 lies far outside the 64 by 64 view on both axes, so both coordinates have to
    // be clamped.
    TKSN_Object* object = Drop(WritePng("edge.png", 8, 8), Size * 10, -Size * 10);
    ASSERT_TRUE(object && object->Mesh);
    TKSN_Viewport* view = App->viewports[0];
    const float* p = object->Mesh->Transform_Pos;
    const float* m = view->CombinedMatrix;
    // Applies the column-major matrix to the position, with m[12] and m[13] as the translation.
    // The view spans -1 to 1 in the result, so 1 is its edge.
    const float u = m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12];
    const float v = m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13];
    EXPECT_NEAR(u, 1.0f, 1e-4f);
    // The absolute value accepts the upper or the lower edge, whichever way y runs in the window.
    EXPECT_NEAR(std::fabs(v), 1.0f, 1e-4f);
    EXPECT_NEAR(object->Mesh->Transform_Scale[0], view->GetZoomFactor(), 1e-6f);
    // The view's turn taken back, so that the square faces the viewer.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(object->Mesh->RotationMatrix[4 * r + c], view->RotationMatrix[r < 3 && c < 3 ? 4 * c + r : 4 * r + c])
                << r << " " << c;
}

TEST_F(PictureFixture, TheCurrentObjectStaysCurrentAndImportOptionsApply)
{
    TKSN_Object* picture = Drop(WritePng("first.png", 8, 8));
    EXPECT_EQ(Project->GetCurrentObject(), picture) << "with none current, the picture stays";

    Project->FlipUVsHorizontallyOnImport = true;
    TKSN_Object* mirrored = Drop(WritePng("second.png", 8, 8));
    // The second drop adds an object but must not take over as the current one.
    EXPECT_EQ(Project->GetCurrentObject(), picture);
    ASSERT_TRUE(mirrored && mirrored->Mesh);
    // Mirroring turns u into 1 - u, so the first corner goes from 0 to 1, while its v in the next
    // element stays 0.
    EXPECT_EQ(mirrored->Mesh->tVertices[0], 1.0f) << "u mirrored";
    EXPECT_EQ(mirrored->Mesh->tVertices[2], 0.0f);
    EXPECT_EQ(mirrored->Mesh->tVertices[1], 0.0f);
}

} // namespace
