// The curve editor ("curve_editor", "which" = curve 0-31): one curve of the
// patch's ShapeData drawn over its grid, with its points and bend handles.
//
//   left press    on a point: drag it (with the selection when inside it);
//                 on a handle: bend its segment; elsewhere: band selection
//   right press   on empty plot: insert a point there
//   right release on a handle: straighten it; on a point: the point menu
//                 (or, inside the selection, the selection menu)
//   Shift         snaps dragged points to the curve's grid
//
// Every change is made under the instance's engine mutex (the audio thread
// reads the same points); painting and hit tests read without it. The
// selection lives in the element's CurveEditorRecord and is checked against
// the curve before every use, so a curve replaced behind the editor's back
// (patch load, history, a unit read) can never be indexed past its end.
//
// Main thread.
#pragma once

#include <cstdint>

struct MyPlugin;
struct SynthState;
struct UIState;
struct UIElement;
struct Shape;
struct CurveEditorRecord;

constexpr int32_t kCurvePlotInset = 4;            // design units between the element edge and the plot
constexpr int64_t kCurveHitDistanceSquared = 150; // pixels², truncated distance below this hits
constexpr uint32_t kCurveModeBand = 0x40000000u;
constexpr uint32_t kCurveModeCurvature = 0x80000000u;
constexpr float kCurveMarkerSpacing = 3.0f;        // design units: closer markers are left out
constexpr float kCurveDragCurvatureLimit = 0.001f; // t is kept in [0.001, 0.999]

// The point the last point menu was opened on (process-wide; the menu acts
// on it).
struct CurvePointMenuTarget {
    int32_t point;
    int32_t curve;
    UIElement* element;
};
extern CurvePointMenuTarget curvePointMenuTarget;

uint64_t CurveEditorMessage(SynthState* synth, UIState* ui, MyPlugin* instance, UIElement* element, uint32_t message,
                            void* data);

// The height fraction of a segment at horizontal fraction t for curvature c.
float CurveSegmentFraction(float t, float curvature);
// The curve's value at x (flat before the first and after the last point).
float CurveValueAt(const Shape* shape, float x);

// The selection of a record after it was checked against the curve: cleared
// when the curve was replaced since it was made, clamped to the point count.
// True when a usable selection (first < end) remains.
bool CurveEditorSelectionCheck(CurveEditorRecord* record, const SynthState* synth, int32_t curve);
// Clears the selection of every curve editor showing curve (all curves for
// -1): the callers that replace a curve's points call it.
void CurveEditorSelectionsClear(UIState* ui, int32_t curve);
