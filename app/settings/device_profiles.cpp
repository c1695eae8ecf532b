/*
 * Turns a device's identification text into the name of its profile file, and fills in starting
 * display settings by device type. The naming path tests known prefixes first, then splits on
 * whether the text has a comma, and cleans the result before adding the fixed prefix and
 * extension. The defaults path writes into the caller's Settings through the key table and touches
 * no file.
 */
#include "app/settings/device_profiles.h"

#include "acquisition/family_ids.h"
#include "app/settings/config_file.h"
#include "app/sources/device_ids.h"

namespace {

// Longest profile name taken from device text, in bytes.
constexpr size_t kMaxProfileName = 120;

// Bytes from 0x80 up pass, so UTF-8 names survive the replacement.
bool unsafeByte(unsigned char c) { return c < 0x20 || c == 0x7F || c == '/' || c == '\\'; }

std::string safeProfileName(std::string name) {
    for (char& c : name) {
        if (unsafeByte(static_cast<unsigned char>(c))) c = '_';
    }
    if (name.size() > kMaxProfileName) {
        // name[cut] is the first byte dropped; while it is a continuation byte the cut moves back
        // to the character's lead byte. A three-byte character at bytes 118 to 120 gives a cut of
        // 118, dropping it whole.
        size_t cut = kMaxProfileName;
        // Do not split a UTF-8 sequence.
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
        name.resize(cut);
    }
    return name;
}

// Trims the ends first, so only inner spaces become underscores: "A (B)\n" gives "A__B_". Blank
// text gets a fixed name.
std::string commaLessName(const std::string& id) {
    const size_t b = id.find_first_not_of("\n\r ");
    if (b == std::string::npos) return "FNIRSI";
    const size_t e = id.find_last_not_of("\n\r ");
    std::string name = id.substr(b, e - b + 1);
    for (char& c : name) {
        if (c == '(' || c == ')' || c == ' ') c = '_';
    }
    return name;
}

std::string commaName(const std::string& id) {
    std::string name = extractModelName(id);
    if (name.empty()) name = "unknown";
    const std::string serial = titleSerialField(id);
    // Without a serial the dash is left out too, so such devices with the same model name share
    // one profile.
    if (!serial.empty()) name += "-" + serial;
    return name;
}

// Leaves graph, section visibility and split settings as they are.
void applyPsuDisplayDefaults(Settings& s) {
    applyKeyDefaults(s, {"psu_show_voltage", "psu_show_current", "psu_show_power", "psu_border_color",
                         "psu_show_labels", "psu_voltage_color", "psu_font_scale", "psu_readout_offset_x",
                         "psu_readout_offset_y", "psu_current_color", "psu_power_color"});
}

// What both USB power meter sets share.
void applyPowerMeterCommon(Settings& s) {
    applyKeyDefaults(s, {"graph_resizes", "graph_source", "psu_show_voltage", "psu_show_current", "psu_show_power",
                         "psu_section_visible", "dmm_section_visible", "psu_on_top", "psu_border_color",
                         "psu_voltage_color", "psu_current_color", "psu_power_color", "psu_show_labels",
                         "psu_show_psu_label", "psu_max_color", "psu_max_font_scale", "psu_dmm_split"});
}

}  // namespace

std::string deviceProfileFileName(const std::string& id) {
    // Ids with one of these prefixes share one file per prefix, whatever follows it, even a comma.
    if (id.starts_with(kQ7IdPrefix)) return ".gaugepost-ORVIK-Q7.conf";
    if (id.starts_with(kPldIdPrefix)) return ".gaugepost-PLD-USB-C-Meter.conf";
    if (id.starts_with(kMbmIdPrefix)) return ".gaugepost-MBM-Meter.conf";
    std::string name = id.find(',') == std::string::npos ? commaLessName(id) : commaName(id);
    return ".gaugepost-" + safeProfileName(std::move(name)) + ".conf";
}

void applyUulPowerMaxDefaults(Settings& s) {
    applyPowerMeterCommon(s);
    applyKeyDefaults(s, {"show_graph"});
    applyKeyValues(s, {{"split_ratio", "0.590752"},
                       {"psu_font_scale", "14.2"},
                       {"psu_readout_offset_x", "-1"},
                       {"psu_readout_offset_y", "-0.1"},
                       {"psu_show_max", "1"}});
}

// Covers the same keys as applyUulPowerMaxDefaults, so applying one set after the other leaves no
// value behind from the first.
void applyPldUsbcDefaults(Settings& s) {
    applyPowerMeterCommon(s);
    applyKeyDefaults(s, {"split_ratio", "psu_font_scale", "psu_readout_offset_x", "psu_readout_offset_y",
                         "psu_show_max"});
    applyKeyValues(s, {{"show_graph", "0"}});
}

void applyNewDeviceDefaults(Settings& s, DeviceType type) {
    switch (deviceKind(type).profileDefaults) {
    case ProfileDefaults::PsuDisplay: applyPsuDisplayDefaults(s); break;
    case ProfileDefaults::UulPowerMax: applyUulPowerMaxDefaults(s); break;
    case ProfileDefaults::PldUsbc: applyPldUsbcDefaults(s); break;
    case ProfileDefaults::None: break;
    }
}
