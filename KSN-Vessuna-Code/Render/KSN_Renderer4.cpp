// The renderer driver: set-up of viewport, background and lights, node
// collection per mesh, the OpenGL display lists per node and the software
// render thread with its banded node threads.
//
// Index: [SECTION] Thread band and errors; Construction and control;
// RenderImage; Objects and meshes; Nodes; Viewport, lights and background.
#include "KSN_Renderer4.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "GuiTheme.h"
#include "KSN_Mesh.h"
#include "KSN_MeshRoot.h"
#include "KSN_Object.h"
#include "KSN_QuickRender.h"
#include "KSN_Renderer4_Internal.h"
#include "KSN_RendererUtils.h"
#include "KSN_Viewport.h"
#include "OS.h"
#include "QORGL.h"
#include "QORMaterial.h"
#include "QORString.h"

// [SECTION] Thread band and errors

namespace {

// The half-open range of image rows given to the current thread. Being thread-local, it lets node
// threads share one renderer and still have their own rows; a thread that was given no band sees
// the whole image.
thread_local int ThreadBandFirst = 0;
thread_local int ThreadBandEnd = INT32_MAX;

// The set-up's flags are plain bools that the main, render and node threads share. Going through
// atomic_ref makes each access atomic; an ordinary read or write of such a flag while another
// thread changes it would be a data race.
bool Flag(const bool& b) { return std::atomic_ref<const bool>(b).load(); }
void SetFlag(bool& b, bool v) { std::atomic_ref<bool>(b).store(v); }

// Raised on the render thread, so it shows no box there: the main thread
// reports it when it joins the render.
[[noreturn]] void ThrowInfiniteTraversal(const char* a, const char* b, const char* c)
{
    throw std::logic_error(QORFormat("Infinite list traversal detected %s,%s,%s", a, b, c));
}

} // namespace

// Answers for the calling thread, so drawing code must ask on the thread that draws. Asked
// elsewhere, it gives 0 to INT32_MAX, which means no limit.
void KSN_Renderer4_GetThreadBand(int& rowFirst, int& rowEnd)
{
    rowFirst = ThreadBandFirst;
    rowEnd = ThreadBandEnd;
}

// [SECTION] Construction and control

TKSN_Renderer4::TKSN_Renderer4() = default;

TKSN_Renderer4::~TKSN_Renderer4()
{
    // A std::thread destroyed while joinable ends the program, so the render is told to stop and
    // joined first. An error it left behind is not shown on this path.
    if (RenderThreadStarted) {
        if (Setup) SetFlag(Setup->CancelRequested, true);
        if (RenderThread.joinable()) RenderThread.join();
        RenderThreadStarted = false;
    }
}

void TKSN_Renderer4::ReportRenderError()
{
    std::exception_ptr error;
    {
        std::scoped_lock lock(NodeListMutex);
        // Swapping with an empty pointer takes the error out under the lock, so it is reported
        // once, and the message box opens with the mutex already released.
        std::swap(error, RenderError);
    }
    if (!error) return;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        OS.ErrorMessage("%s", e.what());
    } catch (...) {
        OS.ErrorMessage("The render stopped because of an unknown error.");
    }
}

void TKSN_Renderer4::JoinRenderThread()
{
    // A thread that has finished its work still counts as started until it is joined here. The
    // error is read after the join, when the render thread can no longer write one.
    if (!RenderThreadStarted) return;
    if (RenderThread.joinable()) RenderThread.join();
    RenderThreadStarted = false;
    ReportRenderError();
}

void TKSN_Renderer4::WaitForCompletion() { JoinRenderThread(); }

void TKSN_Renderer4::CancelRender()
{
    if (!Setup || !RenderThreadStarted) return;
    // Cancelling is cooperative: the flag is polled between objects and between nodes, so this
    // call blocks until the nodes in progress are done. The flag stays set until the next
    // RenderImage clears it.
    SetFlag(Setup->CancelRequested, true);
    JoinRenderThread();
}

// Follows the Rendering flag and not the thread: it can already answer false while the finished
// thread still waits to be joined.
bool TKSN_Renderer4::IsRendering() const { return Setup && Flag(Setup->Rendering); }

// [SECTION] RenderImage

