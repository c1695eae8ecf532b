/*
 * Turns values handed in by the caller into what the control column shows and sends: header texts,
 * button tables, supply commands, device list entries and a window size. Nothing here draws or
 * talks to an instrument, and no function keeps state between calls. deviceListEntries does the
 * largest job: it lists the serial instruments first, or one line saying why there are none, then
 * the BLE and USB sources, and last marks the entries whose window is still opening.
 */
#include "app/column/control_column.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "app/sources/device_ids.h"

namespace {

// These commands end in a bare newline, the supply's in carriage return and newline.
// dmmModeCommand replaces the Temp command for one device type.
constexpr ModeButton kDmmButtons[] = {
    {"Volts DC", MeterMode::VoltsDC, "CONF:VOLT:DC AUTO\n"}, {"Volts AC", MeterMode::VoltsAC, "CONF:VOLT:AC AUTO\n"},
    {"Amps DC", MeterMode::AmpsDC, "CONF:CURR:DC AUTO\n"},   {"Amps AC", MeterMode::AmpsAC, "CONF:CURR:AC AUTO\n"},
    {"Ohms", MeterMode::Ohms, "CONF:RES AUTO\n"},            {"Cap", MeterMode::Cap, "CONF:CAP AUTO\n"},
    {"Freq", MeterMode::Freq, "CONF:FREQ\n"},                {"Period", MeterMode::Period, "CONF:PER\n"},
    {"Diode", MeterMode::Diode, "CONF:DIOD\n"},              {"Cont", MeterMode::Cont, "CONF:CONT\n"},
    {"Temp", MeterMode::Temp, "CONF:TEMP:RTD PT100\n"},
};

constexpr ModeButton kPsuMeterButtons[] = {
    {"Volts DC", MeterMode::VoltsDC, "FUNCtion:VOLT:DC\r\n"}, {"Volts AC", MeterMode::VoltsAC, "FUNCtion:VOLT:AC\r\n"},
    {"Amps DC", MeterMode::AmpsDC, "FUNCtion:CURR:DC\r\n"},   {"Amps AC", MeterMode::AmpsAC, "FUNCtion:CURR:AC\r\n"},
    {"Ohms", MeterMode::Ohms, "FUNCtion:RES\r\n"},            {"Cap", MeterMode::Cap, "FUNCtion:CAP\r\n"},
    {"Diode", MeterMode::Diode, "FUNCtion:DIOD\r\n"},         {"Cont", MeterMode::Cont, "FUNCtion:CONT\r\n"},
};

constexpr const char* kConnected = "  (connected)";

bool connectedWorker(const DeviceListInputs::Worker& w) { return w.running && w.status == WorkerStatus::Connected; }

}  // namespace

std::string controlColumnHeader(DeviceType type, const std::string& deviceId) {
    const DeviceKind& kind = deviceKind(type);
    if (kind.headerShowsModel) {
        std::string model = extractModelName(deviceId);
        if (!model.empty()) return model;
    }
    return kind.columnHeader;
}

std::string controlColumnModelLine(const std::string& deviceId, const std::string& deviceModel) {
    std::string model = shownModelName(deviceId, deviceModel);
    return model.empty() ? deviceId : model;
}

std::span<const ModeButton> dmmModeButtons() { return kDmmButtons; }

const char* dmmModeCommand(const ModeButton& button, DeviceType type) {
    if (button.mode == MeterMode::Temp && type == DeviceType::SiglentDmm) return "CONF:TEMP\n";
    return button.command;
}

std::span<const ModeButton> psuMeterModeButtons() { return kPsuMeterButtons; }

const char* psuOutputCommand(bool outputOnShown) { return outputOnShown ? "OUTP OFF\r\n" : "OUTP ON\r\n"; }

// Clamps the caller's field itself, so the field shows what is sent. With 31.5 entered and a limit
// of 30, value becomes 30 and the result is "VOLT 30.00\r\n"; with -2 it becomes 0 and the result
// is "VOLT 0.00\r\n".
std::optional<std::string> psuSetpointCommand(const char* verb, float& value, float maxValue) {
    // This test has to come before the clamps: ordered comparisons with NaN are false, so NaN
    // would pass both and be printed into the command.
    if (!std::isfinite(value)) {
        value = 0;
        return std::nullopt;
    }
    if (!(maxValue > 0)) maxValue = 0;  // a limit that is no number allows nothing above 0
    if (value < 0) value = 0;
    if (value > maxValue) value = maxValue;
    char num[32];
    const auto r = std::to_chars(num, num + sizeof num, static_cast<double>(value), std::chars_format::fixed, 2);
    std::string cmd = verb;
    cmd += ' ';
    cmd.append(num, r.ptr);
    cmd += "\r\n";
    return cmd;
}

