// The design renderer's process-wide state during one render (main thread
// only), shared by the files of the renderer and nothing else.
#pragma once

#include "ui/graphics/Design.h"

struct DesignRenderState {
    DesignSection* sections;
    uint64_t sectionCount;
    uint64_t sectionCapacity;
    int borrowedSections;           // the sections belong to a DesignDocument
    struct DesignLayerCache* cache; // the document's layers of unchanging nodes, or null
    const DesignVariable* variables;
    uint64_t variableCount;
    int depth;      // children nesting of the node being drawn
    int nodesDrawn; // against DesignNodeBudget
    int failed;     // an allocation failed or the work ran out: the render gives an empty image
    uint64_t work;  // pixel visits so far, against DesignWorkBudget
};

// The layers of nodes that no variable reaches, kept by a document across
// its renders (a dial's knob is the same in every frame).
struct DesignLayerCache* DesignLayerCacheMake();
void DesignLayerCacheFree(struct DesignLayerCache* cache);

// Counts work about to be done; 0 (and the render failed) past the budget.
int DesignWorkCharge(uint64_t pixelVisits);

extern DesignRenderState designState;

// The number at text and where it ends (end == text when there is none).
double DesignParseNumberAt(const char* text, const char** end, double fallback);
