// The undo soak's world: the running program's environment without its
// window system (the application with its tools, the hooks start-up
// registers, the main window with its viewport panels, the command
// dispatcher and its pump, a scripted dialog provider) and the default
// project loaded from the data folder, prepared with what the edits need: a
// current morph union with a morph on the ball, a sculpt layer, a second
// material and polygon group, a user polygon layer, two map layers (the
// upper one current and empty) and the head-morphing tool's preset
// selections.
//
// Edits are made as a user makes them: strokes are presses, drags and
// releases at window pixels inside the main viewport panel; commands are
// pushed to the event queue and pumped; message boxes are answered by the
// dialog provider. Between two input events the program draws a frame, which
// raises the frame counter that undo steps are numbered by.
//
// DocumentState is what "the same document" means here: the saved project's
// text without the values never read back ("ID", "Collapsed") and without
// the "Current" marks (undoing a deformation makes its morph current), and the
// working data the file does not show bit for bit: base and resolved
// positions, morph deltas and strengths, union strengths, sculpt-layer data,
// the selection weights of vertices and polygons, hidden and locked flags,
// polygon-layer states and colours, material channels with the maps they
// show, and map bytes with their layer images. A layered map is read with
// its composite made, and a layer image that covers nothing counts as none
// (see CoversNothing). Each section is kept apart, so a difference names
// what differs.
#pragma once

#include "KSN_CommandTestSupport.h"
#include "../Document/KSN_ProjectFileText.h"

#include "KSN_Chisel.h"
#include "KSN_Deformer.h"
#include "KSN_Mesh.h"
#include "KSN_MeshRoot.h"
#include "KSN_Morph.h"
#include "KSN_Object.h"
#include "KSN_PolygonLayer.h"
#include "KSN_RendererHooks.h"
#include "KSN_SculptBrush.h"
#include "KSN_SculptLayer.h"
#include "KSN_SubDMesh.h"
#include "KSN_Undo.h"
#include "KSN_Union.h"
#include "KSN_Viewport.h"
#include "KSN_ViewportPanel.h"
#include "QORMaterial.h"
#include "QORMaterialMapSource.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ksn_soak {

// [SECTION] Document state

struct TDocumentState {
    std::map<std::string, std::string> Sections;   // name -> content

    bool operator==(const TDocumentState& other) const { return Sections == other.Sections; }
    // The names of the sections that differ, with the first differing line of each.
    std::string Difference(const TDocumentState& other) const;
};

inline void AppendBits(std::string& out, const float* values, size_t count)
{
    char text[16];
    for (size_t i = 0; values && i < count; ++i) {
        uint32_t bits;
        std::memcpy(&bits, &values[i], 4);
        std::snprintf(text, sizeof text, "%08x ", bits);
        out += text;
        if (i % 12 == 11) out += "\n";
    }
    out += "\n";
}

inline void AppendBytes(std::string& out, const unsigned char* bytes, size_t count)
{
    // A 64-bit FNV-1a digest keeps the sections small; maps are compared by it.
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; bytes && i < count; ++i) h = (h ^ bytes[i]) * 1099511628211ull;
    char text[64];
    std::snprintf(text, sizeof text, "%zu bytes %016llx\n", count, (unsigned long long)h);
    out += text;
}

inline std::string MapNameOfBinding(uint32_t bindingID)
{
    auto* binding = bindingID ? dynamic_cast<TQORMaterialMap*>(__GetThingyFromID(bindingID)) : nullptr;
    TQORMaterialMapSource* source = binding ? binding->GetMapSource() : nullptr;
    if (bindingID && !binding) return "<dangling binding>";
    return source ? source->GetName() : "-";
}

// A map layer's image whose mask is all 0 shows nothing, as no image does:
// the first edit of a layer on a map makes its image, and the undo of that
// edit gives it back empty rather than taking it away.
inline bool CoversNothing(TQORMaterialMapSource* image)
{
    TQORImageMap& mask = image->GetAlphaMask();
    const unsigned char* bytes = mask.GetPixels();
    const size_t count = size_t(std::max(mask.GetWidth(), 0)) * size_t(std::max(mask.GetHeight(), 0));
    return bytes && count > 0 && std::all_of(bytes, bytes + count, [](unsigned char a) { return a == 0; });
}

