/*
 * Holds the table of traits per device kind and looks rows up by using the enumeration value as
 * the index. That works only while row order matches DeviceType, which a compile-time check
 * enforces. Values outside the table get a separate fallback row, so a lookup always yields a
 * usable reference. All the data is constant and can be read from any thread without locking.
 */
#include "acquisition/device_kinds.h"

#include <iterator>

#include "acquisition/family_ids.h"

namespace {

using T = DeviceType;
using C = ColumnControls;
using P = ProfileDefaults;

// Shared by several USB meter rows. Only the heading is set, so the four option switches keep
// their false defaults.
constexpr DeviceOptionsLayout kUsbMeterOptions{"USB Power Meter Options"};

// A row names only what differs from the defaults in DeviceKind, and its designators must follow
// the member order there. A field left out still has an effect: Multimeter gives no
// readingAgeLimitMs and so gets 501, while SiglentDmm sets 0 explicitly to turn ageing off.
// Q7Meter uses the USB meter options but leaves usbPowerMeter unset, so isUsbPowerMeter() is false
// for it.
constexpr DeviceKind kDeviceKinds[] = {
    {.type = T::Unknown, .meterLike = true, .controls = C::ModeButtons},
    {.type = T::Multimeter, .idnTypeName = "Multimeter", .meterLike = true, .controls = C::ModeButtons},
    {.type = T::PsuWithMeter,
     .idnTypeName = "PSU+Meter",
     .columnHeader = "DC PSU + DMM",
     .readoutTitle = "Power Supply",
     .supply = true,
     .meterLike = true,
     .keepsSupplyHistory = true,
     .readingAgeLimitMs = 5001,
     .options = DeviceOptionsLayout{"PSU Options", true, true, true, true},
     .controls = C::Supply},
    {.type = T::Psu,
     .idnTypeName = "PSU",
     .columnHeader = "DC Power Supply",
     .readoutTitle = "Power Supply",
     .supply = true,
     .keepsSupplyHistory = true,
     .options = DeviceOptionsLayout{"PSU Options", false, true, false, false},
     .controls = C::Supply},
    {.type = T::BleMeter,
     .columnHeader = "BLE Meter",
     .meterLike = true,
     .readingAgeLimitMs = 3001,
     .controls = C::LiveMode},
    {.type = T::FnirsiUsbMeter,
     .columnHeader = "USB Power Meter",
     .readoutTitle = "USB Power Meter",
     .usbPowerMeter = true,
     .keepsSupplyHistory = true,
     .readingAgeLimitMs = 3001,
     .options = kUsbMeterOptions,
     .profileDefaults = P::PsuDisplay},
    {.type = T::AvhzyUsbMeter,
     .columnHeader = "USB Power Meter",
     .probedName = "AVHzY C3",
     .bindIdPrefix = kAvhzyNamedIdPrefix,
     .readoutTitle = "USB Power Meter",
     .usbPowerMeter = true,
     .keepsSupplyHistory = true,
     .readoutBottomLine = false,
     .readingAgeLimitMs = 3001,
     .options = kUsbMeterOptions,
     .profileDefaults = P::PsuDisplay},
    {.type = T::JsonPowerMeter,
     .idnTypeName = "POWER METER",
     .columnHeader = "POWER-MAC",
     .listName = "POWER-MAC",
     .titleName = "2UUL - POWER-MAC",
     .probedName = "POWER-MAC",
     .bindIdPrefix = kUulIdPrefix,
     .readoutTitle = "POWER METER",
     .usbPowerMeter = true,
     .keepsSupplyHistory = true,
     .readoutBottomLine = false,
     .readingAgeLimitMs = 3001,
     .options = DeviceOptionsLayout{"POWER-MAC Options"},
     .profileDefaults = P::UulPowerMax},
    {.type = T::PldUsbcMeter,
     .idnTypeName = "PLD USB-C",
     .columnHeader = "USB Power Meter",
     .listName = "PLD USB-C Meter",
     .titleName = "PLD USB-C Meter",
     .probedName = "PLD USB-C Meter",
     .bindIdPrefix = kPldIdPrefix,
     .readoutTitle = "USB Power Meter",
     .usbPowerMeter = true,
     .keepsSupplyHistory = true,
     .readoutBottomLine = false,
     .readingAgeLimitMs = 3001,
     .options = kUsbMeterOptions,
     .profileDefaults = P::PldUsbc},
    {.type = T::MbmMeter,
     .columnHeader = "MBM Meter",
     .listName = "MBM Meter",
     .titleName = "MBM Meter",
     .probedName = "MBM Meter",
     .bindIdPrefix = kMbmIdPrefix,
     .readoutTitle = "POWER METER",
     .usbPowerMeter = true,
     .keepsSupplyHistory = true,
     .readoutBottomLine = false,
     .readingAgeLimitMs = 3001,
     .options = kUsbMeterOptions,
     .profileDefaults = P::PsuDisplay},
    {.type = T::SiglentDmm, .meterLike = true, .readingAgeLimitMs = 0, .controls = C::ModeButtons},
    {.type = T::IbridgeA3,
     .columnHeader = "Qianli iBridge A3",
     .listName = "Qianli iBridge A3",
     .titleName = "Qianli iBridge A3",
     .probedName = "Qianli iBridge A3",
     .readoutTitle = "iBridge A3",
     .usbPowerMeter = true,
     .keepsSupplyHistory = true,
     .readingAgeLimitMs = 3001,
     .options = kUsbMeterOptions,
     .profileDefaults = P::PsuDisplay},
    {.type = T::Q7Meter,
     .columnHeader = "Orvik Q7",
     .listName = "Orvik Q7",
     .titleName = "Orvik Q7",
     .keepsSupplyHistory = true,
     .readingAgeLimitMs = 3001,
     .options = kUsbMeterOptions,
     .profileDefaults = P::PsuDisplay},
    {.type = T::UnitDmm,
     .idnTypeName = "UNI-T DMM",
     .columnHeader = "UNI-T DMM",
     .headerShowsModel = true,
     .meterLike = true,
     .readingAgeLimitMs = 3001,
     .controls = C::LiveMode},
    {.type = T::UnitUt880,
     .idnTypeName = "UNI-T UT880 SCPI",
     .columnHeader = "UNI-T DMM",
     .headerShowsModel = true,
     .meterLike = true,
     .readingAgeLimitMs = 3001,
     .controls = C::LiveMode},
};

// Compares each row's type with its index, so two swapped rows or a gap in the middle stop the
// build.
constexpr bool rowsInEnumerationOrder() {
    for (size_t i = 0; i < std::size(kDeviceKinds); ++i)
        if (static_cast<size_t>(kDeviceKinds[i].type) != i) return false;
    // The loop cannot notice a missing last row, so the size is compared as well: UnitUt880 is 14,
    // which calls for 15 rows. A kind appended after it, with its row, must also take its place in
    // this line.
    return std::size(kDeviceKinds) == static_cast<size_t>(DeviceType::UnitUt880) + 1;
}
static_assert(rowsInEnumerationOrder(), "one row per DeviceType, in its order");

// Consists of the defaults alone. It differs from the Unknown row, which is meter-like and offers
// the mode buttons.
constexpr DeviceKind kUnlistedKind{};

}  // namespace

// The span refers to static storage, so it stays valid for the whole run of the program.
std::span<const DeviceKind> deviceKinds() { return kDeviceKinds; }

// The cast to an unsigned type lets one comparison cover both ends: -1 becomes a huge index and 15
// is just past the table, and both get kUnlistedKind. The returned reference never dangles, since
// both sources are static.
const DeviceKind& deviceKind(DeviceType type) {
    const auto i = static_cast<size_t>(type);
    return i < std::size(kDeviceKinds) ? kDeviceKinds[i] : kUnlistedKind;
}