void TKSN_Renderer4::RenderImage(TKSN_RenderSetup* setup)
{
    if (!setup) return;
    // One render at a time per renderer: a software render still running
    // would write into the images this one is about to resize.
    if (RenderThreadStarted) CancelRender();
    Setup = setup;
    // Cleared after the earlier render was joined, which still needed to see it, and before the
    // new thread starts, which would otherwise stop at its first object.
    SetFlag(setup->CancelRequested, false);
    SetFlag(setup->Rendering, true);
    const TKSN_RendererProjectHooks& hooks = KSN_GetRendererProjectHooks();
    const bool gl = setup->RenderingType == KSN_RENDERING_OPENGL;

    if (hooks.GetSpecialDisplayMode && hooks.GetSpecialDisplayMode() == 3) {
        QuickRender_Init();
        if (auto getObjects = KSN_GetViewportProjectHooks().GetObjectList)
            for (TKSN_Object* object : getObjects())
                if (object && object->Mesh) object->Mesh->ValidateAllInOSpace(false);
    }

    // Resolving may make the tree's first layer current: a change of the
    // project that only the main thread may make.
    CurrentMapLayer = KSN_ResolveCurrentMapLayer();

    if (!gl) {
        // Sizing comes before the flag test below because it may drop RENDER_CHANGED_NODES_ONLY.
        // When that flag survives, the old colours and depth must stay, since the unchanged nodes
        // are not drawn again.
        setup->SizeImagesToViewport();
        if (!(setup->RenderFlags & RENDER_CHANGED_NODES_ONLY)) {
            if (setup->DepthBuffer.GetData()) setup->DepthBuffer.Clear();
            if (setup->RenderShadingPlanes) setup->ShadeImage.ClearToValue(0);
        }
    }

    SetupViewport();
    if (!(setup->RenderFlags & RENDER_CHANGED_NODES_ONLY)) DrawBackground();
    // Drawing the background pattern replaces both OpenGL matrices with the identity, so the
    // viewport's own are loaded again here. SetupLights depends on this too, as OpenGL transforms
    // a light position by the model-view matrix of that moment.
    SetupViewport();
    SetupLights();

    if (setup->UseDisplayLists && setup->PreviousRenderingType == KSN_RENDERING_OPENGL &&
        setup->PreviousViewMode != setup->ViewMode)
        TKSN_glDisplayList::InvalidateAll();

    // Stays null for a software view mode that has no case below. RenderArbMesh then returns after
    // building the octree, and the image shows the background without nodes.
    NodeView = nullptr;
    if (gl) {
        switch (setup->ViewMode) {
        case KSN_VIEWMODE_LAYER_COLORS: NodeView = DrawOctreeNode_LayerColors_GL_Static; break;
        case KSN_VIEWMODE_MATERIAL_COLORS: NodeView = DrawOctreeNode_MaterialColors_GL_Static; break;
        case KSN_VIEWMODE_HOT_SELECTION: NodeView = DrawOctreeNode_HotSelectionView_GL_Static; break;
        case KSN_VIEWMODE_BRUSH_TILE: NodeView = DrawOctreeNode_BrushTileView_GL_Static; break;
        case KSN_VIEWMODE_QUICK_RENDER: NodeView = DrawOctreeNode_QuickRender_GL_Static; break;
        case KSN_VIEWMODE_CURRENT_MAP_CHANNEL:
            NodeView = DrawOctreeNode_CurrentMapChannel_GL_Static;
            OS.DebugMessage("CCC- Current map channel, GL - B");
            break;
        default: NodeView = DrawOctreeNode_SimpleGrey_GL_Static; break;
        }
        PreRenderNodes_GL();
    } else {
        switch (setup->ViewMode) {
        case KSN_VIEWMODE_BRUSH_TILE: NodeView = DrawOctreeNode_BrushTileView_Software_Static; break;
        case KSN_VIEWMODE_CURRENT_MAP_LAYER: NodeView = DrawOctreeNode_CurrentMaplayer_Software_Static; break;
        case KSN_VIEWMODE_CURRENT_MAP_CHANNEL: NodeView = DrawOctreeNode_CurrentMapChannel_Software_Static; break;
        default: break;
        }
    }

    // Ends with the background, viewport and lights set up. PostRenderNodes and OnRenderComplete
    // are not reached, so the previous type and mode keep their values.
    if (setup->RenderFlags & SKIP_OBJECTS) {
        SetFlag(setup->Rendering, false);
        return;
    }

    // Reset first so that an OpenGL render keeps no pointers from an earlier software one. The
    // pointers below are taken after the images were sized; resizing an image before the render
    // ends would leave them dangling.
    Target = TSoftwareTarget();
    if (!gl) {
        Target.Pixels = setup->RenderedImage.GetPixels();
        Target.Width = setup->RenderedImage.GetWidth();
        Target.Height = setup->RenderedImage.GetHeight();
        Target.BytesPerPixel = setup->RenderedImage.GetBytesPerPixel();
        Target.Depth = setup->DepthBuffer.GetDataFloat();
        if (setup->RenderShadingPlanes) {
            Target.Unlit = setup->UnlitImage.GetPixels();
            Target.Shade = setup->ShadeImage.GetPixels();
        }
    }

    // Draws on the calling thread. With RenderThreadStarted false, waiting or cancelling
    // afterwards finds nothing to join, and an error can be shown at once because no other thread
    // has to hand it over.
    const auto renderHere = [this, setup] {
        RenderThreadStarted = false;
        try {
            RenderAllObjects();
        } catch (...) {
            SetFlag(setup->Rendering, false);
            {
                std::scoped_lock lock(NodeListMutex);
                RenderError = std::current_exception();
            }
            ReportRenderError();
        }
    };
    if (gl) {
        renderHere();
        return;
    }
    try {
        RenderThread = std::thread(RenderAllObjects_ThreadFunc, this);
        // Set after the constructor has succeeded: if it throws, the flag is still false and no
        // one tries to join a thread that does not exist.
        RenderThreadStarted = true;
    } catch (const std::system_error&) {
        // No thread to be had (short of memory, or at the process's limit):
        // the image is drawn here rather than the program ending.
        renderHere();
    }
}

// [SECTION] Objects and meshes

void TKSN_Renderer4::RenderAllObjects_ThreadFunc(TKSN_Renderer4* renderer)
{
    // An exception leaving a thread function would end the program, so it is stored for the join.
    // An error already stored by a node thread is kept, being the earlier one.
    try {
        renderer->RenderAllObjects();
    } catch (...) {
        std::scoped_lock lock(renderer->NodeListMutex);
        if (!renderer->RenderError) renderer->RenderError = std::current_exception();
    }
    SetFlag(renderer->Setup->Rendering, false);
}

