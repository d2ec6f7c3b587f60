// The subdivide tool: panel, commands and the run (see KSN_SubdivideModeler.h).
// The pass itself is KSN_Subdivide.cpp; smoothing and the normalised
// selection are KSN_SubdivideSmooth.cpp.
//
// Index: [SECTION] Tool · Command · Execute
#include "KSN_SubdivideModeler.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "KSN_Deformer.h"
#include "KSN_Faceloom.h"
#include "KSN_Mesh.h"
#include "KSN_Object.h"
#include "KSN_Parameter.h"
#include "KSN_ScriptReplay.h"
#include "OS.h"
#include "QORLanguage.h"
#include "QORMemory.h"

namespace {

constexpr int kSubdivideText = 827;            // "Subdivide Selected"
constexpr int kSubdivideHint = 828;
constexpr int kInObjectsText = 247;            // "Subdivided %d polygons in %d objects"
constexpr int kSubdividedText = 248;           // "Subdivided %d polygons"
constexpr int kProgressText = 485;             // "Subdividing"
constexpr int kLimitText = 1072;               // "The subdivision stopped because ..."
constexpr int kSelectPolygonText = 1539;       // "Please select at least one polygon in the viewport"
constexpr int kLargeLimit = 100000;
constexpr uint32_t kToolFlags = KSN_TOOL_SYMMETRIC | 0x8000u;
constexpr const char* kScriptName = "TKSN_SubdivideModeler::Execute()";
constexpr int kCommandShapeChanged = 7;
constexpr int kCommandRefreshAll = 432;

enum : int { CommandSelected = 1, CommandRerun = 2, CommandCurrent = 3, CommandAll = 4 };

bool CanAffect(TKSN_Object* object)
{
    const TKSN_ToolProjectHooks& tools = KSN_GetToolProjectHooks();
    return !tools.CanAffectObject || tools.CanAffectObject(object);
}

std::vector<TKSN_Object*> AllObjects()
{
    std::vector<TKSN_Object*> objects;
    const TKSN_ToolProjectHooks& tools = KSN_GetToolProjectHooks();
    if (tools.GetObjects) tools.GetObjects(objects);
    std::vector<TKSN_Object*> seen;
    for (TKSN_Object* object : objects) {
        if (std::find(seen.begin(), seen.end(), object) != seen.end())
            QORThrowException("Infinite list traversal detected %s,%s,%s", "TKSN_ObjectPtr", "Object",
                              "PARSE_OBJECT_LIST");
        seen.push_back(object);
    }
    return objects;
}

// Vertices the run added that only hidden polygons use are hidden too; the
// carried selection may have given them a weight from the selected edge
// they were made on. No selection command raises a hidden vertex (grow
// leaves it, soften and the polygon conversion clear it), and a vertex
// that did not exist before had none to keep: they start unselected.
void ClearHiddenNewVertices(TKSN_Mesh* mesh, int firstNew)
{
    const int V = mesh->vertexCount;
    if (firstNew >= V || !mesh->PolygonFlags) return;
    std::vector<uint8_t> shown(size_t(V - firstNew), 0);
    for (int p = 0; p < mesh->polygonCount; ++p) {
        if (mesh->PolygonFlags[p] & QORPoly_Hidden) continue;
        const TQORPolygon& polygon = mesh->Polygons[p];
        for (int i = 0; i < polygon.Count; ++i)
            if (const int v = polygon.Points[i].V; v >= firstNew && v < V) shown[size_t(v - firstNew)] = 1;
    }
    for (int v = firstNew; v < V; ++v)
        if (!shown[size_t(v - firstNew)]) mesh->VertexInfo[v].Select = 0.0f;
}

} // namespace

// ============================================================================
// [SECTION] Tool
// ============================================================================

TKSN_SubdivideParameterDescription::TKSN_SubdivideParameterDescription()
{
    SetName("%s", Lang.GetText(kSubdivideText));
}

TKSN_SubdivideModeler::TKSN_SubdivideModeler()
{
    Describe("Subdivide Selected", "Subdivide", kToolFlags);
    SetName("%s", Lang.GetText(kSubdivideText));
    SetHint("%s", Lang.GetText(kSubdivideHint));
}

