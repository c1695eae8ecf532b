/*
 * Builds the window title from the base text and a suffix describing the device in use. A running
 * serial connection with a known id comes first; otherwise the shown sources are searched in a
 * fixed order and the first match supplies the text for its status. With neither, the title is the
 * base text alone.
 */
#include "app/window/window_title.h"

#include "app/sources/device_ids.h"

namespace {

std::string byStatus(WorkerStatus s, const char* connected, const char* busy,
                     const char* scanning, const char* other) {
    if (s == WorkerStatus::Connected) return connected;
    // A null `busy` means the source has no text of its own for that status, which then reads as
    // `other`.
    if (s == WorkerStatus::Busy && busy) return busy;
    if (s == WorkerStatus::Scanning) return scanning;
    return other;
}

std::string sourceSuffix(SourceKind kind, WorkerStatus status, const TitleInputs& in) {
    const std::string& id = in.deviceId;
    switch (kind) {
    case SourceKind::Fnirsi:
        if (status == WorkerStatus::Connected) return " | " + id;
        // Connected has returned above, so the empty string passed for it is never used; the other
        // calls with an empty first text work the same way.
        return byStatus(status, "", nullptr, " | FNIRSI Scanning...", " | FNIRSI Disconnected");
    case SourceKind::Unit:
        if (status == WorkerStatus::Connected) {
            const std::string model = extractModelName(id);
            return " | " + (model.empty() ? std::string("UNI-T") : model);
        }
        return byStatus(status, "", nullptr, " | UNI-T (scanning...)", " | UNI-T (disconnected)");
    case SourceKind::Q7:
        return byStatus(status, " | Orvik Q7", " | Orvik Q7 busy", " | Orvik Q7 Scanning...",
                        " | Orvik Q7 Disconnected");
    case SourceKind::Usbtmc:
        if (status == WorkerStatus::Connected) {
            const std::string model = extractModelName(id);
            // An id that yields no model name is shown whole, so the title still tells which
            // device is connected.
            return " | " + (model.empty() ? id : model);
        }
        // Without a connection the brand is taken from the id or, failing that, from the device
        // type.
        if (id.find("UNI-T") != std::string::npos || in.deviceType == DeviceType::UnitUt880) {
            return byStatus(status, "", nullptr, " | UNI-T (scanning...)", " | UNI-T (disconnected)");
        }
        return byStatus(status, "", nullptr, " | Siglent Scanning...", " | Siglent Disconnected");
    case SourceKind::Ble:
        return byStatus(status, " | BLE Meter", nullptr, " | BLE Scanning...", " | BLE Disconnected");
    default: return {};
    }
}

std::string suffixFor(const TitleInputs& in) {
    const std::string& id = in.deviceId;
    if (in.serialRunning && !id.empty()) {
        const std::string name = serialDeviceName(DeviceNameIn::Title, in.deviceType, id, in.deviceModel);
        // No name means no suffix at all: the sources below are not consulted while serial runs
        // with an id.
        if (name.empty()) return {};
        std::string s = " | " + name;
        const std::string serial = titleSerialField(id);
        if (!serial.empty()) s += " " + serial;
        return s;
    }
    constexpr SourceKind kTitleOrder[] = {SourceKind::Fnirsi, SourceKind::Unit, SourceKind::Q7, SourceKind::Usbtmc,
                                          SourceKind::Ble};
    // The kind is the outer loop, so the order above outranks the order of `sources`: with Q7
    // listed before Unit and both shown, Unit is named.
    for (SourceKind kind : kTitleOrder) {
        for (const TitleSource& src : in.sources) {
            if (src.kind == kind && src.shown) return sourceSuffix(kind, src.status, in);
        }
    }
    return {};
}

}  // namespace

std::string baseWindowTitle() {
    return std::string(kProductLine) + " v" + kVersionText;
}

std::string windowTitleFor(const TitleInputs& in) {
    return baseWindowTitle() + suffixFor(in);
}