void TKSN_Renderer4::RenderAllObjects()
{
    // Whatever ends the walk, the render is over afterwards.
    struct TEnd {
        TKSN_RenderSetup* s;
        ~TEnd() { SetFlag(s->Rendering, false); }
    } end{Setup};

    std::vector<TKSN_Object*> objects;
    if (auto getObjects = KSN_GetViewportProjectHooks().GetObjectList) objects = getObjects();
    // Compares each object with those before it, ahead of all drawing. For the list A, B, A the
    // pair i = 2, j = 0 matches and throws; empty entries may repeat.
    for (size_t i = 0; i < objects.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            if (objects[i] && objects[i] == objects[j]) ThrowInfiniteTraversal("TKSN_ObjectPtr", "Object", "PARSE_OBJECT_LIST");

    for (TKSN_Object* object : objects) {
        if (!object || !object->Mesh) continue;
        if (Flag(Setup->CancelRequested)) break;
        RenderObject(object);
    }
    // A cancelled render leaves here, before PostRenderNodes records its type and mode, so the
    // next render still compares with the last one that ran to its end.
    if (Flag(Setup->CancelRequested)) return;
    PostRenderNodes();
    if (Flag(Setup->CancelRequested)) return;
    // Runs on the thread that rendered, which for software is the render thread, and while
    // Rendering is still true, as the guard above resets it on return. The callback must therefore
    // not wait for this render: the thread would be joining itself.
    if (Setup->OnRenderComplete) Setup->OnRenderComplete(Setup->OnRenderCompleteData);
}

void TKSN_Renderer4::RenderObject(TKSN_Object* object)
{
    TKSN_Mesh* mesh = object->Mesh.get();
    const int count = mesh->GetMaterialCount();
    std::vector<TQORMaterial*> seen;
    for (int i = 0; i < count; ++i) {
        TQORMaterial* material = mesh->GetMaterial(i);
        // The first empty slot ends the material list, even if the count promises more. A material
        // listed twice in one mesh is treated as a broken list and throws.
        if (!material) break;
        if (std::find(seen.begin(), seen.end(), material) != seen.end())
            ThrowInfiniteTraversal("TQORMaterial *", "Mat", "Object->Mesh->Materials");
        seen.push_back(material);
        material->ResetCachedPointers();
        material->CacheChannels();
    }

    // Decided anew for each object, so a value the caller put into BackfaceCull does not last.
    // Quick render can only switch culling off further, through its own double-sided setting.
    Setup->BackfaceCull = !object->RenderDoubleSided;
    if (Setup->ViewMode == KSN_VIEWMODE_QUICK_RENDER) {
        TKSN_QuickRenderSettings settings;
        if (auto get = KSN_GetRendererProjectHooks().GetQuickRenderSettings) get(settings);
        if (settings.RenderDoubleSided) Setup->BackfaceCull = false;
    }
    // Direction culling drops whole nodes by the range of their normals. That is right only where
    // back faces are hidden anyway, so a double-sided object must not use it.
    Setup->DirectionCull = Setup->BackfaceCull && Setup->ViewMode != KSN_VIEWMODE_QUICK_RENDER;
    if (IsOpenGL()) {
        if (Setup->BackfaceCull)
            glEnable(GL_CULL_FACE);
        else
            glDisable(GL_CULL_FACE);
    }
    RenderArbMesh(mesh);
}

void TKSN_Renderer4::RenderArbMesh(TKSN_MeshRoot* meshRoot)
{
    if (!meshRoot->IsOctreeValid()) meshRoot->BuildOctree();
    if (!NodeView) return;
    // A count of zero or less becomes one thread, and a large machine is held to 32.
    const int n = std::clamp(Setup->ThreadCount, 1, 32);
    const bool gl = IsOpenGL();
    if (!gl) {
        // The lazily built lists are built here, before any node thread reads
        // them; building them may discard the octree, so the node list comes after.
        meshRoot->GetSelectedVertexCount();
        meshRoot->GetVisibleVertexCount();
        if (!meshRoot->IsOctreeValid()) meshRoot->BuildOctree();
    }
    Setup->NodeList.clear();
    GenerateOctreeNodeList_Recurse(meshRoot, meshRoot->octreeRoot.get());

    if (gl) {
        for (TQOROctreeNode<int>* node : Setup->NodeList) {
            if (Flag(Setup->CancelRequested)) break;
            RenderOctreeNode(meshRoot, node);
        }
        return;
    }

    // Software: which nodes to draw is settled here, once, so that the
    // changed marks are read and cleared by one thread only.
    std::vector<TQOROctreeNode<int>*> drawn;
    drawn.reserve(Setup->NodeList.size());
    for (TQOROctreeNode<int>* node : Setup->NodeList) {
        if ((Setup->RenderFlags & RENDER_CHANGED_NODES_ONLY) && !(node->Flags & QOROctree_DisplayChanged)) continue;
        // Cleared after the test above, so a marked node is drawn this time and then skipped by
        // changed-only renders until it is marked again.
        if (Setup->RenderFlags & CLEAR_CHANGED_NODES) node->Flags &= ~QOROctree_DisplayChanged;
        drawn.push_back(node);
    }
    // From here NodeList holds the nodes to draw and the local vector holds the full visible list.
    // The threads started below walk NodeList, so it must not change until they are joined.
    Setup->NodeList.swap(drawn);
    // Set before a node thread starts, because RenderAllNodesFunc reads the mesh from here and
    // gets no argument for it.
    CurrentlyRenderedMesh = meshRoot;
    const int height = Target.Height;
    // One band, or an image of at most one row, needs no further threads: the current thread draws
    // with an open-ended band.
    if (n == 1 || height <= 1) {
        RenderAllNodesFunc(this, 0, INT32_MAX);
    } else {
        // Rounded up so that n bands cover all rows: 100 rows on 8 threads give (100 + 7) / 8 = 13
        // rows each, and the last band is cut to rows 91 to 99.
        const int band = (height + n - 1) / n;
        std::vector<std::thread> threads;
        // With the room set aside, emplace_back does not have to grow the vector while earlier
        // threads are running.
        threads.reserve(n);
        // A band left running when this ends early (its own error, or one
        // below) would end the program: every started band is waited for.
        struct TJoinAll {
            std::vector<std::thread>& started;
            ~TJoinAll()
            {
                // Runs on leaving the else block, so the bands are finished before the overlay
                // reads the depth buffer and before NodeList is swapped back.
                for (std::thread& t : started)
                    if (t.joinable()) t.join();
            }
        } joinAll{threads};
        // Rounding up can use fewer bands than threads: 10 rows on 8 threads make bands of 2, and
        // the loop stops at i = 5, where 5 * 2 is no longer below 10.
        for (int i = 0; i < n && i * band < height; ++i) {
            const int first = i * band, end = std::min(height, (i + 1) * band);
            try {
                threads.emplace_back(RenderAllNodesFunc, this, first, end);
            } catch (const std::system_error&) {
                // No thread to be had: the band is drawn here; the bands
                // never share a row, so the image is the same.
                RenderAllNodesFunc(this, first, end);
            }
        }
    }
    // The vertex overlay tests each vertex against the depth of a pixel that
    // may lie in another thread's band, so it runs after all bands are done,
    // against the finished depth: a vertex hidden by any surface stays hidden.
    if (Setup->DrawVertexOverlay)
        for (TQOROctreeNode<int>* node : Setup->NodeList) {
            if (Flag(Setup->CancelRequested)) break;
            DrawOctreeNode_VertexOverlay_Software(node);
        }
    // Swaps the full visible list back into NodeList, undoing the swap made before drawing.
    Setup->NodeList.swap(drawn);
}

void TKSN_Renderer4::GenerateOctreeNodeList_Recurse(TKSN_MeshRoot* meshRoot, TQOROctreeNode<int>* node)
{
    if (!node) return;
    // Quick render passes the mesh's displacement reach, so a node whose box lies just outside the
    // view is still taken if its displaced surface could reach in. Elsewhere the margin is
    // practically zero.
    const float margin = Setup->ViewMode == KSN_VIEWMODE_QUICK_RENDER ? meshRoot->maxDisplacementReach : 1e-30f;
    if (!Setup->Viewport.CubeInView(node->ContentMin, node->ContentMax, margin)) return;
    // A node that fails here is dropped with its whole subtree, so the normal range of a parent
    // must cover that of its children.
    if (Setup->DirectionCull &&
        !TestOctreeNodeAgaistDirectionVector(node->NormalMin, node->NormalMax, nullptr, nullptr, 0,
                                             Setup->Viewport.ViewVector, nullptr))
        return;
    const int count = node->GetPolygonCount();
    const bool leaf = !node->HasChildren() && count > 0;
    // For OpenGL a node of up to 999 polygons is taken whole and its children are not visited,
    // which gives one display list in place of many small ones. A node of 800 polygons with
    // children is one entry; one of 5000 is split further, or taken as it is if it has no
    // children.
    if (IsOpenGL() && Setup->ViewMode != KSN_VIEWMODE_QUICK_RENDER && count <= 999) {
        Setup->NodeList.push_back(node);
    } else if (leaf) {
        // Software and quick render work on leaves; a leaf without polygons matches no branch and
        // is left out.
        Setup->NodeList.push_back(node);
    } else if (node->HasChildren()) {
        for (auto& child : node->Children) GenerateOctreeNodeList_Recurse(meshRoot, child.get());
    }
}

// [SECTION] Nodes

void TKSN_Renderer4::RenderAllNodesFunc(TKSN_Renderer4* renderer, int rowFirst, int rowEnd)
{
    // Set before any drawing, since the drawing code learns its rows through
    // KSN_Renderer4_GetThreadBand and not through an argument.
    ThreadBandFirst = rowFirst;
    ThreadBandEnd = rowEnd;
    TKSN_RenderSetup* setup = renderer->Setup;
    try {
        std::vector<TQOROctreeNode<int>*>* list = nullptr;
        {
            std::scoped_lock lock(renderer->NodeListMutex);
            // The lock covers fetching the pointer, not the walk. The walk needs none because
            // RenderArbMesh leaves the list alone from before the first band starts until the last
            // is joined.
            list = &setup->NodeList;
        }
        TKSN_MeshRoot* mesh = renderer->CurrentlyRenderedMesh;
        // Each thread walks the complete list: the work is divided by rows, not by nodes, so a
        // node that crosses a border is visited by both bands and no pixel has two writers.
        for (TQOROctreeNode<int>* node : *list) {
            if (Flag(setup->CancelRequested)) break;
            TKSN_Mesh* owner = mesh->GetOwnerMesh();
            auto isPicture = KSN_GetRendererProjectHooks().IsPictureMesh;
            // A picture mesh is drawn with its colour texture whatever the view mode, in place of
            // the chosen node view.
            if (owner && isPicture && isPicture(owner))
                renderer->DrawOctreeNode_ColorTextureRender_Software(node);
            else
                renderer->NodeView(renderer, node);
            if (setup->DrawWireframe) renderer->DrawOctreeNode_Wireframe_Software(node);
        }
    } catch (...) {
        // The first error wins. Raising CancelRequested makes the other bands stop at their next
        // node, and the main thread shows the error when it joins the render.
        std::scoped_lock lock(renderer->NodeListMutex);
        if (!renderer->RenderError) renderer->RenderError = std::current_exception();
        SetFlag(setup->CancelRequested, true);
    }
    // This function also runs directly on the render thread, or on the main thread when no thread
    // could be started. Without the reset that thread would keep a narrow band for its later work,
    // such as the vertex overlay.
    ThreadBandFirst = 0;
    ThreadBandEnd = INT32_MAX;
}

void TKSN_Renderer4::RenderOctreeNode(TKSN_MeshRoot* meshRoot, TQOROctreeNode<int>* node)
{
    // Cancelling is tested before PreRenderNode and not again: once a display list may be open,
    // the node is carried through to PostRenderNode, which closes it.
    if (Flag(Setup->CancelRequested)) return;
    if ((Setup->RenderFlags & RENDER_CHANGED_NODES_ONLY) && !(node->Flags & QOROctree_DisplayChanged)) return;
    if (Setup->RenderFlags & CLEAR_CHANGED_NODES) node->Flags &= ~QOROctree_DisplayChanged;
    const bool draw = PreRenderNode(node);
    if (draw) {
        TKSN_Mesh* owner = meshRoot->GetOwnerMesh();
        auto isPicture = KSN_GetRendererProjectHooks().IsPictureMesh;
        const bool picture = owner && isPicture && isPicture(owner);
        if (IsOpenGL()) {
            if (picture)
                DrawOctreeNode_ColorTextureRender_GL(node);
            else
                NodeView(this, node);
            // Wireframe and vertices are drawn before PostRenderNode, so they go into a list being
            // compiled and come back whenever that list is replayed.
            if (Setup->DrawWireframe) DrawOctreeNode_Wireframe_GL(node);
            if (Setup->DrawVertexOverlay) DrawOctreeNode_VertexOverlay_GL(node);
        } else {
            if (picture)
                DrawOctreeNode_ColorTextureRender_Software(node);
            else
                NodeView(this, node);
            if (Setup->DrawWireframe) DrawOctreeNode_Wireframe_Software(node);
            if (Setup->DrawVertexOverlay) DrawOctreeNode_VertexOverlay_Software(node);
        }
    }
    PostRenderNode(node);
}

// Answers whether the caller still has to issue the node's geometry. False means a stored list has
// just been replayed; true covers both plain drawing and drawing into a list opened here.
bool TKSN_Renderer4::PreRenderNode(TQOROctreeNode<int>* node)
{
    static int drawnCount = 0, createdCount = 0, plainCount = 0;
    Setup->DrawNodeGeometry = true;
    Setup->CompilingDisplayList = false;
    // The quick render's transparent quads are collected while a node is
    // drawn and drawn at the end of the frame; a stored list would replay the
    // opaque quads only, so quick render draws its nodes every frame.
    if (!IsOpenGL() || !Setup->UseDisplayLists || Setup->ViewMode == KSN_VIEWMODE_QUICK_RENDER) return true;
    if (!node->DisplayList) node->DisplayList = std::make_unique<TKSN_glDisplayList>();
    if (node->DisplayList->IsValid()) {
        // A valid list with reading switched off is neither replayed nor rewritten: the node is
        // drawn directly and the list is kept for later.
        if (Setup->ReadDisplayLists) {
            node->DisplayList->CallList();
            Setup->DrawNodeGeometry = false;
            OS.DebugMessage("BBB- drawing existing glDisplayList %d", drawnCount++);
        }
    } else if (Setup->WriteDisplayLists) {
        node->DisplayList->BeginCompile();
        // Tells PostRenderNode that a list is open. The two calls must stay paired for the same
        // node, with no other node between them.
        Setup->CompilingDisplayList = true;
        OS.DebugMessage("BBB- Creating glDisplayList %d", createdCount++);
    } else {
        OS.DebugMessage("BBB- draw octree node without display list %d", plainCount++);
    }
    return Setup->DrawNodeGeometry;
}

void TKSN_Renderer4::PostRenderNode(TQOROctreeNode<int>* node)
{
    // Covers replayed and plainly drawn nodes, and those for which no display list object was ever
    // created, so the pointer below is used only after PreRenderNode has filled it.
    if (!Setup->CompilingDisplayList) return;
    Setup->CompilingDisplayList = false;
    // Closed before it is called: a call made while a list is open would be recorded into that
    // list.
    node->DisplayList->EndCompile();
    node->DisplayList->CallList();
}

void TKSN_Renderer4::PreRenderNodes_GL()
{
    glEnable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glShadeModel(GL_SMOOTH);
    // A reflectance that colour material tracks ignores glMaterial, and the
    // default tracking covers the ambient one: set while tracking, the black
    // ambient would stay at the current colour, which the white light-model
    // ambient then adds at full strength and every lit surface turns white.
    // So tracking is narrowed to the diffuse colour first.
    glDisable(GL_COLOR_MATERIAL);
    glColorMaterial(GL_FRONT_AND_BACK, GL_DIFFUSE);
    const GLfloat black[4] = {0, 0, 0, 1};
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, black);
    // With tracking back on, glColor sets the diffuse reflectance alone, so node views can colour
    // lit surfaces while the ambient stays black.
    glEnable(GL_COLOR_MATERIAL);
    glColor3f(1, 1, 1);
    // Brings normals back to unit length after a uniform scale in the model-view matrix; otherwise
    // zooming would change the brightness of lit surfaces.
    glEnable(GL_RESCALE_NORMAL);
    glEnable(GL_POLYGON_OFFSET_FILL);
    // Pushes filled polygons slightly back in depth, so lines and points drawn on the same surface
    // are not lost in it.
    glPolygonOffset(1, 1);
    glClear(GL_DEPTH_BUFFER_BIT);
}

