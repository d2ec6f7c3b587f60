// The viewport: camera set-up, standard views, cloning, framing, the
// "viewport" block, and the render set-up's defaults.
#include "KSN_Viewport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>

#include "KSN_Startup_Services.h"
#include "KsnTestSupport.h"
#include "OS.h"
#include "QOROctree.h"
#include "QOREvents.h"

namespace {

// The warning callback is a plain function without a context argument, so the text it receives
// goes into a global.
std::string LastWarning;
void RecordWarning(char* text) { LastWarning = text; }

// Third row of the column-major model-view matrix applied to (p, 1). Points in front of the eye
// come out negative, hence the minus sign where this is used as a distance.
float EyeZ(const TKSN_Viewport& v, const float* p)
{
    const float* m = v.ModelViewMatrix;
    return m[2] * p[0] + m[6] * p[1] + m[10] * p[2] + m[14];
}

TEST(Viewport, SetupMatrixFitsNearAndFarToTheBox)
{
    struct Case {
        float zoom, zmin, zmax;
    } cases[] = {{1.0f, -1.0f, 1.0f}, {2.0f, 0.0f, 6.0f}, {0.5f, -0.25f, 0.25f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zoom);
        TKSN_Viewport v;
        v.Resize(0, 0, 400, 300);
        v.SetZoom(c.zoom);
        const float min[3] = {-1, -1, c.zmin}, max[3] = {1, 1, c.zmax};
        v.SetupMatrix(min, max);
        // D is the depth of the box after zooming. For zoom 2 and z from 0 to 6, D = 6 / 2 = 3:
        // the nearest corner lies 4 from the eye, and Far is 1.1 · (1 + 9) = 11.
        float D = (c.zmax - c.zmin) / v.GetZoomFactor();
        EXPECT_NEAR(-EyeZ(v, max), 1.0f + D, 1e-4f);   // the nearest corner
        EXPECT_NEAR(v.Near, 0.9f, 1e-5f);
        EXPECT_NEAR(v.Far, 1.1f * (1.0f + 3.0f * D), 1e-4f);
        // Inverse combined · combined is the identity.
        float id[16];
        KSN_MatrixProduct(v.InverseCombinedMatrix, v.CombinedMatrix, id);
        // In a 4 x 4 matrix stored as 16 floats, the indices divisible by 5 are the diagonal.
        for (int i = 0; i < 16; ++i) EXPECT_NEAR(id[i], (i % 5 == 0) ? 1.0f : 0.0f, 1e-4f) << i;
        EXPECT_FLOAT_EQ(v.ViewVector[2], 1.0f);
    }
}

// A touch-up stroke's worker reads the matrices on its own thread while every
// redraw sets them up again. A set-up that comes out as before stores nothing
// and makes no one wait; a change first asks the registered waiter, while the
// old matrices are still in place, then stores the whole new set, the same as
// a viewport set up afresh.
TEST(Viewport, SetupMatrixWaitsBeforeAChangeAndStoresNothingUnchanged)
{
    // These are static because the waiter is a plain function pointer: a lambda that captured
    // locals would not convert to it.
    static int waits = 0;
    static TKSN_Viewport* watched = nullptr;
    static float combinedAtWait[16];
    TKSN_Viewport v;
    v.Resize(0, 0, 400, 300);
    watched = &v;
    waits = 0;
    const TKSN_CancelWorkCB countWait = [] {
        ++waits;
        std::memcpy(combinedAtWait, watched->CombinedMatrix, sizeof combinedAtWait);
    };
    struct TStep {
        float Zoom, Depth;
        // Waits is the running total, not the count of one step. The first set-up changes a new
        // viewport's matrices (1), the repeat adds none, a deeper box makes 2, a new zoom 3, and
        // the last repeat stays at 3.
        int Waits;
    } const steps[] = {{1.0f, 1.0f, 1}, {1.0f, 1.0f, 1}, {1.0f, 2.0f, 2}, {2.0f, 2.0f, 3}, {2.0f, 2.0f, 3}};
    for (const TStep& step : steps) {
        SCOPED_TRACE(testing::Message() << step.Zoom << " " << step.Depth << " " << step.Waits);
        const float min[3] = {-1, -1, -step.Depth}, max[3] = {1, 1, step.Depth};
        float before[16];
        std::memcpy(before, v.CombinedMatrix, sizeof before);
        const int waitsBefore = waits;
        v.SetZoom(step.Zoom);
        // The waiter is registered only around this one SetupMatrix, so neither SetZoom nor the
        // set-up of the fresh viewport below can add to the count.
        KSN_AssignViewportSizeWaiter(countWait);
        v.SetupMatrix(min, max);
        KSN_AssignViewportSizeWaiter(nullptr);
        EXPECT_EQ(waits, step.Waits);
        // Without a wait in this step, combinedAtWait still holds the matrix of an earlier one and
        // says nothing.
        if (waits > waitsBefore) {
            EXPECT_EQ(std::memcmp(combinedAtWait, before, sizeof before), 0) << "the wait comes before the store";
        }

        TKSN_Viewport fresh;
        fresh.Resize(0, 0, 400, 300);
        fresh.SetZoom(step.Zoom);
        fresh.SetupMatrix(min, max);
        // Taking the arguments by reference keeps arrays from decaying to pointers, so sizeof
        // covers the whole matrix. The comparison is bit for bit: even 0 against -0 would fail.
        auto same = [](const auto& a, const auto& b) { return std::memcmp(&a, &b, sizeof a) == 0; };
        EXPECT_TRUE(same(v.ModelViewMatrix, fresh.ModelViewMatrix));
        EXPECT_TRUE(same(v.ProjectionMatrix, fresh.ProjectionMatrix));
        EXPECT_TRUE(same(v.CombinedMatrix, fresh.CombinedMatrix));
        EXPECT_TRUE(same(v.InverseProjectionMatrix, fresh.InverseProjectionMatrix));
        EXPECT_TRUE(same(v.InverseModelViewMatrix, fresh.InverseModelViewMatrix));
        EXPECT_TRUE(same(v.InverseCombinedMatrix, fresh.InverseCombinedMatrix));
        EXPECT_TRUE(same(v.ViewVector, fresh.ViewVector));
        EXPECT_EQ(v.EyeDistance, fresh.EyeDistance);
        EXPECT_EQ(v.Near, fresh.Near);
        EXPECT_EQ(v.Far, fresh.Far);
        EXPECT_EQ(v.BoundingRadius, fresh.BoundingRadius);
    }
}

// The redraws during a held touch-up stroke set the matrices up again to the
// values they hold while the stroke's worker reads them on its own thread:
// such a set-up only reads them (ThreadSanitizer reported the writes).
TEST(Viewport, SetupMatrixToTheSameBoxWritesNothingUnderAReader)
{
    TKSN_Viewport v;
    v.Resize(0, 0, 400, 300);
    const float min[3] = {-1, -1, -1}, max[3] = {1, 1, 1};
    // This set-up stores the matrices before the reader starts, so the 200 later ones find nothing
    // to change.
    v.SetupMatrix(min, max);
    float combined[16];
    std::memcpy(combined, v.CombinedMatrix, sizeof combined);

    std::atomic<bool> stop{false};   // relaxed: it orders nothing between the threads
    float seen = 0.0f;
    std::thread reader([&] {
        float sum = 0.0f;
        while (!stop.load(std::memory_order_relaxed))
            for (const float* m : {v.ModelViewMatrix, v.ProjectionMatrix, v.CombinedMatrix, v.InverseCombinedMatrix})
                for (int i = 0; i < 16; ++i) sum += m[i] + v.ViewVector[i % 3];
        // Publishing the sum gives the reads a use, so they cannot be dropped as dead code. The
        // main thread looks at it only after join, which orders the two accesses.
        seen = sum;
    });
    for (int k = 0; k < 200; ++k) v.SetupMatrix(min, max);
    stop.store(true, std::memory_order_relaxed);
    reader.join();
    EXPECT_TRUE(std::isfinite(seen));
    EXPECT_EQ(std::memcmp(combined, v.CombinedMatrix, sizeof combined), 0);
}

TEST(Viewport, DisplacementReachOnScreenAndOctreeServices)
{
    TKSN_Viewport v;
    v.Resize(0, 0, 400, 300);
    const float min[3] = {-1, -1, -1}, max[3] = {1, 1, 1};
    v.SetupMatrix(min, max);
    float u = 0, w = 0;
    // A negative reach counts by its size: -0.5 gives 0.5 across, and 0.5 · 400 / 300 = 0.667 the
    // other way, to make up for the window being wider than high.
    v.GetUVBuffersForDisplacements(u, w, -0.5f);
    EXPECT_NEAR(u, 0.5f, 1e-6f);
    EXPECT_NEAR(w, 0.5f * 400.0f / 300.0f, 1e-6f);

    KSN_RegisterViewportOctreeServices();
    const TKSN_ViewportOctreeServices& services = KSN_GetViewportOctreeServices();
    ASSERT_NE(services.CombinedMatrix, nullptr);
    // Both sides are addresses: the service hands out the viewport's own matrix, not a copy, so a
    // caller sees later set-ups too.
    EXPECT_EQ(services.CombinedMatrix(&v), v.CombinedMatrix);
    EXPECT_EQ(services.ProjectionMatrix(&v), v.ProjectionMatrix);
    // CubeInView tests against planes worked out here from the current matrices, so this has to
    // follow SetupMatrix.
    v.calcViewVolumePlanes();
    float inMin[3] = {-0.5f, -0.5f, -0.5f}, inMax[3] = {0.5f, 0.5f, 0.5f};
    float outMin[3] = {50, 50, 0}, outMax[3] = {51, 51, 0};
    EXPECT_TRUE(services.CubeInView(&v, inMin, inMax, 0.0f));
    EXPECT_FALSE(services.CubeInView(&v, outMin, outMax, 0.0f));
    // The services are global to the process; emptying them keeps later tests from inheriting
    // them.
    KSN_SetViewportOctreeServices({});
}

TEST(Viewport, CollapsedViewportSetsUpFiniteMatrices)
{
    TKSN_Viewport v;
    // Zero width and height would make a plain height / width ratio 0 / 0, and the NaN would
    // spread through the whole product.
    v.Resize(0, 0, 0, 0);
    const float min[3] = {-1, -1, -1}, max[3] = {1, 1, 1};
    v.SetupMatrix(min, max);
    for (float e : v.CombinedMatrix) EXPECT_TRUE(std::isfinite(e));
}

TEST(Viewport, StandardViewsSetRotationAndDefault)
{
    struct Case {
        void (TKSN_Viewport::*set)(bool);
        float m[16];
    } cases[] = {
        {&TKSN_Viewport::SetToFront, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
        {&TKSN_Viewport::SetToBack, {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1}},
        {&TKSN_Viewport::SetToLeft, {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1}},
        {&TKSN_Viewport::SetToRight, {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 0, 1}},
        {&TKSN_Viewport::SetToTop, {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1}},
        {&TKSN_Viewport::SetToBottom, {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        TKSN_Viewport v;
        // Starting from 2 makes the reset to -1 visible: choosing a standard view ends the
        // following of another viewport.
        v.CopyViewportIndex = 2;
        (v.*c.set)(true);
        // A bitwise comparison, so the zeros have to be positive ones; a matrix worked out with
        // sines and cosines could fail here while being numerically equal.
        EXPECT_EQ(std::memcmp(v.RotationMatrix, c.m, sizeof c.m), 0);
        EXPECT_EQ(std::memcmp(v.DefaultRotationMatrix, c.m, sizeof c.m), 0);
        EXPECT_TRUE(v.GetAutoView());
        EXPECT_EQ(v.CopyViewportIndex, -1);
    }

    // Navigation-locked: only auto view, copy index and default rotation change.
    TKSN_Viewport v;
    v.NavLock();
    v.CopyViewportIndex = 1;
    v.SetToTop(true);
    EXPECT_TRUE(v.GetAutoView());
    EXPECT_EQ(v.CopyViewportIndex, -1);
    EXPECT_FLOAT_EQ(v.DefaultRotationMatrix[6], 1.0f);
    // The top view has 0 at index 5 and 1 at index 6; the opposite values here show that the
    // current rotation is still the identity.
    EXPECT_FLOAT_EQ(v.RotationMatrix[5], 1.0f);
    EXPECT_FLOAT_EQ(v.RotationMatrix[6], 0.0f);
}

TEST(Viewport, CloneOutOfRangeAndNavLocked)
{
    TKSN_Viewport v;
    v.SetZoom(3.0f);
    // An index with no viewport behind it is stored as -1, while the auto view switch is still
    // taken from the second argument and the zoom stays.
    v.CloneViewport(7, true);
    EXPECT_TRUE(v.GetAutoView());
    EXPECT_EQ(v.CopyViewportIndex, -1);
    EXPECT_FLOAT_EQ(v.GetZoom(), 3.0f);
    v.CloneViewport(-1, false);
    EXPECT_FALSE(v.GetAutoView());
    EXPECT_EQ(v.CopyViewportIndex, -1);

    v.NavLock();
    // Under the navigation lock the index is still recorded, but the camera does not move.
    v.CloneViewport(2, false);
    EXPECT_EQ(v.CopyViewportIndex, 2);
    EXPECT_FLOAT_EQ(v.GetZoom(), 3.0f);
    EXPECT_FLOAT_EQ(v.RotationMatrix[0], 1.0f);
}

TEST(Viewport, RenderedSceneStatusOnlyRises)
{
    TKSN_Viewport v;
    EXPECT_EQ(v.GetRenderedSceneStatus(), 2);
    // The call returns the status in force afterwards, not the one asked for: 1 against the
    // initial 2 answers 2. Only clearing lets the lower value in.
    EXPECT_EQ(v.SetRenderedSceneStatus(1), 2);
    v.ClearRenderedSceneStatus();
    EXPECT_EQ(v.SetRenderedSceneStatus(1), 1);
}

// Warnings go to LastWarning and the event queue starts empty. Both hooks and queue are
// process-wide, so TearDown undoes them for the tests that follow.
class FramingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LastWarning.clear();
        OS.AssignOnWarningMessage(RecordWarning);
        QOREvents_Clean();
    }
    void TearDown() override
    {
        OS.AssignOnWarningMessage(nullptr);
        QOREvents_Clean();
    }
};

TEST_F(FramingTest, NothingSelectedWarnsAndKeepsTheView)
{
    TKSN_Viewport v;
    v.SetZoom(4.0f);
    v.FrameView(nullptr, KSN_FRAME_SELECTION);
    EXPECT_EQ(LastWarning, "No points have been selected.");
    EXPECT_FLOAT_EQ(v.GetZoom(), 4.0f);
    // A framing that finds nothing also queues no event, so its listeners are not told of a change
    // that did not happen.
    EXPECT_EQ(QOREvents_GetEventCount(), 0);

    LastWarning.clear();
    v.FrameView(nullptr, KSN_FRAME_OBJECT);   // no object: silently nothing
    EXPECT_EQ(LastWarning, "");
}

TEST_F(FramingTest, OnePointAndEverythingEmpty)
{
    TKSN_Viewport v;
    v.Resize(0, 0, 640, 480);
    // A single point has no extent, and a radius of 0 would give a zoom of 0. The expected zoom is
    // that of radius 1: 1 / (480 / 640) = 1.333.
    v.FrameViewOnPoints({1.0f, 2.0f, 3.0f}, false);
    EXPECT_FLOAT_EQ(v.LookAt[0], 1.0f);
    EXPECT_FLOAT_EQ(v.LookAt[2], 3.0f);
    EXPECT_FLOAT_EQ(v.GetZoom(), 1.0f / 0.75f);
    EXPECT_FLOAT_EQ(v.GetDefaultZoomFactor(), 1.0f / 0.75f);
    // Fatal on a mismatch, because the next lines dereference the first event.
    ASSERT_EQ(QOREvents_GetEventCount(), 1);
    EXPECT_EQ(QOREvents_PeekEvent(0)->GetCommand(), 298);
    EXPECT_EQ(QOREvents_PeekEvent(0)->GetOwnerID(), v.GetID());

    // All objects, none with a mesh: the origin at zoom 1 / aspect.
    v.FrameView(nullptr, KSN_FRAME_ALL);
    // Unlike an empty selection, an empty scene is not worth a warning; the view goes back to the
    // origin.
    EXPECT_FLOAT_EQ(v.LookAt[0], 0.0f);
    EXPECT_FLOAT_EQ(v.GetZoom(), 1.0f / 0.75f);
    EXPECT_EQ(LastWarning, "");

    // A box 2 x 2 x 2: radius sqrt(3).
    v.FrameViewOnPoints({-1, -1, -1, 1, 1, 1}, false);
    // The corners lie sqrt(3) = 1.732 from the centre, and dividing by the aspect of 0.75 gives
    // about 2.309.
    EXPECT_NEAR(v.GetZoom(), std::sqrt(3.0f) / 0.75f, 1e-5f);
}

// [SECTION] The "viewport" block

std::string Save(TKSN_Viewport& v, bool framed)
{
    TTempFile file;
    EXPECT_TRUE(v.SaveToStream_Text(file.f, framed));
    return file.All();
}

TEST(ViewportBlock, AllKeysRoundTrip)
{
    TKSN_Viewport a;
    a.SetName("Aux 2");
    a.index = 2;
    const float rotation[16] = {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1};
    a.SetRotationMatrix(rotation);
    // This sets the default rotation as well as the current one, and the next line puts only the
    // current one back. The two matrices then differ, so a block that mixed them up would be
    // noticed.
    a.SetToBottom(false);
    a.SetRotationMatrix(rotation);
    const float look[3] = {1.25f, -3.0f, 0.1f};
    a.SetLookAt(look, nullptr, 0, false);
    // With eight fixed decimals this zoom would be written as 0.00000000. Nine significant digits
    // with an exponent bring back the same float.
    a.SetZoom(1e-9f);
    a.Current = true;
    a.Lock();
    a.SetAutoView(true);
    a.CopyViewportIndex = 3;
    a.Maximized = true;
    a.CameraID = 77;
    a.DisplayMode = 2;
    std::strcpy(a.materialChannelName, "Specular");
    a.layer.DisplayFlags &= ~TKSN_Layer::Textured;

    std::string text = Save(a, true);
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // test for the prefix.
    EXPECT_EQ(text.rfind("viewport\t2\n{\n", 0), 0u) << text;
    EXPECT_NE(text.find("\tZoom\t9.99999972e-10\n"), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - 2), "}\n");

    TTempFile file(text);
    TKSN_Viewport b;
    b.LoadFromStream_Text(file.f);
    EXPECT_TRUE(b.Loaded);
    EXPECT_STREQ(b.GetName(), "Aux 2");
    EXPECT_EQ(std::memcmp(b.RotationMatrix, rotation, sizeof rotation), 0);
    EXPECT_EQ(std::memcmp(b.DefaultRotationMatrix, a.DefaultRotationMatrix, sizeof rotation), 0);
    // Exact equality is intended: 0.1f has no finite binary form and still has to survive the trip
    // through text.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(b.LookAt[k], look[k]);
    EXPECT_EQ(b.GetZoom(), 1e-9f);
    EXPECT_TRUE(b.Current);
    EXPECT_TRUE(b.IsLocked());
    EXPECT_TRUE(b.GetAutoView());
    EXPECT_EQ(b.CopyViewportIndex, 3);
    EXPECT_TRUE(b.Maximized);
    EXPECT_EQ(b.CameraID, 77);
    EXPECT_EQ(b.DisplayMode, 2);
    EXPECT_STREQ(b.materialChannelName, "Specular");
    EXPECT_EQ(b.layer.DisplayFlags & TKSN_Layer::Textured, 0u);
}

TEST(ViewportBlock, BadValuesAnswerFalseAndUnknownKeysReachTheLayer)
{
    TKSN_Viewport v;
    // A zoom other than the default of 1 shows both a rejected value being stored and a rejection
    // that resets the field.
    v.SetZoom(2.0f);
    struct Case {
        const char* key;
        const char* value;
    } bad[] = {{"Zoom", "abc"},
               {"LookAt", "1 2"},
               {"RotationMatrix", "1 0 0"},
               {"CameraID", "x"},
               // Numbers a camera cannot use: not finite, or past the float range.
               {"Zoom", "nan"},
               {"LookAt", "1e39 0 0"},
               {"LookAt", "0 inf 0"},
               {"LookAt", "0 0 -inf"},
               {"RotationMatrix", "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 nan"}};
    for (const Case& c : bad) {
        SCOPED_TRACE(c.key);
        // The reader takes writable character buffers, so the literals are copied into strings
        // first.
        std::string key = c.key, value = c.value;
        EXPECT_FALSE(v.LoadFromStream_Text_ConsiderCommand(nullptr, key.data(), value.data()));
    }
    EXPECT_FLOAT_EQ(v.GetZoom(), 2.0f);
    // "1 2" would leave a 1 here if numbers were stored as they were read; a vector is taken whole
    // or not at all.
    EXPECT_FLOAT_EQ(v.LookAt[0], 0.0f);
    EXPECT_FLOAT_EQ(v.LookAt[1], 0.0f);
    EXPECT_FLOAT_EQ(v.LookAt[2], 0.0f);
    EXPECT_EQ(v.CameraID, 0);
    // The largest float still reads.
    std::string zoom = "Zoom", largest = "3.4e38";
    // 3.4e38 lies just under the float limit of about 3.403e38, while the 1e39 above lies past it.
    EXPECT_TRUE(v.LoadFromStream_Text_ConsiderCommand(nullptr, zoom.data(), largest.data()));
    v.SetZoom(2.0f);

    // Eight-decimal files still read.
    std::string key = "LookAt", value = "1.50000000 2.00000000 3.00000000";
    EXPECT_TRUE(v.LoadFromStream_Text_ConsiderCommand(nullptr, key.data(), value.data()));
    EXPECT_FLOAT_EQ(v.LookAt[0], 1.5f);

    std::string textured = "Textured", off = "0";
    // The flag has to be on beforehand, or finding it off afterwards would prove nothing.
    ASSERT_NE(v.layer.DisplayFlags & TKSN_Layer::Textured, 0u);
    EXPECT_TRUE(v.LoadFromStream_Text_ConsiderCommand(nullptr, textured.data(), off.data()));
    EXPECT_EQ(v.layer.DisplayFlags & TKSN_Layer::Textured, 0u);
}

TEST(ViewportBlock, LongChannelNameIsCut)
{
    TKSN_Viewport v;
    std::string key = "MaterialChannelName", value(300, 'c');
    EXPECT_TRUE(v.LoadFromStream_Text_ConsiderCommand(nullptr, key.data(), value.data()));
    // Of 300 characters 255 are kept, followed by the terminator that strlen and Copy depend on.
    EXPECT_EQ(std::strlen(v.materialChannelName), 255u);

    TKSN_Viewport copy;
    copy.Copy(&v);
    EXPECT_EQ(std::string(copy.materialChannelName), std::string(255, 'c'));
}

TEST(Viewport, CopyTakesViewStateAndOffsetsLast)
{
    TKSN_Viewport a;
    a.Resize(3, 4, 320, 200);
    a.index = 1;
    const float look[3] = {5, 6, 7};
    a.SetLookAt(look, nullptr, 0, false);
    a.SetZoom(0.25f);
    // Set after SetLookAt, which moves the offsets itself: looking at x = 5 would leave 5 here.
    // Copy has to bring the offsets over after the look-at point, or 42 would be lost.
    a.ViewOffsetU = 42.0f;
    a.Lock();
    a.DisplayMode = 1;
    TKSN_Viewport b;
    // The target is navigation-locked, yet it takes over look-at point and zoom: Copy is not held
    // back the way the ordinary setters are.
    b.NavLock();
    b.Copy(&a);
    EXPECT_EQ(b.WindowWidth, 320);
    EXPECT_EQ(b.index, 1);
    EXPECT_FLOAT_EQ(b.LookAt[1], 6.0f);
    EXPECT_FLOAT_EQ(b.GetZoom(), 0.25f);
    EXPECT_FLOAT_EQ(b.ViewOffsetU, 42.0f);
    EXPECT_TRUE(b.IsLocked());
    EXPECT_EQ(b.DisplayMode, 1);
}

// [SECTION] Render set-up

TEST(RenderSetup, DefaultsAndViewportCopy)
{
    TKSN_RenderSetup s;
    // -1 matches no real type or mode, so the first comparison with the previous values finds a
    // difference.
    EXPECT_EQ(s.PreviousRenderingType, -1);
    EXPECT_EQ(s.PreviousViewMode, -1);
    EXPECT_EQ(s.RenderingType, 1);
    EXPECT_EQ(s.ViewMode, 4);
    EXPECT_TRUE(s.FilterTextures && s.BackfaceCull && s.DirectionCull && s.UseDisplayLists);

    TKSN_Viewport v;
    v.Resize(0, 0, 32, 16);
    s.InitializeDefaults(&v);
    EXPECT_EQ(s.Viewport.WindowWidth, 32);
    s.ViewMode = 9;
    s.BackgroundGridValid = true;
    s.PreviousViewMode = 9;
    // A null viewport resets settings such as ViewMode and BackgroundGridValid but keeps the
    // viewport copy. The previous mode also stays at 9, as it records what was used before rather
    // than a setting.
    s.InitializeDefaults(nullptr);   // keeps the copy, resets the settings
    EXPECT_EQ(s.Viewport.WindowWidth, 32);
    EXPECT_EQ(s.ViewMode, 4);
    EXPECT_FALSE(s.BackgroundGridValid);
    EXPECT_EQ(s.PreviousViewMode, 9);

    EXPECT_EQ(KSN_ViewModeForDisplayMode(3), 9);
    EXPECT_EQ(KSN_ViewModeForDisplayMode(0), 4);
    // A display mode outside the known ones falls back to 4, the same view mode as display mode 0.
    EXPECT_EQ(KSN_ViewModeForDisplayMode(17), 4);
}

TEST(RenderSetup, ImagesFollowTheViewportSize)
{
    TKSN_RenderSetup s;
    s.RenderShadingPlanes = true;
    s.Viewport.Resize(0, 0, 0, 0);
    s.SizeImagesToViewport();
    EXPECT_EQ(s.RenderedImage.GetWidth(), 0);
    EXPECT_EQ(s.DepthBuffer.GetAllocatedBytes(), 0u);

    s.Viewport.Resize(0, 0, 8, 4);
    EXPECT_TRUE(s.SizeImagesToViewport());
    // 8 x 4 pixels at four bytes of depth each: 128 bytes.
    EXPECT_EQ(s.DepthBuffer.GetAllocatedBytes(), 8u * 4u * 4u);
    EXPECT_EQ(s.ShadeImage.GetWidth(), 8);
    unsigned char* pixels = s.RenderedImage.GetPixels();
    s.RenderFlags = RENDER_CHANGED_NODES_ONLY;
    // An unchanged size answers false and leaves pixel buffer and flags alone; a pass that draws
    // only changed nodes builds on the pixels already there.
    EXPECT_FALSE(s.SizeImagesToViewport());
    EXPECT_EQ(s.RenderedImage.GetPixels(), pixels);
    EXPECT_EQ(s.RenderFlags, RENDER_CHANGED_NODES_ONLY);
    s.Viewport.Resize(0, 0, 9, 4);
    EXPECT_TRUE(s.SizeImagesToViewport());
    // After a size change the old picture can no longer be built upon, so the changed-nodes flag
    // is dropped and the next pass is a full one.
    EXPECT_EQ(s.RenderFlags, 0u);
}

} // namespace