TKSN_SubdivideModeler::~TKSN_SubdivideModeler() { DropScripts(); }

void TKSN_SubdivideModeler::DropScripts()
{
    delete VertexScript;
    delete PolygonScript;
    VertexScript = PolygonScript = nullptr;
}

void TKSN_SubdivideModeler::UpdateParameters()
{
    TKSN_Modeler::UpdateParameters();
    AddIntParameter(Lang.GetText(43), Lang.GetText(44), &Iterations, 1, 10);
    AddPercentParameter(Lang.GetText(41), Lang.GetText(42), &Smoothing, 0.0f, 1.0f);
    AddIntParameter(Lang.GetText(1073), Lang.GetText(1074), &MaximumPolygons, 1, 10000000);
    AddParameterSeparator("", "");
    AddBoolParameter(Lang.GetText(377), Lang.GetText(378), &NormalizeSubdivision);
    AddParameterSeparator("", "");
    AddButtonParameter(Lang.GetText(kSubdivideText), "", CommandCB, CommandSelected);
    AddButtonParameter(Lang.GetText(686), Lang.GetText(687), CommandCB, CommandAll);
    AddButtonParameter(Lang.GetText(701), Lang.GetText(702), CommandCB, CommandCurrent);
}

// ============================================================================
// [SECTION] Command
// ============================================================================

void TKSN_SubdivideModeler::RunOnMesh(TKSN_Mesh* mesh, bool selectedOnly)
{
    ++ObjectCounter;
    TargetMesh = mesh;
    SelectedOnly = selectedOnly;
    Repeat = false;
    Execute();
}

bool TKSN_SubdivideModeler::CommandCB(TQOREvent* event)
{
    if (!event) return false;
    if (!KSN_RequireModelTab()) return true;
    const int command = event->GetCommand();

    if (command == CommandRerun) {
        // The description stays with the undo payload that owns it.
        auto* description = KSN_GetModelDescription<TKSN_SubdivideParameterDescription>(event);
        if (!description) return true;
        auto* tool = KSN_FindModeler<TKSN_SubdivideModeler>();
        if (!tool) return true;
        auto* mesh = dynamic_cast<TKSN_Mesh*>(__GetThingyFromID(description->meshID));
        tool->TargetMesh = mesh;
        if (mesh) {
            tool->BeforeUse();
            tool->Repeat = true;
            KSN_RestoreModelSelectionMode(*description);
            tool->Iterations = description->Iterations;
            tool->Smoothing = description->Smoothing;
            tool->MaximumPolygons = description->MaximumPolygons;
            tool->NormalizeSubdivision = description->Normalize;
            tool->Execute();
            tool->AfterUse();
        }
        QOREvents_PushEvent(KSN_COMMAND_REFRESH_TOOL_PANEL);
        return true;
    }
    if (command != CommandSelected && command != CommandCurrent && command != CommandAll) return true;
    auto* tool = KSN_FindModeler<TKSN_SubdivideModeler>();
    if (!tool) return false;
    tool->PolygonCounter = 0;
    tool->ObjectCounter = 0;

    if (command == CommandSelected) {
        tool->BeforeUse();
        for (TKSN_Object* object : KSN_GetAffectedModelObjects()) {
            TKSN_Mesh* mesh = object->Mesh.get();
            mesh->BuildSelectedVerticesAndPolygons2(true, false);
            if (mesh->SelectedPolygonCount > 0) tool->RunOnMesh(mesh, true);
        }
        tool->AfterUse();
    } else if (command == CommandCurrent) {
        // The current object is divided whatever its selection, hidden or
        // locked state; but not when the project keeps tools off it, which
        // "Subdivide All Objects" respects too.
        const TKSN_FaceloomProjectHooks& project = KSN_GetFaceloomProjectHooks();
        TKSN_Object* object = project.GetCurrentObject ? project.GetCurrentObject() : nullptr;
        TKSN_Mesh* mesh = object ? object->Mesh.get() : nullptr;
        if (mesh && CanAffect(object)) {
            tool->BeforeUse();
            tool->RunOnMesh(mesh, false);
            tool->AfterUse();
        }
    } else {
        tool->BeforeUse();
        for (TKSN_Object* object : AllObjects()) {
            TKSN_Mesh* mesh = object ? object->Mesh.get() : nullptr;
            // Reference objects are kept as they are, as the button's hint promises.
            if (!mesh || mesh->ReferenceObject || !CanAffect(object)) continue;
            tool->RunOnMesh(mesh, false);
        }
        tool->AfterUse();
    }

    if (tool->ObjectCounter > 1)
        OS.PrintMessageNoRepeat(Lang.GetText(kInObjectsText), tool->PolygonCounter, tool->ObjectCounter);
    else if (tool->ObjectCounter == 1)
        OS.PrintMessageNoRepeat(Lang.GetText(kSubdividedText), tool->PolygonCounter);
    else if (command == CommandSelected)
        OS.WarningMessageNoRepeat("%s", Lang.GetText(kSelectPolygonText));
    return true;
}