void TKSN_Renderer4::PostRenderNodes()
{
    auto mode = KSN_GetRendererProjectHooks().GetSpecialDisplayMode;
    if (IsOpenGL() && mode && mode() == 3) QuickRender_PostRender();
    if (!IsOpenGL() && Setup->SplitRenderedImage) {
        const int w = Setup->RenderedImage.GetWidth(), h = Setup->RenderedImage.GetHeight();
        // Copies RGBA to RGB and drops the alpha: pixel 2 is read from bytes 8 to 10 and written
        // to bytes 6 to 8. The index is 64-bit so that width times height cannot overflow an int.
        Setup->RenderedColorImage.SetDimensions(w, h, 3);
        const uint8_t* src = Setup->RenderedImage.GetPixels();
        uint8_t* dst = Setup->RenderedColorImage.GetPixels();
        if (src && dst)
            for (long long i = 0; i < (long long)w * h; ++i)
                for (int c = 0; c < 3; ++c) dst[i * 3 + c] = src[i * 4 + c];
    }
    if (IsOpenGL()) PostRenderNodes_GL();
    // Recorded at the end, because RenderImage compares these with the next set of choices to
    // decide whether the display lists still fit.
    Setup->PreviousRenderingType = Setup->RenderingType;
    Setup->PreviousViewMode = Setup->ViewMode;
}

