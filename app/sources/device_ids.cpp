/*
 * Cuts comma-separated identification texts into fields and names or compares instruments from
 * them. The helpers field() and trimmed() do the text work; the naming functions then try one
 * source after another until one gives a name. Binding is judged in two ways: deviceIdBindMatch()
 * looks for the same instrument, while sameBindFamily() only asks whether both ids start with the
 * same prefix from deviceKinds(). The functions keep no state of their own.
 */
#include "app/sources/device_ids.h"

#include <algorithm>

#include "acquisition/avhzy_frames.h"
#include "acquisition/device_kinds.h"
#include "acquisition/family_ids.h"
#include "common/ascii.h"
#include "common/paths.h"

namespace {

// Field n (from 1): after the (n-1)-th comma up to the n-th comma or the end.
// `found` is false when the text has fewer than n-1 commas.
std::string field(const std::string& text, int n, bool* found = nullptr) {
    size_t start = 0;
    // Each turn steps over one comma. For "Riden,RD6006,123" and n = 3, start goes 0, 6, 13 and
    // the rest, "123", is the field.
    for (int i = 1; i < n; ++i) {
        const size_t comma = text.find(',', start);
        if (comma == std::string::npos) {
            if (found) *found = false;
            return {};
        }
        start = comma + 1;
    }
    if (found) *found = true;
    const size_t end = text.find(',', start);
    // A text ending in a comma leaves start at its size, which substr accepts, so the last field
    // is then found but empty.
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string trimmed(const std::string& s, const char* lead, const char* trail) {
    const size_t b = s.find_first_not_of(lead);
    if (b == std::string::npos) return {};
    const size_t e = s.find_last_not_of(trail);
    // The two blank sets can differ, so this end needs its own test: "\n" with " " as lead and
    // kIdBlanks as trail has a first character to keep but no last one.
    if (e == std::string::npos || e < b) return {};
    return s.substr(b, e - b + 1);
}

constexpr const char* kIdBlanks = "\n\r ";

// The kind whose ids are bound by family and begin as `id` does; null for
// any other id.
const DeviceKind* bindFamilyOf(const std::string& id) {
    // Kinds without a prefix are passed over, and the first match in table order wins.
    for (const DeviceKind& kind : deviceKinds())
        if (kind.bindIdPrefix && id.starts_with(kind.bindIdPrefix)) return &kind;
    return nullptr;
}

}  // namespace

std::string sanitizeConfigOneLineValue(const std::string& value) {
    std::string s;
    s.reserve(value.size());
    for (char c : value) {
        // Line breaks go wherever they stand, so "a\nb" becomes "ab". Trimming comes afterwards,
        // so the blank in "x \n" goes too.
        if (c != '\r' && c != '\n') s += c;
    }
    return trimmed(s, " \t", " \t");
}

std::string extractModelName(const std::string& deviceId) {
    return trimmed(field(deviceId, 2), kIdBlanks, kIdBlanks);
}

std::string shownModelName(const std::string& deviceId, const std::string& deviceModel) {
    return deviceModel.empty() ? extractModelName(deviceId) : deviceModel;
}

std::string instrumentOnPort(const std::string& deviceId, const std::string& port, const std::string& name) {
    std::string text = name.empty() ? shownModelName(deviceId, {}) : name;
    if (text.empty()) text = deviceId;
    const std::string portName = shownPortName(port);
    if (const std::string serial = titleSerialField(deviceId); !serial.empty() && serial != portName)
        text += " " + serial;
    return text + " on " + portName;
}

std::string serialDeviceName(DeviceNameIn where, DeviceType type, const std::string& deviceId,
                             const std::string& deviceModel) {
    const DeviceKind& kind = deviceKind(type);
    // The kind's fixed name wins even over a model the instrument reported; a null name means the
    // kind has none for this place.
    if (const char* name = where == DeviceNameIn::Title ? kind.titleName : kind.listName) return name;
    std::string model = shownModelName(deviceId, deviceModel);
    if (!model.empty()) return model;
    if (type == DeviceType::AvhzyUsbMeter) return avhzyMeterName(deviceId);
    return where == DeviceNameIn::DeviceList ? "OWON" : "";
}

const char* avhzyMeterName(const std::string& deviceId) {
    // The whole id is compared as it stands, so one stray blank would turn the legacy meter into a
    // C3.
    return deviceId == kAvhzyLegacyId ? "AVHzY CT-2" : "AVHzY C3";
}

std::string ridenSerialField(const std::string& deviceId) {
    return trimmed(field(deviceId, 3), kIdBlanks, kIdBlanks);
}

std::string titleSerialField(const std::string& deviceId) {
    return trimmed(field(deviceId, 3), " ", kIdBlanks);
}

std::string shownPortName(const std::string& port) {
    constexpr std::string_view kDev = "/dev/";
    // "/dev/pts/32" gives "pts/32", where the last part alone would be "32". The size test keeps a
    // bare "/dev/" from becoming an empty name.
    if (port.starts_with(kDev) && port.size() > kDev.size()) return port.substr(kDev.size());
    return gp::baseName(port);
}

bool ridenDeviceIdIsRd60xxFamily(const std::string& deviceId) {
    if (deviceId.size() < 7 || !deviceId.starts_with(kRidenIdPrefix)) return false;
    const std::string model = extractModelName(deviceId);
    // rfind from position 0 tests the beginning only. "RD6006" passes, "RD60" alone is too short,
    // and "rd6006" fails because case counts here.
    return model.size() >= 5 && model.rfind("RD60", 0) == 0;
}

bool deviceIdBindMatch(const std::string& bindId, const std::string& candidateId) {
    // Two empty ids are no match, so an unbound window is not paired with an instrument that gave
    // no id.
    if (bindId.empty() || candidateId.empty()) return false;
    if (gp::ascii::lower(sanitizeConfigOneLineValue(bindId)) == gp::ascii::lower(sanitizeConfigOneLineValue(candidateId))) {
        return true;
    }
    // The second test ignores the brand and everything after field 3: "Riden,RD6006,123,1.0"
    // matches "Riden,RD6006,123,1.1".
    const std::string modelA = gp::ascii::lower(extractModelName(bindId));
    const std::string modelB = gp::ascii::lower(extractModelName(candidateId));
    if (modelA.empty() || modelA != modelB) return false;
    const std::string serialA = gp::ascii::lower(sanitizeConfigOneLineValue(field(bindId, 3)));
    const std::string serialB = gp::ascii::lower(sanitizeConfigOneLineValue(field(candidateId, 3)));
    // Without the test for an empty serial, two different meters of one model that report no
    // serial would count as the same.
    return !serialA.empty() && serialA == serialB;
}

std::string owonProbeName(const std::string& idnReply) {
    std::string name = trimmed(field(idnReply, 2), " ", kIdBlanks);
    return name.empty() ? "OWON" : name;
}

const char* bindFamilyProbedName(const std::string& bindId) {
    const DeviceKind* kind = bindFamilyOf(bindId);
    return kind ? kind->probedName : nullptr;
}

bool sameBindFamily(const std::string& bindId, const std::string& candidateId) {
    const DeviceKind* kind = bindFamilyOf(bindId);
    // Unlike deviceIdBindMatch(), this neither trims nor lower-cases, so a candidate with a
    // leading blank is not of the family.
    return kind && candidateId.starts_with(kind->bindIdPrefix);
}