// The project file's text without the "layer" blocks of images that cover
// nothing: those whose "mask" blob is all zero bytes (Base64 'A's).
inline std::string WithoutEmptyLayerImages(const std::string& text)
{
    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const size_t indent = line.find_first_not_of('\t');
        if (indent != std::string::npos && indent > 0 && line.compare(indent, 6, "layer\t") == 0) {
            const std::string close = std::string(indent, '\t') + "}";
            size_t j = i + 1;
            while (j < lines.size() && lines[j] != close) ++j;
            bool empty = false;
            for (size_t k = i + 1; k < j; ++k) {
                const size_t at = lines[k].find_first_not_of('\t');
                if (at == std::string::npos || lines[k].compare(at, 5, "mask\t") != 0) continue;
                const std::string end = lines[k].substr(0, at) + "}";
                empty = true;
                for (size_t m = k + 2; m < j && lines[m] != end; ++m) {
                    const size_t c = lines[m].find_first_not_of('\t');
                    if (c != std::string::npos && lines[m].compare(c, 5, "Size\t") == 0) continue;
                    if (lines[m].find_first_not_of("A=\t") != std::string::npos) empty = false;
                }
            }
            if (empty && j < lines.size()) {
                i = j;
                continue;
            }
        }
        out += line + "\n";
    }
    return out;
}

