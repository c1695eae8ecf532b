#pragma once
// The control column's rules without a window: its header, the measuring
// function buttons and their commands, the supply's set-point commands, the
// device list ("OPEN METER") and the graph toggle's resize.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "acquisition/meter_state.h"
#include "app/sources/window_rule.h"

// "Meter Control", "DC PSU + DMM", ... by device type; UNI-T meters (13, 14)
// show their model, else "UNI-T DMM".
std::string controlColumnHeader(DeviceType type, const std::string& deviceId);

// The model line under the header: the model as shown (shownModelName), else
// the whole id.
std::string controlColumnModelLine(const std::string& deviceId, const std::string& deviceModel);

struct ModeButton {
    const char* label;
    MeterMode mode;
    const char* command;
};

// A multimeter's buttons (types 0, 1, 10), one per line, in order.
std::span<const ModeButton> dmmModeButtons();
// The command a multimeter button sends: "Temp" asks a Siglent DMM for
// "CONF:TEMP\n", every other meter for an RTD.
const char* dmmModeCommand(const ModeButton& button, DeviceType type);
// The "DMM Mode" row of a supply with a built-in meter (type 2).
std::span<const ModeButton> psuMeterModeButtons();

// A supply's output command: the button shows the state before the press.
const char* psuOutputCommand(bool outputOnShown);

// The set-point command for a value entered in a field ("VOLT", "CURR").
// The field is clamped in place to 0..maxValue and the command written with
// two decimals and a '.' whatever the locale. A value that is no number
// (NaN, infinite) is set to 0 and sends nothing.
std::optional<std::string> psuSetpointCommand(const char* verb, float& value, float maxValue);

// "Mode: %s" after the supply's regulation state: its colour.
void psuStateColor(int32_t state, float rgba[4]);

// A Siglent DMM's name: the second comma field of its id, untrimmed; the
// whole id when it holds no comma.
std::string siglentModelField(const std::string& deviceId);


// The device list's entries, built from one frame's copies.
struct DeviceListInputs {
    DeviceType type = DeviceType::Unknown;
    std::string deviceId;
    std::string deviceModel;  // MeterState::deviceModel
    std::string portName;
    bool serialRunning = false;
    // Whether a probe pass runs now.
    bool probeRunning = false;
    // The readout shows the instrument this window waits for.
    bool waitsForOwn = false;
    // The serial instruments' entries and the notes on the ports this window
    // left, as the window rule gives them (app/sources/window_rule.h).
    std::vector<MeterRow> meterRows;
    std::vector<std::string> notes;
    // Serial ports whose last open found them held by another program.
    std::vector<std::string> busyPorts;
    // The launch arguments of entries whose window was just started and
    // has not got its instrument yet: shown as opening, they open nothing
    // more.
    std::set<std::string> opening;
    // Serial ports whose last open was refused for want of permission, and
    // what gives access to each (gp::serial::deniedPortFix; the dialout
    // group's advice where none is given).
    std::vector<std::string> deniedPorts;
    std::map<std::string, std::string> accessFixes;
    // The worker rows: running and status, and whether this window asked
    // for (or was started with) the source.
    struct Worker {
        bool running = false;
        WorkerStatus status = WorkerStatus::Idle;
        bool selected = false;
    };
    Worker ble, fnirsi, q7, usbtmc, unit;
    // Cached presence: Q7 is 0 absent, 1 present, 2 held by another program.
    bool fnirsiPresent = false, siglentPresent = false, unitPresent = false;
    int q7Presence = 0;
};

struct DeviceListEntry {
    enum class Kind { Button, Text };
    enum class Look { Normal, Connected, Busy, Scanning, NoneFound, NoAccess };
    enum class Action { None, Launch, TakeSiglent };
    Kind kind = Kind::Button;
    Look look = Look::Normal;
    std::string label;  // ImGui label (may carry a hidden "##" id)
    Action action = Action::None;
    std::string launchArgs;  // for Launch: a probed instrument's port and id
    bool spacingBefore = false;
};

std::vector<DeviceListEntry> deviceListEntries(const DeviceListInputs& in);

// A button's text broken at blanks into lines no wider than `width` by
// `widthOf` (the blanks at a break left out; a word wider than that stands
// alone on its line).
std::string wrapAtBlanks(const std::string& text, float width, const std::function<float(const std::string&)>& widthOf);

// The size the "Graph" toggle asks for when the graph resizes the window:
// hiding it takes away the graph's share, showing it gives it back.
struct WindowSize {
    int width = 0, height = 0;
};
WindowSize graphToggleSize(bool graphNowShown, int windowWidth, int windowHeight, float splitRatio);
