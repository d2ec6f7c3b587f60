// Morph and selection unions, their blocks and the union-tree readers; see KSN_Union.h.
#include "KSN_Union.h"

#include "KSN_Mesh.h"
#include "KSN_TextLines_Internal.h"
#include "QORTextBlock.h"

#include <cstdlib>
#include <cstring>

namespace {

using KSN_TextLines::WriteFloatLine;
using KSN_TextLines::WriteIntLine;

// Converts the leading number and ignores what follows; text without a number gives 0, not an
// error.
float ParseFloat(const char* value) { return std::strtof(value, nullptr); }
// Any nonzero integer is true: "2" and "-1" set the flag, while "0" or text without a leading
// number clears it.
bool ParseFlag(const char* value) { return std::strtol(value, nullptr, 10) != 0; }

// Folders are linked, and unions added, before they read: the tree owns them
// even when a damaged block makes the reading throw.
template <class TGroup>
bool LoadSubGroupOf(TKSN_TreeGroup& parent, FILE* file, const char* value)
{
    auto* group = new TGroup;
    // The name goes in as an argument, so a percent sign in the file's text is not taken as a
    // format.
    group->SetName("%s", value);
    parent.LinkChild(group);
    group->LoadFromStream_Text(file);
    return true;
}

template <class TUnion>
void LoadUnionInto(TKSN_TreeGroup& group, FILE* file)
{
    auto* item = new TUnion;
    group.AddItem(item);
    item->LoadFromStream_Text(file);
}

} // namespace

// ============================================================================
// [SECTION] Morph unions
// ============================================================================

void TKSN_MorphUnion::CopyParametersToMorph(TKSN_Morph* morph)
{
    // CopyParametersToAllItems passes lookup results straight in, so a null must do nothing here.
    if (!morph)
        return;
    morph->Strength = Strength;
    morph->MinStrength = MinStrength;
    morph->MaxStrength = MaxStrength;
}

// Takes over one morph's setting; the other members keep theirs until CopyParametersToAllItems
// runs. A null morph leaves the union unchanged.
void TKSN_MorphUnion::CopyParametersFromMorph(TKSN_Morph* morph)
{
    if (!morph)
        return;
    Strength = morph->Strength;
    MinStrength = morph->MinStrength;
    MaxStrength = morph->MaxStrength;
}

void TKSN_MorphUnion::CopyParametersToAllItems()
{
    // ValidateItems may clear and refill ItemIDs, so it has to finish before the loop walks the
    // list.
    ValidateItems();
    for (unsigned id : ItemIDs)
        CopyParametersToMorph(GetMember(id));
}

bool TKSN_MorphUnion::IsBaseVertices()
{
    ValidateItems();
    for (unsigned id : ItemIDs) {
        TKSN_Morph* morph = GetMember(id);
        // A morph with no owner ID has no mesh to compare with; it is skipped and the search goes
        // on.
        if (!morph || !morph->GetOwnerID())
            continue;
        auto* mesh = dynamic_cast<TKSN_Mesh*>(__GetThingyFromID(morph->GetOwnerID()));
        if (mesh && mesh->BaseVerticesMorph == morph)
            return true;
    }
    return false;
}

bool TKSN_MorphUnion::SaveToStream_Text(FILE* file, bool withHeader)
{
    TStartTextFileBlock block("morph", GetName(), file, withHeader);
    SaveBasicStuff_Text(file);
    WriteFloatLine(file, "Strength", Strength);
    WriteFloatLine(file, "MinStrength", MinStrength);
    WriteFloatLine(file, "MaxStrength", MaxStrength);
    // Written always, so a current union carries the key twice; readers take either.
    WriteIntLine(file, "Current", current ? 1 : 0);
    return true;
}

bool TKSN_MorphUnion::LoadFromStream_Text_ConsiderCommand(FILE* /*file*/, char* key, char* value)
{
    // Keys must match in exact case, unlike "morph" and "selection" in the group readers below.
    // Each value is stored without comparing it with the others, so the lines may come in any
    // order.
    if (std::strcmp(key, "Strength") == 0) {
        Strength = ParseFloat(value);
        return true;
    }
    if (std::strcmp(key, "MinStrength") == 0) {
        MinStrength = ParseFloat(value);
        return true;
    }
    if (std::strcmp(key, "MaxStrength") == 0) {
        MaxStrength = ParseFloat(value);
        return true;
    }
    if (std::strcmp(key, "Current") == 0) {
        current = ParseFlag(value);
        return true;
    }
    return false;
}

// ============================================================================
// [SECTION] Selection unions
// ============================================================================

int TKSN_SelectionUnion::GetSelectionType()
{
    // Dropping dead entries first makes entry 0 a live selection: with IDs 0, 7 and 9, where 7 and
    // 9 are live, the list becomes 7, 9 and the type comes from 7.
    ValidateItems();
    if (ItemIDs.IsEmpty())
        return 0;
    TKSN_Selection* first = GetMember(ItemIDs[0]);
    return first ? int(first->GetSelectionType()) : 0;
}

bool TKSN_SelectionUnion::SaveToStream_Text(FILE* file, bool withHeader)
{
    TStartTextFileBlock block("selection", GetName(), file, withHeader);
    SaveBasicStuff_Text(file);
    return true;
}

bool TKSN_SelectionUnion::LoadFromStream_Text_ConsiderCommand(FILE* /*file*/, char* /*key*/, char* /*value*/)
{
    // Refuses every key, so the caller learns that nothing was taken here.
    return false;
}

// ============================================================================
// [SECTION] Union-tree readers
// ============================================================================

bool TKSN_MorphUnionGroup::LoadSubGroup(FILE* file, char* /*key*/, char* value)
{
    // Naming the concrete class keeps nested folders able to read "morph" blocks themselves.
    return LoadSubGroupOf<TKSN_MorphUnionGroup>(*this, file, value);
}

bool TKSN_MorphUnionGroup::LoadFromStream_Text_ConsiderCommand(FILE* file, char* key, char* value)
{
    // The tree group gets the key first; only a key it declines is compared with "morph".
    if (TKSN_TreeGroup::LoadFromStream_Text_ConsiderCommand(file, key, value))
        return true;
    if (QORstrcmpi(key, "morph") == 0) {
        LoadUnionInto<TKSN_MorphUnion>(*this, file);
        return true;
    }
    return false;
}

bool TKSN_SelectionUnionGroup::LoadSubGroup(FILE* file, char* /*key*/, char* value)
{
    return LoadSubGroupOf<TKSN_SelectionUnionGroup>(*this, file, value);
}

bool TKSN_SelectionUnionGroup::LoadFromStream_Text_ConsiderCommand(FILE* file, char* key, char* value)
{
    if (TKSN_TreeGroup::LoadFromStream_Text_ConsiderCommand(file, key, value))
        return true;
    // Reached only for keys the tree group declined. The value is not used; the new union reads
    // its own content from the file.
    if (QORstrcmpi(key, "selection") == 0) {
        LoadUnionInto<TKSN_SelectionUnion>(*this, file);
        return true;
    }
    return false;
}
