// The viewport: matrices, standard views, cloning, framing, the rendered-image
// cache, and the application object's side of the declared viewport interface.
// Index:
//   [SECTION] Hooks and octree services
//   [SECTION] Construction and rendered image
//   [SECTION] Matrix set-up
//   [SECTION] Standard views, cloning and copying
//   [SECTION] Framing
//   [SECTION] Declared interface of the application object
#include "KSN_Viewport.h"

#include <cmath>
#include <cstring>

#include "KSN_RendererUtils.h"
#include "KSN_Startup_Services.h"
#include "KSN_Viewport_Internal.h"
#include "OS.h"
#include "QOREvents.h"
#include "QORGL.h"
#include "QORLanguage.h"
#include "QORMatrix.h"
#include "QOROctree.h"

// [SECTION] Hooks and octree services

namespace {

// Entries stay null until start-up registers them, so each use tests its pointer first: FrameView
// before asking for the object list, the mesh walk before asking whether an object may be acted
// on.
TKSN_ViewportProjectHooks ProjectHooks;

const float Identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The command that tells the interface a viewport was framed.
constexpr int32_t FramedViewportCommand = 298;

const float* OctreeCombinedMatrix(TKSN_Viewport* viewport) { return viewport->CombinedMatrix; }
const float* OctreeProjectionMatrix(TKSN_Viewport* viewport) { return viewport->ProjectionMatrix; }
bool OctreeCubeInView(TKSN_Viewport* viewport, float* min, float* max, float margin)
{
    return viewport->CubeInView(min, max, margin);
}

} // namespace

void KSN_SetViewportProjectHooks(const TKSN_ViewportProjectHooks& hooks) { ProjectHooks = hooks; }
const TKSN_ViewportProjectHooks& KSN_GetViewportProjectHooks() { return ProjectHooks; }

void KSN_RegisterViewportOctreeServices()
{
    // Starts from the services already registered and replaces four entries, so whatever else the
    // structure holds survives the call.
    TKSN_ViewportOctreeServices services = KSN_GetViewportOctreeServices();
    services.CombinedMatrix = OctreeCombinedMatrix;
    services.ProjectionMatrix = OctreeProjectionMatrix;
    services.CubeInView = OctreeCubeInView;
    services.NormalsMayFaceViewer = [](TKSN_Viewport* viewport, float* normalMin, float* normalMax) {
        return TestOctreeNodeAgaistDirectionVector(normalMin, normalMax, nullptr, nullptr, 0, viewport->ViewVector,
                                                   nullptr);
    };
    KSN_SetViewportOctreeServices(services);
}

// [SECTION] Construction and rendered image

TKSN_Viewport::TKSN_Viewport() : GrabTexture(std::make_unique<TQORGrabTexture>())
{
    RegisterForLookup();
}

// Defined here rather than in the header because the header only forward-declares TQORGrabTexture,
// and unique_ptr needs the complete type to delete it. DisplayedPixels is a raw owning pointer and
// has to be freed by hand.
TKSN_Viewport::~TKSN_Viewport() { ClearRenderedPixels(); }

// A request below the current status changes nothing: asking for 0 while it is 1 returns 1. Going
// down takes ClearRenderedSceneStatus.
int32_t TKSN_Viewport::SetRenderedSceneStatus(int32_t s)
{
    if (s > renderedSceneStatus) renderedSceneStatus = s;
    return renderedSceneStatus;
}

void TKSN_Viewport::ClearRenderedPixels()
{
    delete[] DisplayedPixels;
    // The null pointer makes a second call harmless and is also what IsRenderedImageDisplayed
    // tests.
    DisplayedPixels = nullptr;
    DisplayedWidth = DisplayedHeight = 0;
}

// The buffer lives inside the render set-up, so callers must not delete it. Null for a viewport
// that was constructed without a set-up.
TKSN_DepthBuffer* TKSN_Viewport::GetDepthBuffer() { return renderSetup ? &renderSetup->DepthBuffer : nullptr; }