// ============================================================================
// [SECTION] Execute
// ============================================================================

TKSN_SubdivideModeler::EFirstPass TKSN_SubdivideModeler::ProbeFirstPass(TKSN_Mesh* mesh)
{
    const std::vector<float> savedSelection = SavedSelection;
    const bool hadSavedSelection = HasSavedSelection;
    const float threshold = EdgeLengthThreshold;
    std::vector<float> vertexWeights(size_t(std::max(mesh->vertexCount, 0)));
    std::vector<float> polygonWeights(size_t(std::max(mesh->polygonCount, 0)));
    for (int v = 0; v < mesh->vertexCount; ++v) vertexWeights[size_t(v)] = mesh->VertexInfo[v].Select;
    for (int p = 0; p < mesh->polygonCount; ++p) polygonWeights[size_t(p)] = mesh->Polygons[p].Select;

    EFirstPass found = EFirstPass::NoDividedEdge;
    KSN_HoldsWithWeldingPermanent(mesh, [&] {
        if (UseSymmetry) KSN_ModelActivateSymmetry(mesh);
        if (NormalizeSubdivision) CreateEdgeLengthSelection();
        mesh->OnSelectionChanged();
        if (SelectedOnly) {
            mesh->BuildSelectedVerticesAndPolygons2(true, false);
            if (mesh->SelectedPolygonCount == 0) {
                found = EFirstPass::NoSelectedPolygon;
                return false;
            }
        }
        CountPass();
        // The pass tests the limit before it looks at what it divides.
        found = NewPolygonCount > MaximumPolygons ? EFirstPass::OverLimit
                : CentreCount == 0                ? EFirstPass::NoDividedEdge
                                                  : EFirstPass::Divides;
        FreePassArrays();
        return found == EFirstPass::Divides;
    });

    for (int v = 0; v < mesh->vertexCount; ++v) mesh->VertexInfo[v].Select = vertexWeights[size_t(v)];
    for (int p = 0; p < mesh->polygonCount; ++p) mesh->Polygons[p].Select = polygonWeights[size_t(p)];
    mesh->OnSelectionChanged();
    if (SelectedOnly) mesh->BuildSelectedVerticesAndPolygons2(true, false);
    SavedSelection = savedSelection;
    HasSavedSelection = hadSavedSelection;
    EdgeLengthThreshold = threshold;
    return found;
}