inline TDocumentState CaptureState(bool withFile = true)
{
    TDocumentState state;
    auto& s = state.Sections;
    // As saving does: morphs and selections are renumbered by a topology
    // edit's scripts when next used, so the document is read once every
    // pending script has been replayed.
    Project->FinishAllVertexAdjustments();
    // A layered map's own pixels are the composite of its layers, made again
    // lazily when next drawn or read; it is read made, as the file holds it.
    std::unique_ptr<TQORNewStaticList<TQORMaterialMapSource*>> maps(Project->GetMapList());
    for (TQORMaterialMapSource* map : *maps)
        if (map) map->GetResolvedPixels();
    if (withFile) {
        // Undoing a deformation makes its morph the mesh's current one (as
        // the undo of a morph edit is specified), so which morph is current
        // is left out: every "Current" mark of the file. The selection type is
        // the mode bar's, written so a reopen derives the weights as they were
        // made; Undo gives back the weights a switch rewrote, not the switch.
        std::string text = ksn_file_text::WithoutUnreadValues(ksn_file_text::ProjectFileText(Project));
        std::string kept;
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            const size_t first = text.find_first_not_of('\t', start);
            const bool unkept = first < end && (text.compare(first, 8, "Current\t") == 0 ||
                                                text.compare(first, 14, "SelectionType\t") == 0);
            if (!unkept) kept.append(text, start, end - start + 1);
            start = end + 1;
        }
        s["file"] = WithoutEmptyLayerImages(kept);
    }

    std::unique_ptr<TQORNewStaticList<TKSN_Object*>> objects(Project->GetObjectList());
    for (TKSN_Object* object : *objects) {
        TKSN_Mesh* mesh = object ? object->Mesh.get() : nullptr;
        if (!mesh) continue;
        const std::string name = object->GetName();
        const size_t vertices = size_t(mesh->GetVCount()), polygons = size_t(mesh->GetPCount());
        AppendBits(s[name + " base positions"], mesh->baseVertices, 3 * vertices);
        AppendBits(s[name + " resolved positions"], mesh->resolvedVertices, 3 * vertices);

        std::string& selection = s[name + " selection weights and flags"];
        std::vector<float> weights;
        for (size_t v = 0; v < vertices; ++v) weights.push_back(mesh->VertexInfo[v].Select);
        selection += "vertex weights\n";
        AppendBits(selection, weights.data(), weights.size());
        weights.clear();
        for (size_t p = 0; p < polygons; ++p) weights.push_back(mesh->Polygons[p].Select);
        selection += "polygon weights\n";
        AppendBits(selection, weights.data(), weights.size());
        std::string& flags = s[name + " hidden and locked"];
        for (size_t v = 0; v < vertices; ++v)
            flags += char('0' + (mesh->VertexInfo[v].Flags & (QORPoly_Hidden | QORPoly_Locked)));
        flags += "\n";
        for (size_t p = 0; p < polygons; ++p)
            flags += char('0' + (mesh->PolygonFlags[p] & (QORPoly_Hidden | QORPoly_Locked)));
        flags += "\n";

        std::unique_ptr<TQORNewStaticList<TKSN_Morph*>> morphs(mesh->GetMorphList());
        for (TKSN_Morph* morph : *morphs) {
            // The temporary morph is the tools' scratch space, never saved.
            if (!morph || morph == mesh->BaseVerticesMorph || morph == mesh->TempMorph) continue;
            std::string& out = s[name + " morph " + morph->GetName()];
            char text[64];
            uint32_t bits;
            std::memcpy(&bits, &morph->Strength, 4);
            std::snprintf(text, sizeof text, "strength %08x count %d\n", bits, morph->GetVCount());
            out += text;
            std::vector<float> dense(3 * size_t(std::max(morph->GetVCount(), 0)), 0.0f);
            mesh->BeginUsingMorph(morph);
            int i = 0;
            float* d = nullptr;
            for (bool more = morph->GetFirstDelta(&i, &d); more; more = morph->GetNextDelta(&i, &d))
                if (i >= 0 && size_t(i) < dense.size() / 3) std::memcpy(&dense[3 * size_t(i)], d, 12);
            mesh->EndUsingMorph(morph);
            AppendBits(out, dense.data(), dense.size());
        }

        if (mesh->LayerDataSet) {
            TKSN_LayerIDIterator it, end;
            mesh->LayerDataSet->GetRawLayerDataIterators(it, end);
            for (; it != end; ++it) {
                auto* data = dynamic_cast<TKSN_VertexMap*>(__GetThingyFromID(it->second));
                auto* layer = dynamic_cast<TKSN_LayerDefinition*>(__GetThingyFromID(it->first));
                if (!data || !layer) continue;
                std::string& out = s[name + " sculpt layer " + layer->GetName()];
                out += "count " + std::to_string(data->Count) + " dim " + std::to_string(data->Dim) + "\n";
                AppendBits(out, data->Data, data->HasData() ? size_t(data->Count) * size_t(data->Dim) : 0);
            }
        }

        std::string& materials = s[name + " materials"];
        for (int m = 0; mesh->Materials && m < mesh->Materials->GetItemCount(); ++m) {
            TQORMaterial* material = KSN_MaterialFromThingy(mesh->Materials->GetItem(m));
            if (!material) break;
            materials += std::string(material->GetName()) + ":";
            for (TQORMaterialChannel* channel : material->ArbChannels)
                if (channel) {
                    materials += ' ';
                    materials += channel->GetName();
                    materials += '=';
                    materials += MapNameOfBinding(channel->GetMapID());
                }
            materials += "\n";
        }
        std::string& groups = s[name + " groups"];
        for (int g = 0; mesh->Groups2 && g < mesh->Groups2->GetItemCount(); ++g)
            if (TKSN_Thingy* group = mesh->Groups2->GetItem(g)) groups += std::string(group->GetName()) + "\n";
    }

    std::string& unions = s["union strengths"];
    std::unique_ptr<TQORNewStaticList<TKSN_MorphUnion*>> unionList(Project->GetMorphUnionList());
    for (TKSN_MorphUnion* u : *unionList) {
        if (!u) continue;
        char text[80];
        uint32_t bits;
        std::memcpy(&bits, &u->Strength, 4);
        std::snprintf(text, sizeof text, "%s %08x\n", u->GetName(), bits);
        unions += text;
    }

    std::string& layers = s["polygon layer states"];
    for (int n = 0; n < KSN_POLYGON_LAYER_COUNT; ++n)
        if (TKSN_Layer* layer = Project->PolygonLayers[n]) {
            char text[160];
            std::snprintf(text, sizeof text, "%d %s flags %x locked %d colour ", n, layer->GetName(),
                          layer->DisplayFlags, int(layer->Locked));
            layers += text;
            AppendBits(layers, layer->Color, 3);
        }

    auto appendImage = [](std::string& out, TQORMaterialMapSource* image) {
        out += std::to_string(image->GetWidth()) + " x " + std::to_string(image->GetHeight()) + " ";
        AppendBytes(out, image->GetPixels(),
                    size_t(std::max(image->GetWidth(), 0)) * size_t(std::max(image->GetHeight(), 0)) * 3);
        TQORImageMap& mask = image->GetAlphaMask();
        AppendBytes(out, mask.GetPixels(), size_t(std::max(mask.GetWidth(), 0)) * size_t(std::max(mask.GetHeight(), 0)));
    };
    TKSN_LayerGroup* mapLayers = Project->MapLayers ? Project->MapLayers->GetRootLayerGroup() : nullptr;
    for (TQORMaterialMapSource* map : *maps) {
        if (!map) continue;
        std::string& out = s[std::string("map ") + map->GetName()];
        appendImage(out, map);
        for (TKSN_LayerDefinition* layer : mapLayers ? mapLayers->GetAllLayers() : std::vector<TKSN_LayerDefinition*>())
            if (TQORMaterialMapSource* image = map->GetMapLayer(layer, false); image && !CoversNothing(image)) {
                out += std::string("layer ") + layer->GetName() + " ";
                appendImage(out, image);
            }
    }
    return state;
}

