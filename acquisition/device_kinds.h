#pragma once
// The device kinds (MeterState::deviceType) and one row of traits a kind:
// the names the worker logs and the window shows, and the readout, settings
// and profile rules that follow from the kind alone. A new kind is its
// enumerator here and its row in device_kinds.cpp.
#include <cstdint>
#include <optional>
#include <span>

enum class DeviceType : int32_t {
    Unknown = 0,
    Multimeter = 1,
    PsuWithMeter = 2,
    Psu = 3,
    BleMeter = 4,
    FnirsiUsbMeter = 5,
    AvhzyUsbMeter = 6,
    JsonPowerMeter = 7,
    PldUsbcMeter = 8,
    MbmMeter = 9,
    SiglentDmm = 10,
    IbridgeA3 = 11,
    Q7Meter = 12,
    UnitDmm = 13,
    UnitUt880 = 14,
};

// The settings panel's device options section of a kind.
struct DeviceOptionsLayout {
    const char* heading = "";
    bool graphSource = false;     // "Graph Source:" radio buttons
    bool psuLabel = false;        // "Show PSU Label"
    bool sectionToggles = false;  // "PSU Section", "DMM Section", "PSU on Top"
    bool dmmSplit = false;        // "PSU/DMM Split:"
};

// The display defaults a new device profile of the kind starts from
// (app/settings/device_profiles.h).
enum class ProfileDefaults { None, PsuDisplay, UulPowerMax, PldUsbc };

// What the control column offers under its header.
enum class ColumnControls { None, Supply, ModeButtons, LiveMode };

struct DeviceKind {
    DeviceType type = DeviceType::Unknown;
    // "(type: ...)" on the serial worker's "Device:" line.
    const char* idnTypeName = "Unknown";
    const char* columnHeader = "Meter Control";
    bool headerShowsModel = false;  // the header is the id's model where it has one
    // The connected serial instrument's name in OPEN METER and in the window
    // title; null: named from its id.
    const char* listName = nullptr;
    const char* titleName = nullptr;
    // The background probe's answer for the kind's family.
    const char* probedName = nullptr;
    // Ids that begin so are bound by family: the probe reads no id of them
    // and names them probedName.
    const char* bindIdPrefix = nullptr;
    // The supply readout's title; a supply's shows only with "Show PSU Label".
    const char* readoutTitle = "";
    bool supply = false;  // output switch, set points, supply state
    bool usbPowerMeter = false;
    bool meterLike = false;  // the readout's colour, border, ohms, font and position settings
    bool keepsSupplyHistory = false;
    bool readoutBottomLine = true;  // the supply readout has a line under its values
    // A reading is shown while younger than this; 0: readings never age, a
    // missing one is waited for.
    int64_t readingAgeLimitMs = 501;
    std::optional<DeviceOptionsLayout> options;
    ProfileDefaults profileDefaults = ProfileDefaults::None;
    ColumnControls controls = ColumnControls::None;
};

// Every kind's row, in the order of the enumeration.
std::span<const DeviceKind> deviceKinds();
// The row of a kind; a value outside the enumeration gets a row of no names
// and no rules that is not meter-like and has no controls.
const DeviceKind& deviceKind(DeviceType type);

// The USB power meters: FNIRSI, AVHzY, JSON, PLD, MBM and iBridge.
inline bool isUsbPowerMeter(DeviceType t) { return deviceKind(t).usbPowerMeter; }
