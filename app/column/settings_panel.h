#pragma once
// The settings panel's rules without a window: which sections a device type
// shows, the CSV interval line, the window-size limit from the monitors and
// the width and height fields, and the window-set status texts.
#include <optional>
#include <string>
#include <vector>

#include "acquisition/meter_state.h"
#include "app/window/obs_geometry.h"

// Meter-like types (their row in acquisition/device_kinds.cpp says so:
// Unknown, Multimeter, PsuWithMeter, BleMeter, SiglentDmm, UnitDmm and
// UnitUt880) get the readout's colour, border, ohms, font-size and position
// sections.
bool isMeterLikeType(DeviceType type);

// The device options section of a type, from its row; none for Unknown,
// Multimeter, BleMeter, SiglentDmm, UnitDmm, UnitUt880 and a value outside
// the enum.
std::optional<DeviceOptionsLayout> deviceOptionsFor(DeviceType type);

// The headings the panel draws for a type, in order.
std::vector<std::string> settingsHeadingsFor(DeviceType type);

inline constexpr const char* kCsvIntervalUnits[] = {"us", "ms", "s", "min", "hr"};
// The grey line under the interval: "0 = every reading", or the interval as
// the recorder uses it ("(1.5 s)", "(250 ms)", ...).
std::string csvIntervalText(double value, int unit);

// The monitors as the window sees them, for the window-size limit.
struct MonitorInfo {
    int x = 0, y = 0;           // position
    int width = 0, height = 0;  // current video mode
    int workWidth = 0, workHeight = 0;
    int workX = 0, workY = 0;  // the work area's position
};
struct MonitorLayout {
    std::vector<MonitorInfo> monitors;  // in the system's order
    int primary = 0;                    // index into monitors
    bool haveWindow = false;
    int fullScreenMonitor = -1;  // index when the window is full screen
    int windowX = 0, windowY = 0, windowWidth = 0, windowHeight = 0;
};
struct SizeLimit {
    int width = 3840, height = 2160;
};
// The work area of the window's monitor: the full-screen one, else the
// first whose rectangle holds the window's centre, else the primary; 3840 x
// 2160 without monitors, and for a work-area side of 200 or less.
SizeLimit windowSizeLimit(const MonitorLayout& layout);
// The index of that monitor; -1 without monitors.
int windowMonitorIndex(const MonitorLayout& layout);
// The work area of that monitor for a window at `r`, or the primary's for a
// window whose place is not known (null); empty without monitors.
WindowRect workAreaOf(MonitorLayout layout, const WindowRect* r);

// The width or height typed into its field: the text's leading decimal
// number, taken when above 99 and not above `limit`.
std::optional<int> acceptedWindowDimension(const char* text, int limit);

// What the restore does with a saved set: a window goes back to the port,
// device or transport it had (and waits there while the device is
// unplugged); one that had none looks for a port no other window keeps.
inline constexpr const char* kStartInObsTooltip =
    "Saves a preference only. On the next launch, the app loads with the control column hidden (Ctrl+O). "
    "Does not change this session \u2014 use Ctrl+O to toggle OBS now.";
inline constexpr const char* kWindowSetTooltip =
    "Global: remembers every Voltmirror window open now (serial, BLE, FNIRSI, or Siglent) and the serial port "
    "each one last used. You can save from any instance \u2014 same file for the whole app. Next cold start "
    "restores those windows on those ports even if the devices are unplugged.";
inline constexpr const char* kTransparencyHint =
    "OBS: Window Capture (Xcomposite or PipeWire) of this window, under a compositing desktop, keeps the "
    "transparency. Full orange border stays inset; area outside the border is keyed out (not cropped). Opacity = "
    "panel interior only. Add the capture source in OBS yourself: nothing here sets OBS up.";
inline constexpr const char* kWindowSetSavedStatus =
    "Saved. Next launch reopens these windows: each on the port or device it had (waiting there while it is "
    "unplugged), a window without one on a port no other window keeps.";
// The status after a failed save: the service's message, else "Save failed.".
std::string windowSetFailedStatus(const std::string& message);
// The standard-output line of a successful save.
std::string windowSetSavedLine(int instanceId);