void TKSN_SubdivideModeler::Execute()
{
    TKSN_Mesh* mesh = TargetMesh;
    if (!mesh) return;

    // 2. The large-limit question, once per value of the setting.
    if (MaximumPolygons != AskedMaximumPolygons) HasAskedMaximumPolygons = false;
    if (MaximumPolygons > kLargeLimit && !HasAskedMaximumPolygons) {
        HasAskedMaximumPolygons = true;
        AskedMaximumPolygons = MaximumPolygons;
        if (!OS.MessageYesNo("The 'Maximum Polygons' setting is set to %d. This is a very large polygon count and may "
                             "result in poor system performance. Do you wish to continue?",
                             MaximumPolygons))
            return;
    }

    // 3, 4.
    UseSymmetry = SelectedOnly && KSN_ModelSymmetrySwitch();
    Pass = 0;

    // A run with nothing to divide (a lone selected vertex, weights too low
    // for any edge) leaves the mesh, its welding and the undo list alone;
    // the welding is made permanent only for a pass that divides.
    const EFirstPass first = ProbeFirstPass(mesh);
    if (first == EFirstPass::NoSelectedPolygon || first == EFirstPass::NoDividedEdge) {
        if (first == EFirstPass::NoSelectedPolygon) OS.WarningMessageNoRepeat("%s", Lang.GetText(kSelectPolygonText));
        return;
    }

    // 5. The bracket.
    auto description = std::make_unique<TKSN_SubdivideParameterDescription>();
    description->Iterations = Iterations;
    description->Smoothing = Smoothing;
    description->MaximumPolygons = MaximumPolygons;
    description->Normalize = NormalizeSubdivision;
    TKSN_Undo_Node_Model* payload =
        KSN_SetupModelUndo(mesh, Lang.GetText(kSubdivideText), Repeat, std::move(description), CommandCB);
    if (first == EFirstPass::Divides) KSN_MakeWeldingPermanentForEdit(mesh, &payload);
    mesh->BeginEditGeometry(payload);
    const int firstNewVertex = mesh->vertexCount;
    if (App) App->SetCustomProgressMessage(Lang.GetText(kProgressText));
    OS.DoProgress();

    // 7. The passes.
    for (; Pass < Iterations; ++Pass) {
        // Refused before the welding was touched: the counts of the welded
        // mesh are not those the probe read.
        if (Pass == 0 && first == EFirstPass::OverLimit) {
            OS.WarningMessage(Lang.GetText(kLimitText), MaximumPolygons);
            break;
        }
        if (UseSymmetry) {
            const TKSN_DeformerProjectHooks& deform = KSN_GetDeformerProjectHooks();
            if (Pass > 0 && deform.OnSymmetrySettingsChanged) deform.OnSymmetrySettingsChanged(mesh);
            KSN_ModelActivateSymmetry(mesh);
        }
        if (NormalizeSubdivision) CreateEdgeLengthSelection();
        mesh->OnSelectionChanged();
        if (SelectedOnly) {
            mesh->BuildSelectedVerticesAndPolygons2(true, false);
            if (mesh->SelectedPolygonCount == 0) {
                if (Pass == 0) {
                    OS.WarningMessageNoRepeat("%s", Lang.GetText(kSelectPolygonText));
                } else if (HasSavedSelection) {
                    for (int v = 0; v < mesh->vertexCount && v < int(SavedSelection.size()); ++v)
                        mesh->SetVSelect(v, std::clamp(SavedSelection[size_t(v)], 0.0f, 1.0f));
                    SavedSelection = {};
                    HasSavedSelection = false;
                }
                continue;
            }
        }
        OS.DoProgress();
        DropScripts();
        VertexScript = mesh->CreateVertexScript(kScriptName);
        PolygonScript = mesh->CreatePolygonScript(kScriptName);
        CountPass();
        if (NewPolygonCount > MaximumPolygons) {
            OS.WarningMessage(Lang.GetText(kLimitText), MaximumPolygons);
            DropScripts();
            break;
        }
        SetupDataStructuresBeforeSubdivide();
        OS.DoProgress();
        CalculateCentresAndMidpoints();
        OS.DoProgress();
        GenerateSubdividedMesh();
        if (Smoothing > 1e-30f) {
            // The smoothing reads the partners of the divided mesh, not of
            // the one the pass started from.
            if (UseSymmetry) {
                const TKSN_DeformerProjectHooks& deform = KSN_GetDeformerProjectHooks();
                if (deform.OnSymmetrySettingsChanged) deform.OnSymmetrySettingsChanged(mesh);
                KSN_ModelActivateSymmetry(mesh);
            }
            SmoothMesh(mesh, Smoothing, SelectedOnly);
            QOREvents_PushEvent(kCommandShapeChanged);
        }
        FreePassArrays();
    }
    FreePassArrays();

    // 8, 9. Close the bracket.
    mesh->EndEditGeometry(true);
    ClearHiddenNewVertices(mesh, firstNewVertex);
    // The restored weights are of the selection type in use; the other set
    // follows now, not at whatever edit next converts them.
    mesh->AfterFullSelection();
    KSN_FinishModelEdit(mesh, true);
    if (App) App->ClearCustomProgressMessage();
    QOREvents_PushEvent(KSN_COMMAND_REFRESH_INTERFACE);
    QOREvents_PushEvent(kCommandRefreshAll);
}