inline std::string TDocumentState::Difference(const TDocumentState& other) const
{
    std::string out;
    auto firstLine = [](const std::string& a, const std::string& b) {
        size_t start = 0;
        while (true) {
            const size_t ea = a.find('\n', start), eb = b.find('\n', start);
            const std::string la = a.substr(start, ea == std::string::npos ? std::string::npos : ea - start);
            const std::string lb = b.substr(start, eb == std::string::npos ? std::string::npos : eb - start);
            if (la != lb) {
                // The line number and a short window around the first differing character.
                size_t k = 0;
                while (k < la.size() && k < lb.size() && la[k] == lb[k]) ++k;
                const size_t from = k > 40 ? k - 40 : 0;
                int line = 1;
                for (size_t i = 0; i < start; ++i) line += a[i] == '\n';
                // Rows of values end in a space; the last line with a space
                // inside that does not names the part of the section (vertex or polygon weights...).
                std::string part;
                for (size_t end = start; end > 0 && part.empty();) {
                    const size_t begin = a.rfind('\n', end - 2) == std::string::npos ? 0 : a.rfind('\n', end - 2) + 1;
                    if (end - begin > 1 && a[end - 2] != ' ' && a.find(' ', begin) < end - 1) part = " (" + a.substr(begin, end - 1 - begin) + ")";
                    end = begin;
                }
                return "line " + std::to_string(line) + part + ":\n      expected ..." + la.substr(from, 100) +
                       "\n      found    ..." + lb.substr(from, 100);
            }
            if (ea == std::string::npos || eb == std::string::npos) return std::string("(length differs)");
            start = ea + 1;
        }
    };
    for (const auto& [name, text] : Sections) {
        auto it = other.Sections.find(name);
        if (it == other.Sections.end())
            out += "  " + name + ": missing\n";
        else if (it->second != text)
            out += "  " + name + ": " + firstLine(text, it->second) + "\n";
    }
    for (const auto& [name, text] : other.Sections)
        if (!Sections.count(name)) out += "  " + name + ": appeared\n";
    return out;
}

// [SECTION] Lists

// The number of steps of a list (runs of equal step numbers).
inline int CountSteps(TKSN_Undo_Node* list)
{
    int steps = 0;
    for (TKSN_Undo_Node* n = list; n; n = n->Next)
        if (!n->Prev || n->Prev->StepNumber != n->StepNumber) ++steps;
    return steps;
}

// What is wrong with a list: broken links, steps out of order, a node whose
// size is not its payload's, a list over the limit with more than one step.
inline std::string CheckList(TKSN_Undo_Node* list, const char* name)
{
    std::string out;
    uint64_t total = 0;
    for (TKSN_Undo_Node* n = list; n; n = n->Next) {
        if (n == list && n->Prev) out += std::string(name) + ": the head has a previous node\n";
        if (n->Next && n->Next->Prev != n) out += std::string(name) + ": broken back link\n";
        if (n->Next && n->Next->StepNumber < n->StepNumber) out += std::string(name) + ": steps out of order\n";
        // Payloads only shrink while they wait (compression), so a node that
        // counts less than its payload holds was listed before it was filled.
        const uint64_t size =
            n->Payload ? std::min<uint64_t>(n->Payload->GetApproximateSize(), INT32_MAX) : uint64_t(std::max(n->Size, 0));
        if (uint64_t(std::max(n->Size, 0)) < size)
            out += std::string(name) + ": node of kind " + std::to_string(n->Kind) + " counts " +
                   std::to_string(n->Size) + " bytes, its payload holds " + std::to_string(size) + "\n";
        total += size;
    }
    if (total > TKSN_Project::GetUndoLimitBytes(App->undoLimit) && CountSteps(list) > 1)
        out += std::string(name) + ": " + std::to_string(total) + " bytes in " + std::to_string(CountSteps(list)) +
               " steps, over the limit of " + std::to_string(TKSN_Project::GetUndoLimitBytes(App->undoLimit)) + "\n";
    return out;
}

} // namespace ksn_soak