// Without a render set-up the sizes come back as 0 and the pointers as null. The size reported is
// that of RenderedImage, whichever pixels are asked for, and the pixels still belong to the
// set-up. The unnamed argument is never written, so the caller's variable keeps its old value.
void TKSN_Viewport::GetRenderedPixelInfo(int* w, int* h, unsigned char** colour, unsigned char** unlit, int**,
                                         unsigned char** shade)
{
    TKSN_RenderSetup* s = renderSetup.get();
    if (w) *w = s ? s->RenderedImage.GetWidth() : 0;
    if (h) *h = s ? s->RenderedImage.GetHeight() : 0;
    if (colour) *colour = s ? s->RenderedColorImage.GetPixels() : nullptr;
    if (unlit) *unlit = s ? s->UnlitImage.GetPixels() : nullptr;
    if (shade) *shade = s ? s->ShadeImage.GetPixels() : nullptr;
}

void TKSN_Viewport::OnCacheViewport() { GrabTexture->Get(WindowX, WindowY, WindowWidth, WindowHeight); }

bool TKSN_Viewport::IsCachedViewportValid() const { return GrabTexture->IsValid(); }

void TKSN_Viewport::DrawCachedViewport()
{
    if (GrabTexture->IsValid()) GrabTexture->Draw();
}

void TKSN_Viewport::InvalidateGrabTexture() { GrabTexture->Invalidate(); }

// The old texture object is destroyed here, so a pointer obtained earlier from GetGrabTexture must
// not be kept across this call.
void TKSN_Viewport::RecreateGrabTexture() { GrabTexture = std::make_unique<TQORGrabTexture>(); }

int TKSN_Viewport::GetValidationCounter()
{
    std::scoped_lock lock(ValidationMutex);
    return ValidationCounter;
}

// [SECTION] Matrix set-up