void TKSN_Renderer4::PostRenderNodes_GL()
{
    // Tracking is on while the colour is set, so the diffuse material turns white as well and
    // keeps that value once tracking is off. The rest puts back a flat, unlit state for whatever
    // draws next.
    glEnable(GL_COLOR_MATERIAL);
    glColor3f(1, 1, 1);
    glDisable(GL_COLOR_MATERIAL);
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glShadeModel(GL_FLAT);
    glDisable(GL_RESCALE_NORMAL);
    glPolygonOffset(0, 0);
    glDisable(GL_POLYGON_OFFSET_FILL);
}

// [SECTION] Viewport, lights and background

void TKSN_Renderer4::SetupViewport()
{
    TKSN_Viewport& v = Setup->Viewport;
    const TKSN_RendererProjectHooks& hooks = KSN_GetRendererProjectHooks();
    // Without the hook the bounds keep what the set-up already holds, which is all zeros in a
    // fresh one.
    if (hooks.GetDisplayBoundingBox) {
        hooks.GetDisplayBoundingBox(&v, Setup->DisplayBoundsMin, Setup->DisplayBoundsMax);
    }
    v.SetupMatrix(Setup->DisplayBoundsMin, Setup->DisplayBoundsMax);
    v.calcViewVolumePlanes();
    if (IsOpenGL()) {
        const int windowHeight = QORglut_GetAssignedWindowHeight();
        // OpenGL counts rows from the bottom of the window, WindowY from the top. In a window 600
        // high, a viewport at 50 with a height of 200 starts at 600 - 50 - 200 = 350.
        glViewport(v.WindowX, windowHeight - v.WindowY - v.WindowHeight, v.WindowWidth, v.WindowHeight);
        glMatrixMode(GL_PROJECTION);
        glLoadMatrixf(v.ProjectionMatrix);
        glMatrixMode(GL_MODELVIEW);
        glLoadMatrixf(v.ModelViewMatrix);
    }
    if (hooks.BeforeConsiderTiling) hooks.BeforeConsiderTiling(&v);
}

