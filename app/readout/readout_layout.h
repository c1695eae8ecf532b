#pragma once
// The readout area's layout rules, without a window: which view a frame
// shows, the heights of its children, splitter drags and the measured OBS
// margins.
#include <functional>
#include <limits>
#include <optional>
#include <vector>

#include "acquisition/meter_state.h"
#include "app/settings/settings.h"

inline constexpr float kControlColumnWidth = 370.0f;
inline constexpr float kSplitterHeight = 12.0f;
// A splitter with its spacing, in the single-split layouts.
inline constexpr float kSplitterAllowance = 42.0f;
inline constexpr float kMinReadoutHeight = 200.0f;
inline constexpr float kMinSectionHeight = 100.0f;
// The height a reading claims before the graph may come beside it, where
// it does not stand at its full size in less; the split's two sections
// share it by the split. Over a 300 px window's readout area (284 px), so
// that a strip that high draws its reading as with the graph off, and
// under a 550 px (half-height) window's beside the graph at its minimum
// (292 px), so that such a window keeps the graph: its texts gain at most a
// few per cent without it.
inline constexpr float kReadingClaimHeight = 288.0f;
// No such height: a reading is never sized as alone beside the graph.
inline constexpr float kNoFullHeight = std::numeric_limits<float>::infinity();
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
// "fill the rest" to ImGui). The readings come first: the graph takes only
// room a reading no longer needs. It comes where, beside the graph at its
// minimum (200 px, 100 in the split view), a single view's reading keeps
// the height at which its texts stand at their full size (`fullHeight`) or
// kReadingClaimHeight, whichever is less, and the split's sections that
// claim shared by their split; it is left out where it does not fit the width
// (`graphFits` false: the readings take its place). Beside the graph a
// reading keeps its split ratio's share, and its full height wherever the
// area holds that beside the graph's minimum. Where the split view's
// sections would get less than kLegibleSectionHeight each, it shows the one
// its split favours (the supply at an even split) over the whole area. The
// children and their splitters never reach past `h` while it holds the
// readings' least heights.
//
// Each reading's texts are sized for its sizing height, at most its child's
// height but as below: while the graph is wanted and left out, no more than the reading
// keeps once it comes. Where the reading's claim covers the area that is the
// whole area, so the reading is drawn as with the graph off; the sizing
// heights never fall as `h` grows, and the graph's or a section's return
// shrinks no text.
//
// In a window too narrow for the control column (`aloneFull` and the
// split's `psuAlone`, `dmmAlone`: the height at which a reading's texts
// stand at the sizes the widest such window leaves them), a reading whose
// child beside the graph is that high is sized as with the graph off, for
// the whole area: the texts a narrower width leaves it fit its child
// there, so the graph takes nothing from them. Its sizing height is then
// its height with the graph off, as a rule more than its child's. The
// split's sections claim those heights beside the graph (each its shared
// claim where more) wherever the area beside the graph's minimum holds
// both: the split shares what is over them and the graph takes the rest,
// so the graph comes where it did without them and the sections' sizing
// heights never fall as `h` grows.
struct ViewHeights {
    float measurement = 0;
    float psu = 0;
    float graph = 0;
    float measurementSizing = 0;
    float psuSizing = 0;
};

// `usable` is the height at which the reading's texts stand at the sizes
// this width leaves them: beside the graph the reading takes no more than
// that (its claim aside), and the graph takes the rest.
ViewHeights dmmViewHeights(float h, float splitRatio, bool showGraph, bool graphFits = true,
                           float fullHeight = kReadingClaimHeight, float aloneFull = kNoFullHeight,
                           float usable = kNoFullHeight);
ViewHeights psuViewHeights(float h, float splitRatio, bool showGraph, bool graphFits = true,
                           float fullHeight = kReadingClaimHeight, float aloneFull = kNoFullHeight,
                           float usable = kNoFullHeight);

// The least child height, up to `upTo`, at which texts that take the sizes
// `sizesAt(h)` in a child h high stand at their sizes there: the height they
// can use at their width.
float heightTextsUse(const std::function<std::vector<float>(float)>& sizesAt, float upTo);

// The child height a reading's texts use when sized for a height `x` (at
// most `x`): heightTextsUse up to `x`.
using TextsUse = std::function<float(float x)>;

// `psuUses` and `dmmUses`: each section's; beside the graph a section takes
// no more (its claim aside), and the graph the rest. Without them, the
// heights they are sized for.
ViewHeights splitViewHeights(float h, float splitRatio, float psuDmmSplit, bool showGraph, bool graphFits = true,
                             float psuAlone = kNoFullHeight, float dmmAlone = kNoFullHeight,
                             const TextsUse& psuUses = {}, const TextsUse& dmmUses = {});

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
