#pragma once
// The readout area's layout rules, without a window: which view a frame
// shows, the heights of its children, splitter drags and the measured OBS
// margins.
#include <optional>

#include "acquisition/meter_state.h"
#include "app/settings.h"

inline constexpr float kControlColumnWidth = 370.0f;
inline constexpr float kSplitterHeight = 12.0f;
// A splitter with its spacing, in the single-split layouts.
inline constexpr float kSplitterAllowance = 42.0f;
inline constexpr float kMinReadoutHeight = 200.0f;
inline constexpr float kMinSectionHeight = 100.0f;
// The least height a reading keeps beside a graph, in the narrowest readout
// and in a wide one: the graph is left out rather than take it.
inline constexpr float kLegibleReadoutHeight = 140.0f;
inline constexpr float kWideLegibleReadoutHeight = 250.0f;
// That least height per pixel of the readout's sizing width, between the two.
inline constexpr float kLegibleHeightPerWidth = 0.2f;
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

// The least height a reading keeps beside a graph in a readout whose texts
// are sized for `sizingWidth`: never less as the width grows, so a wider
// window can only hide the graph, and the reading it then draws is sized for
// at least the height it had beside the graph.
float legibleReadoutHeight(float sizingWidth);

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
// "fill the rest" to ImGui). The readings come first: the graph shrinks to
// its minimum (200 px, 100 in the split view) before a reading shrinks, and
// is left out where a reading would get less than `legible` (at least
// kLegibleReadoutHeight; kMinSectionHeight per section in the split view,
// whose favoured section can hold more beside the graph than a wider
// minimum would leave it at the graph's return), or where it does not
// fit the width (`graphFits` false: the readings take its place). Where the
// split view's sections would get less than kLegibleSectionHeight each, it
// shows the one its split favours (the supply at an even split) over the
// whole area. The children and their splitters never reach past `h` while
// it holds the readings' least heights.
//
// Each reading's texts are sized for its sizing height, at most its child's
// height: no more than it keeps once what is left out for want of room (the
// graph while it is wanted, the other section) comes back. So the sizing
// heights never fall as `h` grows, and the graph's or a section's return
// shrinks no text.
struct ViewHeights {
    float measurement = 0;
    float psu = 0;
    float graph = 0;
    float measurementSizing = 0;
    float psuSizing = 0;
};

ViewHeights dmmViewHeights(float h, float splitRatio, bool showGraph, bool graphFits = true,
                           float legible = kLegibleReadoutHeight);
ViewHeights psuViewHeights(float h, float splitRatio, bool showGraph, bool graphFits = true,
                           float legible = kLegibleReadoutHeight);
ViewHeights splitViewHeights(float h, float splitRatio, float psuDmmSplit, bool showGraph, bool graphFits = true);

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
