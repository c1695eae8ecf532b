#pragma once
// The readout area's layout rules, without a window: which view a frame
// shows, the heights of its children, splitter drags and the measured OBS
// margins.
#include <optional>

#include "acquisition/meter_state.h"
#include "app/settings/settings.h"

inline constexpr float kControlColumnWidth = 370.0f;
inline constexpr float kSplitterHeight = 12.0f;
// A splitter with its spacing, in the single-split layouts.
inline constexpr float kSplitterAllowance = 42.0f;
inline constexpr float kMinReadoutHeight = 200.0f;
inline constexpr float kMinSectionHeight = 100.0f;
// Beside the control column, what a reading claims before the graph may
// come beside it when its full height leaves no room for the graph in the
// default window; the split's two sections share it by the split.
inline constexpr float kReadingClaimHeight = 300.0f;
// The readout area of the default 1536 x 864 window, beside the column.
inline constexpr float kDefaultAreaHeight = 848.0f;
// The least height each section of the supply + meter split keeps, and the
// height the one its split favours keeps from its time alone: an area too
// short for both shows that one.
inline constexpr float kLegibleSectionHeight = 80.0f;
inline constexpr float kLoneSectionHeight = 92.0f;
inline constexpr float kSplitRatioMin = 0.2f, kSplitRatioMax = 0.8f;
inline constexpr float kPsuDmmSplitMin = 0.15f, kPsuDmmSplitMax = 0.85f;

// The least width the readout area keeps beside the control column, one
// whose supply lines stay legible: in a narrower window the column is left
// out, as in OBS mode, until the window is wide enough again. The column is
// the window's controls, not content: below that width the readouts take
// the whole width, and where the column comes they may get smaller, there
// alone.
inline constexpr float kMinReadoutWidth = 230.0f;
bool controlColumnFits(float displayWidth);

enum class ReadoutView { Q7Panel, PsuDmmSplit, Psu, Dmm };

struct ViewInputs {
    bool q7Active = false;  // Q7 worker Connected or Busy, and Q7 requested or forced
    DeviceType deviceType = DeviceType::Unknown;
    bool psuSectionVisible = true;
    bool dmmSectionVisible = true;
};

ReadoutView chooseReadoutView(const ViewInputs& in);

// Child heights for an area of height `h`. A height of 0 means the child is
// not drawn; every drawn child is at least 1 px high (0 or less would mean
// "fill the rest" to ImGui). `fullHeight`, `psuFull`, `dmmFull`: the least
// height at which a reading's texts stand at their cap (the size they have
// in any taller region), margins included.
//
// The invariant: the readings come first, and content that joins them as
// the window grows takes only room they no longer need. The graph (and the
// split's other section) comes only where each reading keeps beside it, at
// the graph's minimum (200 px, 100 in the split view), its claim: its full
// height, so it stands at its cap (a split section: what it has without the
// graph, where the split gives it less). Wherever the graph is wanted and not
// drawn, each reading is sized for the height it has, as with the graph
// off. Beside the graph a reading keeps its split ratio's share where that
// is more, so a dragged ratio holds while both fit.
//
// One exception, beside the control column: a reading whose full height
// leaves no room for the graph's minimum in the default window's area (a
// wide supply, the split) claims kReadingClaimHeight there (shared by the
// split), so that window keeps its graph; below that claim beside the graph
// such a reading is sized for the claim, so the graph's return shrinks no
// text. The column's own step may shrink a reading, there alone.
//
// The graph is left out where it does not fit the width (`graphFits`
// false: the readings take its place). Where the split view's sections
// would get less than kLegibleSectionHeight each, it shows the one its
// split favours (the supply at an even split) over the whole area. The
// children and their splitters never reach past `h` while it holds the
// readings' least heights. Each reading's texts are sized for its sizing
// height, at most its child's height; the sizing heights never fall as `h`
// grows.
struct ViewHeights {
    float measurement = 0;
    float psu = 0;
    float graph = 0;
    float measurementSizing = 0;
    float psuSizing = 0;
};

ViewHeights dmmViewHeights(float h, float splitRatio, bool showGraph, bool graphFits = true,
                           float fullHeight = kReadingClaimHeight, bool besideColumn = true);
ViewHeights psuViewHeights(float h, float splitRatio, bool showGraph, bool graphFits = true,
                           float fullHeight = kReadingClaimHeight, bool besideColumn = true);
// The split's sections stand at their cap from `psuFull`, `dmmFull` on; by
// default too tall for the default window's graph.
ViewHeights splitViewHeights(float h, float splitRatio, float psuDmmSplit, bool showGraph, bool graphFits = true,
                             float psuFull = kDefaultAreaHeight, float dmmFull = kDefaultAreaHeight,
                             bool besideColumn = true);

// A splitter drag of `dy` pixels over an area of height `h`; nothing changes
// while the area has no height.
float dragSplitRatio(float splitRatio, float dy, float h);
float dragPsuDmmSplit(float psuDmmSplit, float dy, float h, bool psuOnTop);

// The margins between the right column and the readout content, measured in
// a normal-layout frame. False (keep the previous ones) on a tiny display or
// when any margin lies outside 0..64.
struct Gutter {
    float left = 8, top = 8, right = 12, bottom = 8;
};
bool measureGutter(float cursorX, float cursorY, float availW, float availH, float displayW,
                   float displayH, Gutter& out);

// ---- fills that show ----

// What the frame loop clears to: transparent under the transparent look
// (bg_transparent or OBS mode), else the background colour, opaque.
Rgba frameClearColour(const Settings& s);
// The pixels a fill of `top` leaves over `under` when both are known
// exactly: `top` when it is opaque, `under` when it is fully transparent;
// nullopt (not known) for a blend.
std::optional<Rgba> filledOver(const Rgba& top, const std::optional<Rgba>& under);
// The colour to fill with over `beneath`: `fill` itself, or fully
// transparent (ImGui then draws nothing) when the fill would change no
// pixel: it is transparent, or it is opaque and `beneath` is known to be the
// same opaque colour in 8-bit channels.
Rgba visibleFill(const Rgba& fill, const std::optional<Rgba>& beneath);
