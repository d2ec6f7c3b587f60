// The weld and merge-objects panels (see KSN_ObjectTools.h).
#include "KSN_ObjectTools.h"

#include "KSN_Modeler.h"
#include "KSN_Parameter.h"
#include "QORLanguage.h"

namespace {

// Builds two settings panels and touches no mesh itself. Each constructor names its tool and then
// clears flag bits the base has set up. UpdateParameters hands the panel the addresses of the
// values to edit, one owned by the project and four by the tool, and adds the buttons that raise
// the commands.
constexpr uint32_t kWeldClearedFlags = KSN_TOOL_AFFECTS_HIDDEN | KSN_TOOL_SYMMETRIC | KSN_TOOL_MOUSE_INPUT;
constexpr uint32_t kMergeClearedFlags = kWeldClearedFlags | 0x20;

} // namespace

TKSN_WeldVertices::TKSN_WeldVertices()
{
    Describe(Lang.GetText(83), "MoreTools");
    SetHint("%s", Lang.GetText(84));
    Flags &= ~kWeldClearedFlags;
}

void TKSN_WeldVertices::UpdateParameters()
{
    // The getter may be unset or may answer null; either way the field is left out.
    const TKSN_ModelProjectHooks& hooks = KSN_GetModelProjectHooks();
    // Without a project there is no threshold to edit: the buttons still show.
    if (float* threshold = hooks.GetWeldThreshold ? hooks.GetWeldThreshold() : nullptr)
        AddFloatParameter(Lang.GetText(86), Lang.GetText(85), threshold, 0.0f, 10.0f);
    AddButtonParameter(Lang.GetText(94), Lang.GetText(93), nullptr, KSN_COMMAND_WELD);
    AddButtonParameter(Lang.GetText(96), Lang.GetText(95), nullptr, KSN_COMMAND_UNWELD);
}

TKSN_MergeObjects::TKSN_MergeObjects()
{
    Describe(Lang.GetText(642), "MergeObjects");
    SetHint("%s", "Merge Objects\n- Merges two or more objects in the project into a single object.");
    // The mask is the weld tool's plus 0x20; flags outside it keep the base's setting.
    Flags &= ~kMergeClearedFlags;
}

void TKSN_MergeObjects::UpdateParameters()
{
    TKSN_Tool::UpdateParameters();
    AddBoolParameter(Lang.GetText(644), Lang.GetText(645), &OneMaterialPerObject);
    AddBoolParameter(Lang.GetText(646), Lang.GetText(647), &AutoRenameMaterials);
    AddBoolParameter(Lang.GetText(648), Lang.GetText(649), &OneGroupPerObject);
    AddBoolParameter(Lang.GetText(650), Lang.GetText(651), &AutoRenameGroups);
    AddButtonParameter(Lang.GetText(655), Lang.GetText(654), nullptr, KSN_COMMAND_MERGE_OBJECTS);
}
