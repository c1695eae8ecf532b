// The device kinds' rows: one for every DeviceType, and the names and rules
// the window and the serial worker read from them, kind by kind.
#include <gtest/gtest.h>

#include <string>

#include "acquisition/device_kinds.h"
#include "app/column/control_column.h"
#include "app/sources/device_ids.h"
#include "app/settings/device_profiles.h"
#include "app/graph/graph_series.h"
#include "app/readout/psu_readout.h"
#include "app/readout/reading_rules.h"
#include "app/column/settings_panel.h"
#include "app/window/window_title.h"

namespace {

using T = DeviceType;
using C = ColumnControls;
using P = ProfileDefaults;

// One row of expected results, which NamesAndRulesByKind compares with the kind table and with the
// functions that answer per type. The id-dependent names hold for an id with no comma-separated
// fields, so they are the fallbacks, not model names.
struct KindCase {
    // Held as a plain number and cast to DeviceType in the test, so that values with no
    // enumerator, 15 and 99, can be listed too.
    int type;
    const char* idnTypeName;  // "(type: ...)" of the serial worker's "Device:" line
    const char* header;       // the control column's, for an id without a model
    const char* listName;     // OPEN METER's for an id without a model
    const char* titleName;    // the window title's for such an id; "" for none
    const char* readoutTitle;  // with "Show PSU Label"
    // Also the expected value of the kind's supply flag: the rows that lose their title without
    // the label are the ones flagged as supplies.
    bool titleNeedsLabel;      // without it the title is empty
    bool bottomLine;
    bool meterLike;
    const char* options;  // the device options heading; null for none
    // Independent of usbPowerMeter: types 2, 3 and 12 keep a supply history without counting as
    // USB power meters.
    bool supplyHistory;
    bool usbPowerMeter;
    // The limit itself is already too old: with 501, a reading aged 500 ms still shows and one
    // aged 501 ms does not.
    int64_t freshMs;  // readings shown while younger; 0: never age
    P profile;
    C controls;
};

constexpr const char* kUsbOptions = "USB Power Meter Options";

// Every kind, and two values outside the enumeration.
constexpr KindCase kKinds[] = {
    {0, "Unknown", "Meter Control", "OWON", "", "", false, true, true, nullptr, false, false, 501, P::None,
     C::ModeButtons},
    {1, "Multimeter", "Meter Control", "OWON", "", "", false, true, true, nullptr, false, false, 501, P::None,
     C::ModeButtons},
    {2, "PSU+Meter", "DC PSU + DMM", "OWON", "", "Power Supply", true, true, true, "PSU Options", true, false, 5001,
     P::None, C::Supply},
    {3, "PSU", "DC Power Supply", "OWON", "", "Power Supply", true, true, false, "PSU Options", true, false, 501,
     P::None, C::Supply},
    {4, "Unknown", "BLE Meter", "OWON", "", "", false, true, true, nullptr, false, false, 3001, P::None,
     C::LiveMode},
    {5, "Unknown", "USB Power Meter", "OWON", "", "USB Power Meter", false, true, false, kUsbOptions, true, true,
     3001, P::PsuDisplay, C::None},
    {6, "Unknown", "USB Power Meter", "AVHzY C3", "AVHzY C3", "USB Power Meter", false, false, false, kUsbOptions,
     true, true, 3001, P::PsuDisplay, C::None},
    {7, "POWER METER", "POWER-MAC", "POWER-MAC", "2UUL - POWER-MAC", "POWER METER", false, false, false,
     "POWER-MAC Options", true, true, 3001, P::UulPowerMax, C::None},
    {8, "PLD USB-C", "USB Power Meter", "PLD USB-C Meter", "PLD USB-C Meter", "USB Power Meter", false, false, false,
     kUsbOptions, true, true, 3001, P::PldUsbc, C::None},
    {9, "Unknown", "MBM Meter", "MBM Meter", "MBM Meter", "POWER METER", false, false, false, kUsbOptions, true, true,
     3001, P::PsuDisplay, C::None},
    {10, "Unknown", "Meter Control", "OWON", "", "", false, true, true, nullptr, false, false, 0, P::None,
     C::ModeButtons},
    {11, "Unknown", "Qianli iBridge A3", "Qianli iBridge A3", "Qianli iBridge A3", "iBridge A3", false, true, false,
     kUsbOptions, true, true, 3001, P::PsuDisplay, C::None},
    {12, "Unknown", "Orvik Q7", "Orvik Q7", "Orvik Q7", "", false, true, false, kUsbOptions, true, false, 3001,
     P::PsuDisplay, C::None},
    {13, "UNI-T DMM", "UNI-T DMM", "OWON", "", "", false, true, true, nullptr, false, false, 3001, P::None,
     C::LiveMode},
    {14, "UNI-T UT880 SCPI", "UNI-T DMM", "OWON", "", "", false, true, true, nullptr, false, false, 3001, P::None,
     C::LiveMode},
    {15, "Unknown", "Meter Control", "OWON", "", "", false, true, false, nullptr, false, false, 501, P::None,
     C::None},
    {99, "Unknown", "Meter Control", "OWON", "", "", false, true, false, nullptr, false, false, 501, P::None,
     C::None},
};
// Types 0 to 14 have a table row of their own; 15 and 99 in kKinds test the fallback. That
// fallback differs from type 0: it is not meter-like and has no controls. A new kind needs this
// count raised, and 15 then stops being an outside value.
constexpr int kListedKinds = 15;

// Which display set applyNewDeviceDefaults gave, told by what it changed.
P appliedProfileDefaults(T type) {
    // The starting values are markers, each the opposite of what a later check looks for. The
    // order of the checks matters: an unchanged scale of 3 means nothing was applied, then a
    // section still hidden means PsuDisplay, and only after that does the graph flag tell the last
    // two sets apart. Type 8, for example, must change the scale, show the section and turn the
    // graph off to come out as PldUsbc. A set that itself wrote a scale of 3 would be mistaken for
    // None.
    Settings s;
    s.psu_font_scale = 3;
    s.psu_section_visible = false;
    s.show_graph = true;
    applyNewDeviceDefaults(s, type);
    if (s.psu_font_scale == 3) return P::None;
    if (!s.psu_section_visible) return P::PsuDisplay;
    return s.show_graph ? P::UulPowerMax : P::PldUsbc;
}

// Decides the readout for a connected device holding a reading of 1 V DC, so that only the type,
// the age and the validity vary between calls.
ReadoutState readoutAt(T type, int64_t ageMs, bool readingValid = true) {
    ReadoutInputs in;
    in.connected = true;
    in.deviceType = type;
    in.readingValid = readingValid;
    in.value = 1;
    in.readingMode = MeterMode::VoltsDC;
    // The product is computed in 64 bits: the one-hour age used below is 3.6e12 ns, far beyond a
    // 32-bit int.
    in.ageNs = ageMs * 1'000'000;
    return decideReadoutState(in);
}

TEST(DeviceKinds, EveryTypeHasExactlyOneRow) {
    // Fatal on mismatch, because the loop below indexes the table up to this count.
    ASSERT_EQ(deviceKinds().size(), static_cast<size_t>(kListedKinds));
    for (int t = 0; t < kListedKinds; ++t) {
        int rows = 0;
        // Counts matches over the whole table, so a duplicated type gives 2 and a missing one 0,
        // even when the total size is right.
        for (const DeviceKind& k : deviceKinds()) rows += k.type == static_cast<T>(t);
        EXPECT_EQ(rows, 1) << t;
        // Compares addresses, not contents: the lookup must return the table's own element, and
        // the rows must stand in the order of the enumeration's values.
        EXPECT_EQ(&deviceKind(static_cast<T>(t)), &deviceKinds()[t]) << t;
    }
}

TEST(DeviceKinds, NamesAndRulesByKind) {
    for (const KindCase& c : kKinds) {
        SCOPED_TRACE("type " + std::to_string(c.type));
        const auto t = static_cast<T>(c.type);
        const DeviceKind& kind = deviceKind(t);
        EXPECT_STREQ(kind.idnTypeName, c.idnTypeName);
        EXPECT_EQ(controlColumnHeader(t, "LONE-ID"), c.header);
        EXPECT_EQ(serialDeviceName(DeviceNameIn::DeviceList, t, "LONE-ID", ""), c.listName);
        EXPECT_EQ(serialDeviceName(DeviceNameIn::Title, t, "LONE-ID", ""), c.titleName);
        TitleInputs title;
        title.serialRunning = true;
        title.deviceId = "LONE-ID";
        title.deviceType = t;
        // The separator appears only with a name: type 6 expects the base title plus " | AVHzY
        // C3", type 1 the base title alone.
        EXPECT_EQ(windowTitleFor(title), baseWindowTitle() + (*c.titleName ? std::string(" | ") + c.titleName : ""));
        EXPECT_STREQ(psuReadoutTitle(t, true), c.readoutTitle);
        // Type 3 has "Power Supply" with the label and an empty title without it, while type 5
        // keeps "USB Power Meter" either way.
        EXPECT_STREQ(psuReadoutTitle(t, false), c.titleNeedsLabel ? "" : c.readoutTitle);
        EXPECT_EQ(kind.supply, c.titleNeedsLabel);
        EXPECT_EQ(psuHasBottomLine(t), c.bottomLine);
        EXPECT_EQ(isMeterLikeType(t), c.meterLike);
        const auto options = deviceOptionsFor(t);
        EXPECT_EQ(options.has_value(), c.options != nullptr);
        // A mismatch in presence is already reported above and does not stop the test, so this
        // guard keeps an empty optional or a null heading from being read.
        if (options && c.options) {
            EXPECT_STREQ(options->heading, c.options);
        }
        EXPECT_EQ(keepsSupplyHistory(t), c.supplyHistory);
        EXPECT_EQ(isUsbPowerMeter(t), c.usbPowerMeter);
        if (c.freshMs > 0) {
            // Both sides of the limit are probed. For type 2 an age of 5000 ms must give some
            // state other than NoReading, and 5001 ms must give NoReading.
            EXPECT_NE(readoutAt(t, c.freshMs - 1), ReadoutState::NoReading);
            EXPECT_EQ(readoutAt(t, c.freshMs), ReadoutState::NoReading);
        } else {
            // For a kind whose readings never age, an hour-old reading still shows as a value; an
            // invalid one gives Waiting even at age 0.
            EXPECT_EQ(readoutAt(t, 3'600'000), ReadoutState::Value);
            EXPECT_EQ(readoutAt(t, 0, false), ReadoutState::Waiting);
        }
        EXPECT_EQ(appliedProfileDefaults(t), c.profile);
        EXPECT_EQ(kind.controls, c.controls);
    }
}

// Here the ids carry model fields. The UNI-T kinds put the model in the column header, whereas a
// multimeter keeps "Meter Control" there and shows its model only in the device list.
TEST(DeviceKinds, HeadersOfModelNamedKinds) {
    EXPECT_EQ(controlColumnHeader(T::UnitDmm, "UNIT,UT61E+,,0"), "UT61E+");
    EXPECT_EQ(controlColumnHeader(T::UnitUt880, "UNI-T,UT8804N,C2105,V1"), "UT8804N");
    EXPECT_EQ(controlColumnHeader(T::Multimeter, "OWON,XDM1041,1,2"), "Meter Control");
    EXPECT_EQ(serialDeviceName(DeviceNameIn::DeviceList, T::Multimeter, "OWON,XDM1041,1,2", ""), "XDM1041");
    // The second field is not used as it stands: "POWER METER" is listed as "POWER-MAC".
    EXPECT_EQ(serialDeviceName(DeviceNameIn::DeviceList, T::JsonPowerMeter, "2UUL,POWER METER,ttyUSB0,0", ""), "POWER-MAC");
    EXPECT_EQ(serialDeviceName(DeviceNameIn::DeviceList, T::AvhzyUsbMeter, "AVHzY USB Meter", ""), "AVHzY CT-2");
}

// The bound families: the probe's name for them, and which ids share one.
TEST(DeviceKinds, BindFamilies) {
    const struct {
        const char* id;
        const char* probedName;  // null: not bound by family
    } cases[] = {
        {"PLD,USB-C Meter,ttyUSB0,0", "PLD USB-C Meter"},
        {"MBM,Main Board Medic,ttyACM0,0", "MBM Meter"},
        {"2UUL,POWER METER,ttyUSB1,0", "POWER-MAC"},
        {"AVHzY,C3,bench,0", "AVHzY C3"},
        {"AVHzY USB Meter (C3)", nullptr},
        {"Qianli,iBridge A3,ttyACM1,0", nullptr},
        {"Orvik,Q7,0", nullptr},
        {"Riden,RD6006,00012345,1.41", nullptr},
        {"OWON,XDM1041,1,2", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const char* name = bindFamilyProbedName(c.id);
        EXPECT_EQ(name != nullptr, c.probedName != nullptr);
        // Both pointers must be set before their text is compared; a difference in presence was
        // reported by the check above.
        if (name && c.probedName) {
            EXPECT_STREQ(name, c.probedName);
        }
        // An id outside the bound families does not match even itself, so this function cannot
        // serve as a plain equality test on ids.
        EXPECT_EQ(sameBindFamily(c.id, c.id), c.probedName != nullptr);
    }
    // The family decides, not the port: the same meter on ttyUSB0 and ttyUSB3 matches, while two
    // families on ttyUSB0 do not.
    EXPECT_TRUE(sameBindFamily("PLD,USB-C Meter,ttyUSB0,0", "PLD,USB-C Meter,ttyUSB3,0"));
    EXPECT_FALSE(sameBindFamily("PLD,USB-C Meter,ttyUSB0,0", "MBM,Main Board Medic,ttyUSB0,0"));
}

}  // namespace
