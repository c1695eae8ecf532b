#pragma once
// Device profiles: which file a device's settings live in, and the display
// defaults a new profile of some device types starts from.
#include <string>

#include "acquisition/meter_state.h"
#include "app/settings/settings.h"

// The profile's file name for an identification text, such as
// ".gaugepost-ORVIK-Q7.conf" or ".gaugepost-XDM1041-24010001.conf". Device
// text can never leave the profile folder: '/', '\', NUL and other control
// characters become '_' and the name is capped in length.
std::string deviceProfileFileName(const std::string& deviceId);

// The display defaults a device of a type gets when its profile is new: the
// PSU display set (types 5, 6, 9, 11, 12), the POWER-MAC set (7) and the PLD
// USB-C set (8); other types change nothing. A set takes the key table's
// default (config_file.cpp) for every key it gives no value of its own.
void applyNewDeviceDefaults(Settings& s, DeviceType type);
// The factory sets of the two USB power meters.
void applyUulPowerMaxDefaults(Settings& s);
void applyPldUsbcDefaults(Settings& s);
