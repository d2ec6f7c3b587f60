// Map layers: the layer definitions of paintable maps.
//
// Every paintable map keeps one image and one alpha mask per map layer; the
// resolved map is those images composited bottom to top, each with the kernel
// of its layer's blend type. TKSN_MapLayer adds to the layer definition the 23
// blend types with their long and short names, the choice of kernel, a base
// flag, the invalidation of the resolved image of every map that holds data
// for the layer, and the "mapLayer" block of the project file:
//
//     mapLayer<TAB><name>
//     {
//         Name / ReadOnly / Collapsed / ID / Current   (thingy basics)
//         BlendType<TAB>%d
//         IsBase<TAB>0|1
//         Strength<TAB>%.8f
//     }
//
// An unknown blend type (from a file or a setter) is kept as it is, named
// "undef" and composited as Normal.
#pragma once

#include "KSN_Layer.h"
#include "KSN_LayerBlend.h"

#include <cstdio>

// A compositing kernel: mixes the pixels x0 <= x < x1, y0 <= y < y1 of the
// layer's RGB image (3 bytes a pixel) and its 1-byte mask (null for none) into
// the resolved RGB image and resolved alpha, all `width` pixels wide. `height`
// is not used.
using TKSN_MixMapLayersFunction = void (*)(TKSN_MapLayer* layer, unsigned char* resolved,
                                           unsigned char* resolvedAlpha, unsigned char* layerPixels,
                                           unsigned char* layerMask, int x0, int y0, int x1, int y1,
                                           int width, int height);

class TKSN_MapLayer : public TKSN_LayerDefinition {
public:
    TKSN_MapLayer();
    ~TKSN_MapLayer() override;

    // A map layer only marks its maps stale; they composite on their next use.
    void ResolveInvalidData() override;
    int GetBlendTypeCount() const override;   // 23
    // Long and short names of the blend types; "undef" outside 0..22. The
    // longest, "Saturation Down", needs 16 bytes.
    void GetBlendTypeName(int type, char* out) const override;
    void GetBlendTypeNameShort(int type, char* out) const override;

    // The kernel of the current blend type; Normal for any unknown type.
    TKSN_MixMapLayersFunction GetMixFunction() const;
    // The same kernel as an operation of MixMapLayers_Stack (KSN_StackNone
    // where it has no lane form). Kernels are told apart by blend type, not
    // by address: a kernel picked when the program starts may have more
    // than one.
    EKSN_StackOperation GetStackOperation() const;
    // For every map that holds data for this layer, in ascending ID: its
    // resolved image composites again on its next use. IDs that name nothing
    // or no map are skipped.
    void InvalidateResolvedMaps();

    bool IsBase() const { return isBase; }
    void SetBase(bool value) { isBase = value; }

    // The "mapLayer" block; withBlock false writes only its lines. True.
    bool SaveToStream_Text(FILE* file, bool withBlock) override;
    // "BlendType", "IsBase" and "Strength" (exact case); true for every key.
    bool LoadFromStream_Text_ConsiderCommand(FILE* file, char* key, char* value) override;

private:
    bool isBase = false;   // the project's preferred current layer
};

// The message (a format with one "%s", the layer's name) that refuses an
// edit of a locked or hidden layer's images, or null when the layer (or no
// layer) takes edits. Every tool and command that writes a layer's pixels
// asks it: a lock means the layer takes no edits, and the effect of an edit
// on a hidden layer would not be seen.
const char* KSN_MapLayerEditRefusal(const TKSN_MapLayer* layer);
// For a command: true after a warning box with that message when the layer
// refuses the edit.
bool KSN_RefuseMapLayerEdit(const TKSN_MapLayer* layer);
