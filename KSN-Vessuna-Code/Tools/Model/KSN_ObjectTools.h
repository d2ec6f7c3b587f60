// TKSN_WeldVertices and TKSN_MergeObjects: two tools that are a parameter
// panel only. Their buttons raise general commands (179 weld, 180 unweld,
// 196 merge) that the command handlers perform on the project; the buttons
// carry no callback of their own, so the central command handler takes them.
//
// The weld tool's one setting is the project's WeldThreshold ("Precision",
// decimal digits of the weld tolerance), reached through the model hooks, so
// it follows the project through loads. The merge tool keeps its four
// options itself; they start off and survive tool switches.
//
// Main thread only.
#include "KSN_Tool.h"

#ifndef KSN_OBJECTTOOLS_H
#define KSN_OBJECTTOOLS_H

// Commands the panels raise.
constexpr int KSN_COMMAND_WELD = 179;
constexpr int KSN_COMMAND_UNWELD = 180;
constexpr int KSN_COMMAND_MERGE_OBJECTS = 196;

class TKSN_WeldVertices : public virtual TKSN_Tool {
public:
    // "Weld Vertices", icon "MoreTools"; flags 0x1, 0x10 and 0x200 cleared.
    TKSN_WeldVertices();
    bool DirectionIsEnabled() override { return false; }
    bool IsDirectionEverUsed() override { return false; }
    // "Precision" (0..10) on the project's WeldThreshold, "Weld", "Unweld".
    void UpdateParameters() override;
};

class TKSN_MergeObjects : public virtual TKSN_Tool {
public:
    // "Merge Objects", icon "MergeObjects"; flags 0x1, 0x10, 0x20 and 0x200 cleared.
    TKSN_MergeObjects();
    bool DirectionIsEnabled() override { return false; }
    // The four options and "Merge Selected Objects".
    void UpdateParameters() override;

    bool AutoRenameMaterials = false;
    bool AutoRenameGroups = false;
    bool OneGroupPerObject = false;
    bool OneMaterialPerObject = false;
};

#endif // KSN_OBJECTTOOLS_H