void TKSN_Renderer4::SetupLights()
{
    if (!IsOpenGL()) return;
    // Lighting is switched off explicitly because OpenGL state lasts from one render to the next.
    if (!Setup->UseLighting || Setup->ViewMode == KSN_VIEWMODE_QUICK_RENDER) {
        glDisable(GL_LIGHTING);
        return;
    }
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    // Eight is the least OpenGL guarantees, and it stands if the query writes nothing. Light 0
    // alone stays on, so lights enabled elsewhere cannot add to the picture.
    GLint maxLights = 8;
    glGetIntegerv(GL_MAX_LIGHTS, &maxLights);
    for (int i = 1; i < maxLights; ++i) glDisable(GLenum(GL_LIGHT0 + i));
    // The point (0, 0, 1) through the inverse rotation: towards the viewer.
    const float* r = Setup->Viewport.TransposedRotationMatrix;
    // The last component 0 makes this a direction and not a place. OpenGL applies the model-view
    // matrix when the position is set, which turns the direction back towards the viewer however
    // the scene is rotated.
    const GLfloat position[4] = {r[8] + r[12], r[9] + r[13], r[10] + r[14], 0.0f};
    const GLfloat white[4] = {1, 1, 1, 1}, black[4] = {0, 0, 0, 1};
    glLightfv(GL_LIGHT0, GL_POSITION, position);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
    glLightfv(GL_LIGHT0, GL_AMBIENT, black);
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    // The separate highlight colour is requested only if the extension is listed; glGetString can
    // also return null, for instance without a current context.
    if (extensions && QORstrstri(extensions, "EXT_separate_specular_color"))
        glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SEPARATE_SPECULAR_COLOR);
    // The default view gets a tight white highlight. The other modes get a black specular colour,
    // so a highlight does not falsify the colours they show.
    if (Setup->ViewMode == KSN_VIEWMODE_DEFAULT) {
        glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 128.0f);
        glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, white);
    } else {
        glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 0.0f);
        glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, black);
    }
    glLightfv(GL_LIGHT0, GL_AMBIENT, black);
    // White ambient light adds nothing as long as the material's ambient is black, which
    // PreRenderNodes_GL sees to before the nodes are drawn.
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, white);
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_FALSE);
    // Back faces are lit with reversed normals, which double-sided objects need since their
    // culling is off.
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
}

