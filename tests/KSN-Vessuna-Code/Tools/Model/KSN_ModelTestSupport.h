// What every modelling test checks after every operation: the mesh is valid
// (corner, texture, material, group and weld-master indices in range or -1
// where allowed; no polygon under 3 distinct corners; every morph and stored
// selection at the mesh's count after replay), and one Undo brings back the
// exact fingerprint of before (positions, UVs, polygons with every
// attribute, weights, hidden and locked flags, the weld map while a weld is
// in force, morph deltas, stored selections), written with every float bit
// for bit.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <set>
#include <string>

#include "KSN_Mesh.h"
#include "KSN_Morph.h"
#include "KSN_Object.h"
#include "KSN_Selection.h"
#include "QORMaterial.h"
#include "QORThreads.h"

namespace ksn_model_test {

constexpr uint32_t kKeptFlags = 0x1 | 0x4;   // hidden, locked

inline void Bits(std::string& out, float f)
{
    char text[24];
    std::snprintf(text, sizeof text, " %a", double(f));
    out += text;
}

inline void Int(std::string& out, long long v)
{
    char text[24];
    std::snprintf(text, sizeof text, " %lld", v);
    out += text;
}

// The morph targets and stored selections the user sees (the mesh's own
// special items kept in memory are left out).
template <class F>
void ForEachMorph(TKSN_Mesh* mesh, F f)
{
    std::unique_ptr<TQORNewStaticList<TKSN_Morph*>> morphs(mesh->GetMorphList());
    for (TKSN_Morph* morph : *morphs)
        if (morph && !morph->IsKeptInMemory()) f(morph);
}
template <class F>
void ForEachSelection(TKSN_Mesh* mesh, F f)
{
    std::unique_ptr<TQORNewStaticList<TKSN_Selection*>> selections(mesh->GetSelectionList());
    for (TKSN_Selection* selection : *selections)
        if (selection && !selection->IsKeptInMemory()) f(selection);
}

inline std::string MeshFingerprint(TKSN_Mesh* mesh)
{
    std::string out;
    out += "counts";
    Int(out, mesh->GetVCount());
    Int(out, mesh->GetTVCount());
    Int(out, mesh->GetPCount());
    out += mesh->Welded ? " welded" : " unwelded";
    out += "\nvertices";
    for (int v = 0; v < mesh->GetVCount(); ++v) {
        for (int c = 0; c < 3; ++c) Bits(out, mesh->baseVertices[3 * v + c]);
        Bits(out, mesh->VertexInfo[v].Select);
        Int(out, mesh->VertexInfo[v].Flags & kKeptFlags);
        if (mesh->Welded) Int(out, mesh->VertexInfo[v].WeldMaster);
    }
    out += "\nuvs";
    for (int t = 0; t < 2 * mesh->GetTVCount(); ++t) Bits(out, mesh->tVertices[t]);
    out += "\npolygons";
    for (int p = 0; p < mesh->GetPCount(); ++p) {
        const TQORPolygon& q = mesh->Polygons[p];
        out += "\n";
        Int(out, q.Material);
        Int(out, q.Group);
        Int(out, q.LayerFlags);
        Int(out, mesh->PolygonFlags[p] & kKeptFlags);
        Bits(out, q.Select);
        for (int c = 0; c < q.Count; ++c) {
            Int(out, q.Points[c].V);
            Int(out, q.Points[c].VT);
        }
    }
    ForEachMorph(mesh, [&](TKSN_Morph* morph) {
        mesh->BeginUsingMorph(morph);
        out += "\nmorph " + std::string(morph->GetName());
        for (int v = 0; v < morph->GetVCount(); ++v)
            for (int c = 0; c < 3; ++c) Bits(out, morph->GetVertex(v)[c]);
        mesh->EndUsingMorph(morph);
    });
    ForEachSelection(mesh, [&](TKSN_Selection* selection) {
        mesh->BeginUsingSelection(selection);
        out += "\nselection " + std::string(selection->GetName());
        for (int i = 0; i < selection->GetVCount(); ++i) Bits(out, selection->GetVSelect(i));
        selection->NotInUse("EndUsingSelection");
    });
    return out;
}

// Every problem of the mesh, one line each; empty when it is valid.
inline std::string MeshProblems(TKSN_Mesh* mesh)
{
    std::string out;
    auto problem = [&out](const std::string& text) { out += text + "\n"; };
    const int vertices = mesh->GetVCount(), tvertices = mesh->GetTVCount();
    const int materials = mesh->GetMaterialCount();
    const int groups = mesh->Groups2 ? mesh->Groups2->GetItemCount() : 0;
    for (int v = 0; v < vertices; ++v) {
        const int master = mesh->VertexInfo[v].WeldMaster;
        if (master < 0 || master >= vertices) problem("vertex " + std::to_string(v) + " weld master out of range");
    }
    for (int p = 0; p < mesh->GetPCount(); ++p) {
        const TQORPolygon& q = mesh->Polygons[p];
        const std::string name = "polygon " + std::to_string(p);
        if (q.Material < -1 || q.Material >= materials) problem(name + " material out of range");
        if (q.Group < -1 || q.Group >= groups) problem(name + " group out of range");
        std::set<int> distinct;
        for (int c = 0; c < q.Count; ++c) {
            const int v = q.Points[c].V, t = q.Points[c].VT;
            if (v < 0 || v >= vertices) problem(name + " corner vertex out of range");
            if (t < -1 || t >= tvertices || (t == -1 && tvertices > 0)) problem(name + " texture vertex out of range");
            distinct.insert(v);
        }
        if (distinct.size() < 3) problem(name + " has fewer than 3 distinct corners");
    }
    ForEachMorph(mesh, [&](TKSN_Morph* morph) {
        mesh->BeginUsingMorph(morph);
        if (morph->GetVCount() != vertices) problem("morph " + std::string(morph->GetName()) + " count");
        mesh->EndUsingMorph(morph);
    });
    ForEachSelection(mesh, [&](TKSN_Selection* selection) {
        mesh->BeginUsingSelection(selection);
        const bool perVertex = selection->GetSelectionType() == eSelectionType_Vertex;
        if (selection->GetVCount() != (perVertex ? vertices : mesh->GetPCount()))
            problem("selection " + std::string(selection->GetName()) + " count");
        selection->NotInUse("EndUsingSelection");
    });
    return out;
}

// The two materials ("Skin", "Eyes") and two groups ("Head", "Neck") the
// fixtures' meshes carry.
inline void AddTwoMaterialsAndGroups(TKSN_Mesh* mesh)
{
    for (const char* name : {"Skin", "Eyes"}) mesh->Materials->AddItem(KSN_NewMaterial(name));
    for (const char* name : {"Head", "Neck"}) {
        auto* group = new TQORGroup2;
        group->SetName("%s", name);
        group->Index = mesh->Groups2->GetItemCount();
        mesh->Groups2->AddItem(group);
    }
}

// run() with the program's worker pool replaced by one of `slots` slots, as
// on a machine of that many threads.
template <class F>
void WithPoolOf(int slots, F&& run)
{
    TThreadCruncher* saved = ThreadCruncher;
    TThreadCruncher pool(slots);
    ThreadCruncher = &pool;
    run();
    ThreadCruncher = saved;
}

} // namespace ksn_model_test