namespace {

// The model-view matrix of view with the eye at eyeDistance.
void ModelViewAt(const TQOR3DViewport& view, float eyeDistance, float* out)
{
    // Moves LookAt to the origin, rotates, divides by the zoom factor and pushes the result back
    // along z. LookAt therefore lands at (0, 0, -eyeDistance). With no rotation, zoom 2 and eye
    // distance 5, a point 4 units to the right of LookAt lands at (2, 0, -5).
    const float f = view.GetZoomFactor();
    float m[16], t[16];
    QORMatrix_CreateTranslation4x4(m, -view.LookAt[0], -view.LookAt[1], -view.LookAt[2]);
    KSN_MatrixProduct(view.RotationMatrix, m, m);
    QORMatrix_CreateScale4x4(t, 1.0f / f, 1.0f / f, 1.0f / f);
    KSN_MatrixProduct(t, m, m);
    QORMatrix_CreateTranslation4x4(t, 0.0f, 0.0f, -eyeDistance);
    KSN_MatrixProduct(t, m, out);
}

// The inverse projection, model-view and combined matrices of view with the
// eye at eyeDistance and the given near and far.
void InversesAt(const TQOR3DViewport& view, float eyeDistance, float nearZ, float farZ, float* inverseProjection,
                float* inverseModelView, float* inverseCombined)
{
    // Inverts the orthographic projection directly: x spans -1 to 1 and needs no scale, y is
    // scaled by height over width. An 800 by 400 window gives 0.5. Sizes below 1 count as 1, so an
    // unsized window does not divide by zero.
    std::memcpy(inverseProjection, Identity, sizeof Identity);
    inverseProjection[0] = 1.0f;
    inverseProjection[5] = float(view.WindowHeight < 1 ? 1 : view.WindowHeight) /
                           float(view.WindowWidth < 1 ? 1 : view.WindowWidth);
    // Maps depth -1 back to -nearZ and depth 1 back to -farZ. For near 1 and far 3 the terms are
    // -1 and -2, which gives -1 and -3.
    inverseProjection[10] = -(farZ - nearZ) * 0.5f;
    inverseProjection[14] = -(farZ + nearZ) * 0.5f;

    const float f = view.GetZoomFactor();
    float m[16], t[16];
    // Undoes the steps of ModelViewAt in reverse order. The transposed matrix serves as the
    // inverse of the rotation, which holds only while RotationMatrix is a pure rotation and the
    // two are kept in step.
    QORMatrix_CreateTranslation4x4(m, 0.0f, 0.0f, eyeDistance);
    QORMatrix_CreateScale4x4(t, f, f, f);
    KSN_MatrixProduct(t, m, m);
    KSN_MatrixProduct(view.TransposedRotationMatrix, m, m);
    QORMatrix_CreateTranslation4x4(t, view.LookAt[0], view.LookAt[1], view.LookAt[2]);
    KSN_MatrixProduct(t, m, inverseModelView);
    // The combined matrix is projection times model-view, so its inverse multiplies the two
    // inverses in the opposite order.
    KSN_MatrixProduct(inverseModelView, inverseProjection, inverseCombined);
}

// Compares bytes, not values: 0 and -0 count as different, which costs at most a needless store,
// while a NaN with the same bits counts as equal. Pass arrays themselves, not pointers to them, or
// only the pointers are compared.
template <class T>
bool SameBits(const T& a, const T& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace

// Uses the EyeDistance left by SetupMatrix and refreshes this one matrix; the combined matrix and
// the inverses stay as they were.
void TKSN_Viewport::SetupModelViewMatrix() { ModelViewAt(*this, EyeDistance, ModelViewMatrix); }

void TKSN_Viewport::SetupMatrix(const float* min, const float* max)
{
    // Worked out apart from the viewport first: a touch-up stroke's worker
    // reads these matrices on its own thread, and the redraws during a held
    // stroke set them up again, nearly always to what they hold already. So
    // only a real change is stored, and only once the worker has stamped the
    // points queued so far; the stroke's later points read the new set.
    TQOR3DViewport next(*this);
    // The first pass puts the eye at the depth of LookAt, just to measure how near the box comes.
    // Backing off by 1 - Near then brings the nearest depth to 1: a measured Near of -5 gives an
    // eye distance of 6.
    ModelViewAt(next, 0.0f, next.ModelViewMatrix);
    next.CalculateNearAndFar(min, max);
    const float eyeDistance = 1.0f - next.Near;
    ModelViewAt(next, eyeDistance, next.ModelViewMatrix);
    next.CalculateNearAndFar(min, max);
    // Widens the depth range by a tenth at both ends so that the faces of the box do not sit on
    // the clipping planes: 1 and 13 become 0.9 and 14.3.
    next.Near = 0.9f * next.Near;
    next.Far = float(double(next.Far) * 1.1);

    // Computed here rather than read back from OpenGL, so the view maths
    // needs no context; it equals what glOrtho builds.
    double heightOverWidth = double(WindowHeight < 1 ? 1 : WindowHeight) / double(WindowWidth < 1 ? 1 : WindowWidth);
    // The width is fixed at -1 to 1 because the zoom is already in the model-view matrix. The zoom
    // factor is therefore half the visible width in world units.
    KSN_OrthoMatrix(next.ProjectionMatrix, -1.0, 1.0, -heightOverWidth, heightOverWidth, next.Near, next.Far);
    KSN_MatrixProduct(next.ProjectionMatrix, next.ModelViewMatrix, next.CombinedMatrix);
    // These two matrices are members of TKSN_Viewport, so the base-class copy has no place for
    // them.
    float inverseProjection[16], inverseModelView[16];
    InversesAt(next, eyeDistance, next.Near, next.Far, inverseProjection, inverseModelView,
               next.InverseCombinedMatrix);
    const float* t = next.TransposedRotationMatrix;
    // Sums the third and fourth columns, which is the matrix applied to (0, 0, 1, 1). For a pure
    // rotation the fourth column adds nothing, and the result is the world direction from the
    // scene towards the eye.
    for (int k = 0; k < 3; ++k) next.ViewVector[k] = t[8 + k] + t[12 + k];

    // This test and the stores below must list the same fields. A field stored but not compared
    // could stay stale when it alone changes, and the wait has to remain ahead of the first store.
    if (SameBits(EyeDistance, eyeDistance) && SameBits(BoundingRadius, next.BoundingRadius) &&
        SameBits(Near, next.Near) && SameBits(Far, next.Far) && SameBits(ModelViewMatrix, next.ModelViewMatrix) &&
        SameBits(ProjectionMatrix, next.ProjectionMatrix) && SameBits(CombinedMatrix, next.CombinedMatrix) &&
        SameBits(InverseProjectionMatrix, inverseProjection) && SameBits(InverseModelViewMatrix, inverseModelView) &&
        SameBits(InverseCombinedMatrix, next.InverseCombinedMatrix) && SameBits(ViewVector, next.ViewVector))
        return;
    WaitForViewportSizeDependentWork();
    EyeDistance = eyeDistance;
    BoundingRadius = next.BoundingRadius;
    Near = next.Near;
    Far = next.Far;
    std::memcpy(ModelViewMatrix, next.ModelViewMatrix, sizeof ModelViewMatrix);
    std::memcpy(ProjectionMatrix, next.ProjectionMatrix, sizeof ProjectionMatrix);
    std::memcpy(CombinedMatrix, next.CombinedMatrix, sizeof CombinedMatrix);
    std::memcpy(InverseProjectionMatrix, inverseProjection, sizeof InverseProjectionMatrix);
    std::memcpy(InverseModelViewMatrix, inverseModelView, sizeof InverseModelViewMatrix);
    std::memcpy(InverseCombinedMatrix, next.InverseCombinedMatrix, sizeof InverseCombinedMatrix);
    std::memcpy(ViewVector, next.ViewVector, sizeof ViewVector);
}

// Rebuilds the three inverses from the stored EyeDistance, Near and Far, so those must be current.
// The forward matrices are not touched.
void TKSN_Viewport::SetupInverseMatrix()
{
    InversesAt(*this, EyeDistance, Near, Far, InverseProjectionMatrix, InverseModelViewMatrix, InverseCombinedMatrix);
}

void TKSN_Viewport::GetUVBuffersForDisplacements(float& u, float& v, float displacement)
{
    // Only the size of the displacement matters, so inward and outward give the same margins.
    float a = std::fabs(displacement);
    const float* r = TransposedRotationMatrix;
    const float* c = CombinedMatrix;
    // Projects a world step of length a along one screen axis and measures how far it moves in
    // clip units, where the viewport spans -1 to 1. No division by w is needed as the projection
    // is orthographic. A displacement of 0.5 at zoom 10 in an 800 by 400 window gives u = 0.05 and
    // v = 0.1.
    auto reach = [&](int axis) {
        float o[3], d[3];
        for (int k = 0; k < 3; ++k) {
            o[k] = a * r[12 + k];
            d[k] = a * (r[4 * axis + k] + r[12 + k]);
        }
        double sum = 0.0;
        for (int k = 0; k < 3; ++k) {
            double to = c[k] * o[0] + c[4 + k] * o[1] + c[8 + k] * o[2] + c[12 + k];
            double td = c[k] * d[0] + c[4 + k] * d[1] + c[8 + k] * d[2] + c[12 + k];
            sum += (td - to) * (td - to);
        }
        return float(std::sqrt(sum));
    };
    u = reach(0);
    v = reach(1);
}

// [SECTION] Standard views, cloning and copying

void TKSN_Viewport::SetToStandardView(const float* constant, void (TKSN_Application::*get)(float*) const,
                                      bool autoView)
{
    AutoView = autoView;
    // Choosing a standard view ends any link to another viewport made by CloneViewport.
    CopyViewportIndex = -1;
    float m[16];
    // The application's own matrix takes precedence; the constant serves only while there is no
    // application object.
    if (App)
        (App->*get)(m);
    else
        std::memcpy(m, constant, sizeof m);
    SetRotationMatrix(m);
    std::memcpy(DefaultRotationMatrix, m, sizeof m);
}

void TKSN_Viewport::SetToFront(bool autoView)
{
    SetToStandardView(FrontMatrix, &TKSN_Application::GetFrontMatrix, autoView);
    standardView = TKSN_StandardView::Front;
}

void TKSN_Viewport::SetToBack(bool autoView)
{
    SetToStandardView(BackMatrix, &TKSN_Application::GetBackMatrix, autoView);
    standardView = TKSN_StandardView::Back;
}

void TKSN_Viewport::SetToLeft(bool autoView)
{
    SetToStandardView(LeftMatrix, &TKSN_Application::GetLeftMatrix, autoView);
    standardView = TKSN_StandardView::Left;
}

void TKSN_Viewport::SetToRight(bool autoView) { SetToStandardView(RightMatrix, &TKSN_Application::GetRightMatrix, autoView); }

void TKSN_Viewport::SetToTop(bool autoView)
{
    SetToStandardView(TopMatrix, &TKSN_Application::GetTopMatrix, autoView);
    standardView = TKSN_StandardView::Top;
}

void TKSN_Viewport::SetToBottom(bool autoView)
{
    SetToStandardView(BottomMatrix, &TKSN_Application::GetBottomMatrix, autoView);
}

void TKSN_Viewport::CloneViewport(int index, bool autoView)
{
    AutoView = autoView;
    // The cast turns a negative index into a huge number, so one comparison rejects both -1 and 4.
    if (unsigned(index) > 3u) {
        CopyViewportIndex = -1;
        return;
    }
    // The link is recorded even when that viewport does not exist or is this one; only the copying
    // of the camera is skipped then.
    CopyViewportIndex = index;
    TKSN_Viewport* other = App ? App->viewports[index] : nullptr;
    if (!other || other == this) return;
    SetRotationMatrix(other->RotationMatrix);
    SetLookAt(other->LookAt, nullptr, 0.0f, false);
    SetZoom(other->GetZoom());
}

void TKSN_Viewport::Copy(TKSN_Viewport* other)
{
    // Copying from itself would be pointless, and KSN_CopyChannelName uses memcpy, which does not
    // allow overlapping fields.
    if (!other || other == this) return;
    WindowX = other->WindowX;
    WindowY = other->WindowY;
    WindowWidth = other->WindowWidth;
    WindowHeight = other->WindowHeight;
    Aspect = other->Aspect;
    index = other->index;
    // Of the matrices, the combined pair and the rotations are taken over. Model-view, projection,
    // Near, Far and EyeDistance are not, and need SetupMatrix to bring them in line.
    std::memcpy(CombinedMatrix, other->CombinedMatrix, sizeof CombinedMatrix);
    std::memcpy(InverseCombinedMatrix, other->InverseCombinedMatrix, sizeof InverseCombinedMatrix);
    std::memcpy(TransposedRotationMatrix, other->TransposedRotationMatrix, sizeof TransposedRotationMatrix);
    std::memcpy(RotationMatrix, other->RotationMatrix, sizeof RotationMatrix);
    std::memcpy(DefaultRotationMatrix, other->DefaultRotationMatrix, sizeof DefaultRotationMatrix);
    SetLookAtForLoadingOnly(other->LookAt);
    SetZoomForLoadingOnly(other->GetZoom());
    AutoView = other->AutoView;
    // Set after the look-at, because the loading-only setter lifts the lock.
    if (other->Locked)
        Lock();
    else
        Unlock();
    CopyViewportIndex = other->CopyViewportIndex;
    Current = other->Current;
    Maximized = other->Maximized;
    CameraID = other->CameraID;
    DisplayMode = other->DisplayMode;
    KSN_CopyChannelName(materialChannelName, sizeof materialChannelName, other->materialChannelName);
    layer.Copy(&other->layer);
    ViewOffsetU = other->ViewOffsetU;
    ViewOffsetV = other->ViewOffsetV;
}

// [SECTION] Framing

void TKSN_Viewport::FrameView(TKSN_Object* object, TKSN_Framing_Style style)
{
    std::vector<TKSN_Object*> objects;
    // Without a hook the list stays empty: framing everything then falls back to the origin, and
    // framing the selection ends in the warning.
    if (style != KSN_FRAME_OBJECT && ProjectHooks.GetObjectList) objects = ProjectHooks.GetObjectList();
    std::vector<float> points;
    // False means there is nothing that could be framed, and no message is shown. True can still
    // come with no points, for instance when every vertex of the object is hidden.
    if (!KSN_GatherFramingPoints(object, style, objects, ProjectHooks.CanAffectObject, points)) return;
    FrameViewOnPoints(points, style == KSN_FRAME_ALL);
}

void TKSN_Viewport::FrameViewOnPoints(const std::vector<float>& points, bool emptyMeansOrigin)
{
    if (points.empty() && !emptyMeansOrigin) {
        OS.WarningMessageNoRepeat("%s", Lang.GetText(811));
        return;
    }
    float min[3] = {0, 0, 0}, max[3] = {0, 0, 0};
    for (size_t i = 0; i + 2 < points.size(); i += 3)
        for (int k = 0; k < 3; ++k) {
            float p = points[i + size_t(k)];
            // The first point seeds the box, so the zeros above count only when there are no
            // points. X values 5 and 9 give a minimum of 5, not 0.
            if (i == 0 || p < min[k]) min[k] = p;
            if (i == 0 || p > max[k]) max[k] = p;
        }
    float centre[3];
    for (int k = 0; k < 3; ++k) centre[k] = (min[k] + max[k]) * 0.5f;
    SetLookAt(centre, nullptr, 0.0f, false);
    double sum = 0.0;
    for (int k = 0; k < 3; ++k) {
        // Half the diagonal of the box is the radius of the sphere around it: a box of 6 by 8 by 0
        // gives 5. Doubles keep the squares of large floats from overflowing.
        double half = (double(max[k]) - double(min[k])) * 0.5;
        sum += half * half;
    }
    float r = float(std::sqrt(sum));
    // A single point, or no points at all, has no extent and would give a zoom of zero.
    if (r < 1e-10f) r = 1.0f;
    // A radius of 5 with an Aspect of 0.5 gives a zoom of 10. An Aspect that is zero or negative
    // falls back to 1 instead of being divided by.
    SetZoom(Aspect > 1e-30f ? r / Aspect : 1.0f);
    // Read back rather than reused, so the default equals the zoom the viewport really holds.
    DefaultZoomFactor = GetZoom();
    QOREvents_PushEvent(new TQOREvent(nullptr, GetID(), FramedViewportCommand));
}

// [SECTION] Declared interface of the application object

TKSN_Viewport* KSN_NewViewport()
{
    auto* viewport = new TKSN_Viewport;
    viewport->renderSetup = std::make_unique<TKSN_RenderSetup>();
    return viewport;
}

void KSN_DeleteViewport(TKSN_Viewport* viewport) { delete viewport; }

// Points into the viewport itself: the contents follow later matrix set-ups, and the pointer is
// valid only as long as the viewport.
float* KSN_GetViewportMatrix(TKSN_Viewport* viewport) { return viewport->CombinedMatrix; }

void KSN_ApplyViewportStandardSetup(TKSN_Viewport* viewport, const TKSN_ViewportStandardSetup& setup)
{
    // Comes first because the settings below are written on top of the initialised layer.
    viewport->layer.Init();
    viewport->SetName("%s", setup.name);
    viewport->index = setup.index;
    viewport->layerMask1 = viewport->layerMask2 = setup.layerMask;
    viewport->furtherMask1 = viewport->furtherMask2 = setup.furtherMask;
    viewport->layer.IsMainViewportSettings = setup.mainViewport;
    if (setup.mainViewport)
        viewport->layer.DisplayFlags &= ~TKSN_Layer::UseViewportDefault;
    else
        viewport->layer.DisplayFlags |= TKSN_Layer::UseViewportDefault;
    // These calls also drop any clone link and reset the default rotation. Any other value of
    // setup.view leaves the rotation alone.
    switch (setup.view) {
    case TKSN_StandardView::Front: viewport->SetToFront(setup.automaticView); break;
    case TKSN_StandardView::Top: viewport->SetToTop(setup.automaticView); break;
    case TKSN_StandardView::Left: viewport->SetToLeft(setup.automaticView); break;
    case TKSN_StandardView::Back: viewport->SetToBack(setup.automaticView); break;
    }
    // A standard view looks at the world's centre, as at start-up: a look-at
    // panned in the last project would leave the new one's objects off the
    // middle of the view, or out of it. The loading-only setter lifts the
    // lock an auxiliary view carries from an earlier set-up.
    static constexpr float origin[3] = {0.0f, 0.0f, 0.0f};
    viewport->SetLookAtForLoadingOnly(origin);
    viewport->ViewOffsetU = viewport->ViewOffsetV = 0.0f;
    // Has to follow the look-at setter, which would lift the lock again.
    if (setup.locked) viewport->Lock();
}

TKSN_DepthBuffer* KSN_NewDepthBuffer(int32_t type)
{
    auto* buffer = new TKSN_DepthBuffer;
    // The number is cast unchecked, so it must be a valid eDepthBufferType. The caller releases
    // the buffer with KSN_DeleteDepthBuffer.
    buffer->SetType(eDepthBufferType(type));
    return buffer;
}

void KSN_DeleteDepthBuffer(TKSN_DepthBuffer* buffer) { delete buffer; }

void KSN_ResizeDepthBuffer(TKSN_DepthBuffer* buffer, int32_t width, int32_t height)
{
    if (buffer) buffer->Resize(width, height);
}