namespace {
float PatternTextureBrightness = -1.0f;   // the brightness the pattern texture was made with
} // namespace

void TKSN_Renderer4::DrawBackground()
{
    TKSN_RenderSetup& s = *Setup;
    TKSN_Viewport& v = s.Viewport;
    const bool gl = IsOpenGL();
    const int W = s.RenderedImage.GetWidth(), H = s.RenderedImage.GetHeight();
    // Only a software render needs the background as pixels. The copy is reused until it is marked
    // invalid or its size no longer fits the image.
    const bool grab = !gl && (!s.BackgroundGridValid || s.BackgroundImage.GetWidth() != W ||
                              s.BackgroundImage.GetHeight() != H);
    SetupBackgroundPatternIfNecessary();

    const TKSN_RendererProjectHooks& hooks = KSN_GetRendererProjectHooks();
    const float z = v.GetZoomFactor();
    float R = hooks.GetSceneRadius ? hooks.GetSceneRadius() : 1.0f;
    // Written as a negated test so that a radius that is not a number falls back to 1 too, along
    // with zero and negative values.
    if (!(R > 1e-30f)) R = 1.0f;
    const float sc = z / R;
    const float ox = v.ViewOffsetU, oy = v.ViewOffsetV, a = v.Aspect;
    const int vw = v.WindowWidth, vh = v.WindowHeight;
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    float tex[4][2];
    for (int k = 0; k < 4; ++k) {
        // At scale 1, with no offset and a width of 640, the corners get -1.5 and 2.5: four
        // repeats of the 8-texel pattern, or 20 pixels per texel. The offset shifts the pattern
        // along with the view.
        tex[k][0] = ((ox / z + corners[k][0]) * sc / 8.0f) * (float(vw) / 20.0f) * 0.5f + 0.5f;
        tex[k][1] = ((oy / z / a + corners[k][1]) * sc / 8.0f) * (float(vh) / 20.0f) * 0.5f + 0.5f;
    }
    TKSN_Viewport* current = hooks.GetCurrentViewport ? hooks.GetCurrentViewport() : nullptr;
    // If no current viewport is known, each one counts as current and none is dimmed.
    const bool isCurrent = !current || current->index == v.index;

    if (s.DrawBackgroundPattern) {
        const float brightness = QORglutWigits_InterfaceBrightness;
        // The texture has the brightness baked in, so a change beyond the tolerance discards it;
        // the zero name makes the branch below build it again when the pattern is next needed.
        if (std::fabs(brightness - PatternTextureBrightness) > 0.0001f && BackgroundPatternGLTexture != 0) {
            QORglDeleteTextures(1, &BackgroundPatternGLTexture);
            BackgroundPatternGLTexture = 0;
        }
        // At scale 8 a texel of the 640-pixel example has shrunk to 2.5 pixels. Beyond that the
        // pattern would only flicker, so a plain colour is used, scaled from 0.75 at brightness 0
        // to 1 at brightness 1.
        if (sc > 8.0f) {
            float f = 0.25f * brightness + 0.75f;
            if (!isCurrent) f *= 0.9f;
            glColor3f(QORglutWigits_DefaultBackgroundColorB[0] * f, QORglutWigits_DefaultBackgroundColorB[1] * f,
                      QORglutWigits_DefaultBackgroundColorB[2] * f);
        } else {
            glEnable(GL_TEXTURE_2D);
            if (BackgroundPatternGLTexture == 0) {
                PatternTextureBrightness = brightness;
                QORglGenTextures(1, &BackgroundPatternGLTexture);
                QORglBindTexture(GL_TEXTURE_2D, BackgroundPatternGLTexture);
                glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
                glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
                glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 8, 8, 0, GL_RGB, GL_UNSIGNED_BYTE, BackgroundPattern);
            } else {
                QORglBindTexture(GL_TEXTURE_2D, BackgroundPatternGLTexture);
            }
            // The texture is multiplied by the current colour, so 0.9 darkens the pattern in
            // viewports that are not current without needing a second texture.
            const float c = isCurrent ? 1.0f : 0.9f;
            glColor3f(c, c, c);
        }
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_LIGHTING);
        // With both matrices at the identity, the corners from -1 to 1 fill the viewport exactly.
        // The viewport's own matrices are lost here and must be loaded again before nodes are
        // drawn.
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glBegin(GL_QUADS);
        for (int k = 0; k < 4; ++k) {
            glTexCoord2fv(tex[k]);
            glVertex2fv(corners[k]);
        }
        glEnd();
        // Texturing off and colour white, so that neither carries over into the drawing that
        // follows.
        glDisable(GL_TEXTURE_2D);
        glColor3f(1, 1, 1);
    }

    if (grab && W == vw && H == vh) {
        s.BackgroundImage.SetDimensions(W, H, 3);
        glPixelStorei(GL_PACK_ALIGNMENT, 8);
        const int windowHeight = QORglut_GetAssignedWindowHeight();
        QORglReadPixels(v.WindowX, windowHeight - v.WindowY - v.WindowHeight, W, H, GL_RGB, GL_UNSIGNED_BYTE,
                        s.BackgroundImage.GetPixels(), false);
        // Later software renders of the same size skip the read-back and copy the stored image,
        // until InvalidateBackgroundGrid or InitializeDefaults clears this.
        s.BackgroundGridValid = true;
    }

    if (!gl && s.BackgroundImage.GetWidth() == W && s.BackgroundImage.GetHeight() == H &&
        s.BackgroundImage.GetBytesPerPixel() == 3 && W > 0 && H > 0) {
        const uint8_t* src = s.BackgroundImage.GetPixels();
        uint8_t* dst = s.RenderedImage.GetPixels();
        if (src && dst)
            for (long long i = 0; i < (long long)W * H; ++i) {
                for (int c = 0; c < 3; ++c) dst[i * 4 + c] = src[i * 3 + c];
                // Background pixels get alpha 0. Pixel 5 takes bytes 15 to 17 of the stored image
                // into bytes 20 to 22, and its alpha is byte 23.
                dst[i * 4 + 3] = 0;
            }
        // The unlit image starts from the same background as the main one; both are RGB here, so
        // the bytes are copied in one run.
        if (s.RenderShadingPlanes) {
            uint8_t* unlit = s.UnlitImage.GetPixels();
            if (src && unlit && s.UnlitImage.GetWidth() == W && s.UnlitImage.GetHeight() == H)
                std::copy(src, src + (long long)W * H * 3, unlit);
        }
    }
}