void psuStateColor(int32_t state, float rgba[4]) {
    const float grey[4] = {0.5f, 0.5f, 0.5f, 1};
    const float* c = grey;
    static constexpr float kCv[4] = {0, 1, 0, 1}, kCc[4] = {1, 0.6f, 0, 1}, kFault[4] = {1, 0, 0, 1};
    if (state == 1) c = kCv;
    else if (state == 2) c = kCc;
    else if (state == 3) c = kFault;
    for (int i = 0; i < 4; ++i) rgba[i] = c[i];
}

// For "A,B,C" the commas are at 1 and 3, so the result is substr(2, 1), "B". With a single comma,
// as in "A,B", the field runs to the end of the id.
std::string siglentModelField(const std::string& deviceId) {
    const size_t first = deviceId.find(',');
    if (first == std::string::npos) return deviceId;
    const size_t second = deviceId.find(',', first + 1);
    return deviceId.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
}

// The hidden ImGui id of a serial instrument's entry, before its port.
constexpr const char* kOpenMeterId = "##openmeter_";

std::vector<DeviceListEntry> deviceListEntries(const DeviceListInputs& in) {
    using E = DeviceListEntry;
    std::vector<E> out;
    auto button = [&out](std::string label, E::Look look, E::Action action, std::string args, bool spacing) {
        E e;
        e.label = std::move(label);
        e.look = look;
        e.action = action;
        e.launchArgs = std::move(args);
        e.spacingBefore = spacing;
        out.push_back(std::move(e));
    };
    if (in.serialRunning && !in.deviceId.empty())
        button(serialDeviceName(DeviceNameIn::DeviceList, in.type, in.deviceId, in.deviceModel) + kConnected, E::Look::Connected,
               E::Action::None, {}, false);
    // The port goes into the hidden part of the label, so two instruments with the same text still
    // have different ImGui ids. A row that isn't Free gets no action, which also keeps it out of
    // the opening pass at the end.
    for (const MeterRow& row : in.meterRows) {
        const bool free = row.state == MeterRow::State::Free;
        button(row.text + kOpenMeterId + row.port, free ? E::Look::Normal : E::Look::Busy, free ? E::Action::Launch : E::Action::None,
               free ? row.launchArgs : std::string(), false);
    }
    for (const std::string& note : in.notes) {
        E t;
        t.kind = E::Kind::Text;
        t.look = E::Look::NoneFound;
        t.label = note;
        out.push_back(std::move(t));
    }
    // This line stands in for an empty serial part only; the BLE and USB entries below don't
    // depend on it. Denied ports win over busy ones, and both win over the scanning text.
    if (!in.serialRunning && in.deviceId.empty() && in.meterRows.empty() && in.notes.empty()) {
        E t;
        t.kind = E::Kind::Text;
        auto listed = [](const std::vector<std::string>& ports) {
            std::string text;
            for (const std::string& p : ports) text += (text.empty() ? "" : ", ") + p;
            return text;
        };
        if (!in.deniedPorts.empty()) {
            // The reason no port opened, whether or not a pass runs; the
            // ports grouped by what gives access to them.
            t.look = E::Look::NoAccess;
            // A vector rather than a map keeps the groups in the order their first port was met.
            // Ports A, B and C with the fixes x, y and x give "No permission to open A, C: x; B:
            // y".
            std::vector<std::pair<std::string, std::vector<std::string>>> byFix;
            for (const std::string& port : in.deniedPorts) {
                const auto given = in.accessFixes.find(port);
                const std::string fix =
                    given == in.accessFixes.end() ? "add your user to the dialout group" : given->second;
                auto group = std::find_if(byFix.begin(), byFix.end(), [&](const auto& g) { return g.first == fix; });
                // insert may move the vector's storage, so group is taken anew from its result
                // before the port is added.
                if (group == byFix.end()) group = byFix.insert(byFix.end(), {fix, {}});
                group->second.push_back(port);
            }
            t.label = "No permission to open ";
            for (size_t i = 0; i < byFix.size(); ++i)
                t.label += (i ? "; " : "") + listed(byFix[i].second) + ": " + byFix[i].first;
        } else if (!in.busyPorts.empty()) {
            t.look = E::Look::NoAccess;
            t.label = listed(in.busyPorts) + (in.busyPorts.size() == 1 ? " is" : " are") +
                      " in use by another program";
        } else {
            t.look = in.probeRunning ? E::Look::Scanning : E::Look::NoneFound;
            // Beside the readout of its own meter, waited for, no other was found.
            t.label = in.probeRunning  ? "Scanning for devices..."
                      : in.waitsForOwn ? "No other meter found"
                                       : "No supported devices found";
        }
        out.push_back(std::move(t));
    }

    // Pressing an entry of a source this window already asked for does nothing.
    auto launch = [](const DeviceListInputs::Worker& w, const char* args) {
        return w.selected ? std::pair{E::Action::None, std::string()} : std::pair{E::Action::Launch, std::string(args)};
    };
    {
        auto [action, args] = launch(in.ble, "--ble");
        if (connectedWorker(in.ble)) button("BLE Meter  (connected)", E::Look::Connected, action, args, true);
        else button("BLE Meter", E::Look::Normal, action, args, true);
    }
    {
        auto [action, args] = launch(in.fnirsi, "--fnirsi");
        if (connectedWorker(in.fnirsi)) button(in.deviceId + kConnected, E::Look::Connected, action, args, true);
        else if (in.fnirsiPresent) button("FNIRSI USB Meter", E::Look::Normal, action, args, true);
    }
    {
        auto [action, args] = launch(in.q7, "--q7");
        if (connectedWorker(in.q7)) button("Orvik Q7  (connected)", E::Look::Connected, action, args, true);
        else if ((in.q7.running && in.q7.status == WorkerStatus::Busy) || in.q7Presence == 2)
            button("Orvik Q7  (busy)", E::Look::Busy, action, args, true);
        else if (in.q7Presence == 1) button("Orvik Q7", E::Look::Normal, action, args, true);
    }
    {
        // This source isn't opened through launch arguments: its entry carries TakeSiglent and an
        // empty launchArgs, so the opening pass below skips it.
        const E::Action action = in.usbtmc.selected ? E::Action::None : E::Action::TakeSiglent;
        if (connectedWorker(in.usbtmc))
            button(siglentModelField(in.deviceId) + kConnected, E::Look::Connected, action, {}, true);
        else if (in.siglentPresent) button("Siglent DMM", E::Look::Normal, action, {}, true);
    }
    {
        auto [action, args] = launch(in.unit, "--unit");
        if (connectedWorker(in.unit)) {
            std::string model = extractModelName(in.deviceId);
            button((model.empty() ? "UNI-T" : model) + kConnected, E::Look::Connected, action, args, true);
        } else if (in.unitPresent) {
            button("UNI-T UT61+ / UT161 / UT171 / UT181 / UT8802 / UT8804", E::Look::Normal, action, args, true);
        }
    }
    // An entry whose window was just started opens nothing more until that
    // window has its instrument; its id stays, so the button stays where it
    // is (the serial rows come so from the rule).
    for (E& e : out) {
        if (e.action != E::Action::Launch || !in.opening.count(e.launchArgs)) continue;
        // ImGui draws nothing after "##", so the marker has to go in front of it. "BLE Meter"
        // becomes "BLE Meter  (opening...)##BLE Meter", and a serial row gets the marker between
        // its text and its "##openmeter_" part.
        const size_t hidden = e.label.find("##");
        if (hidden == std::string::npos) e.label += "  (opening...)##" + e.label;
        else e.label.insert(hidden, "  (opening...)");
        e.look = E::Look::Busy;
        e.action = E::Action::None;
    }
    return out;
}