void TKSN_Renderer4::DrawRenderedImageToViewport(TKSN_RenderSetup*)
{
    // An OpenGL render has already drawn into the window, so there is an image to transfer only
    // after a software render.
    if (!Setup || IsOpenGL()) return;
    TKSN_Viewport& v = Setup->Viewport;
    const int windowHeight = QORglut_GetAssignedWindowHeight();
    glViewport(v.WindowX, windowHeight - v.WindowY - v.WindowHeight, v.WindowWidth, v.WindowHeight);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // Applied to the model-view matrix while the projection is the identity, which gives one unit
    // per pixel with the origin at the lower left, so raster position 0, 0 is the viewport's
    // corner.
    glOrtho(0, v.WindowWidth, 0, v.WindowHeight, -1, 1);
    QORglRasterPos2i_For_DrawPixels(0, 0);
    TQORImageMap& image = Setup->RenderedImage;
    if (image.GetWidth() > 0 && image.GetHeight() > 0 && image.GetPixels())
        QORglDrawPixels(image.GetWidth(), image.GetHeight(), GL_RGBA, GL_UNSIGNED_BYTE, image.GetPixels(), false);
}

// [SECTION] Trampolines

void TKSN_Renderer4::DrawOctreeNode_SimpleGrey_GL_Static(TKSN_Renderer4* r, TQOROctreeNode<int>* n) { r->DrawOctreeNode_SimpleGrey_GL(n); }
// NodeView is a plain function pointer called with the renderer and the node, so each view has a
// static function that passes the call on to the member. That lets RenderImage choose a view once
// and the node loops call it without testing the mode.
void TKSN_Renderer4::DrawOctreeNode_LayerColors_GL_Static(TKSN_Renderer4* r, TQOROctreeNode<int>* n) { r->DrawOctreeNode_LayerColors_GL(n); }
void TKSN_Renderer4::DrawOctreeNode_MaterialColors_GL_Static(TKSN_Renderer4* r, TQOROctreeNode<int>* n) { r->DrawOctreeNode_MaterialColors_GL(n); }
void TKSN_Renderer4::DrawOctreeNode_HotSelectionView_GL_Static(TKSN_Renderer4* r, TQOROctreeNode<int>* n) { r->DrawOctreeNode_HotSelectionView_GL(n); }
void TKSN_Renderer4::DrawOctreeNode_CurrentMapChannel_GL_Static(TKSN_Renderer4* r, TQOROctreeNode<int>* n) { r->DrawOctreeNode_CurrentMapChannel_GL(n); }
void TKSN_Renderer4::DrawOctreeNode_BrushTileView_GL_Static(TKSN_Renderer4* r, TQOROctreeNode<int>* n) { r->DrawOctreeNode_BrushTileView_GL(n); }
void TKSN_Renderer4::DrawOctreeNode_QuickRender_GL_Static(TKSN_Renderer4* r, TQOROctreeNode<int>* n) { r->DrawOctreeNode_QuickRender_GL(n); }
void TKSN_Renderer4::DrawOctreeNode_BrushTileView_Software_Static(TKSN_Renderer4* r, TQOROctreeNode<int>* n) { r->DrawOctreeNode_BrushTileView_Software(n); }
// Both current-map software views share one member function; the flag is false for the channel and
// true for the layer.
void TKSN_Renderer4::DrawOctreeNode_CurrentMapChannel_Software_Static(TKSN_Renderer4* r, TQOROctreeNode<int>* n) { r->DrawOctreeNode_CurrentMap_Software(n, false); }
void TKSN_Renderer4::DrawOctreeNode_CurrentMaplayer_Software_Static(TKSN_Renderer4* r, TQOROctreeNode<int>* n) { r->DrawOctreeNode_CurrentMap_Software(n, true); }