// splitRatio is the share of the height that stays when the graph is hidden. Hiding at 0.75 and
// 800 high takes off trunc(0.25 * 800) = 200 and leaves 600; showing it again gives 600 / 0.75 =
// 800. The width passes through unchanged.
WindowSize graphToggleSize(bool graphNowShown, int windowWidth, int windowHeight, float splitRatio) {
    const float h = static_cast<float>(windowHeight);
    // A ratio from a hand-edited file may be anything: keep the height then.
    if (!(splitRatio > 0.0f && splitRatio < 1.0f)) return {windowWidth, windowHeight};
    const float height = graphNowShown ? h / splitRatio : h - std::trunc((1.0f - splitRatio) * h);
    // A ratio close to 0 can make the quotient huge or infinite; the cap keeps the conversion to
    // int in range.
    return {windowWidth, static_cast<int>(std::fmin(height, 1e6f))};
}

// Each round takes a run of blanks and the word after it, and measures the whole line with both
// added. With one unit per character and a width of 5, "ab cd ef" keeps "ab cd" together, since 5
// isn't above 5, and breaks before "ef".
std::string wrapAtBlanks(const std::string& text, float width, const std::function<float(const std::string&)>& widthOf) {
    std::string out, line;
    for (size_t i = 0; i < text.size();) {
        const size_t word = text.find_first_not_of(' ', i);
        const size_t end = word == std::string::npos ? text.size() : std::min(text.size(), text.find(' ', word));
        const std::string blanks = text.substr(i, (word == std::string::npos ? text.size() : word) - i);
        const std::string next = word == std::string::npos ? std::string() : text.substr(word, end - word);
        // Without the empty-line test, a first word that is too wide would get a blank line before
        // it. Blanks ending the text have no word after them and stay on the last line.
        if (!line.empty() && !next.empty() && widthOf(line + blanks + next) > width) {
            out += line + "\n";
            line = next;
        } else {
            line += blanks + next;
        }
        i = end;
    }
    return out + line;
}
