// The control column: the header, the instrument's controls (measuring
// functions, or a supply's output and set points), the device list that
// opens further meter windows, the Graph and CUSTOM toggles and, under
// CUSTOM, the settings panel.
#include <algorithm>
#include <cfloat>
#include <mutex>

#include "acquisition/serial_access.h"
#include "app/sources/device_ids.h"
#include "app/readout/measurement_format.h"
#include "app/readout/psu_readout.h"
#include "app/ui_renderer.h"
#include "common/paths.h"

namespace {

const ImVec2 kBigButton(280, 44);
const ImVec4 kCurrentMode(0, 0.6f, 0.6f, 1);
const ImVec4 kOutputOn(0, 0.7f, 0, 1), kOutputOff(0.5f, 0, 0, 1);
const ImVec4 kConnectedEntry(0.1f, 0.4f, 0.1f, 1);
const ImVec4 kBusyEntry(0.35f, 0.22f, 0.08f, 1), kBusyEntryHovered(0.4f, 0.26f, 0.1f, 1);
const ImVec4 kGraphShown(0, 0.6f, 0, 1), kCustomOpen(0.6f, 0, 0.6f, 1);
const ImVec4 kModelLine(0.5f, 0.8f, 0.5f, 1), kLiveMode(0.5f, 0.8f, 1, 1);
const ImVec4 kScanning(0.7f, 0.7f, 0.3f, 1), kNoneFound(0.5f, 0.5f, 0.5f, 1), kNoAccess(0.95f, 0.55f, 0.25f, 1);
const ImVec4 kTripped(1, 0, 0, 1);

// A button drawn in `color` while `on`; the colour is popped right after it.
bool toggleButton(const char* label, bool on, const ImVec4& color) {
    // `on` is a copy, so the push here and the pop below agree even though the callers flip the
    // state behind it once the press is returned. A push without its pop would leave the colour on
    // the widgets that follow.
    if (on) ImGui::PushStyleColor(ImGuiCol_Button, color);
    const bool pressed = ImGui::Button(label, kBigButton);
    if (on) ImGui::PopStyleColor();
    return pressed;
}

}  // namespace

// Records the widget drawn just before the call: the rectangle is that of Dear ImGui's last item,
// so another widget in between would be recorded in its place. `label` names the entry, while
// `shown`, when not empty, is the text that gets measured, as for a wrapped device entry.
void UIRenderer::noteColumnItem(const std::string& label, const std::string& shown) {
    const std::string& text = shown.empty() ? label : shown;
    // With `true`, measuring stops at a "##": "Record" counts in full, but an id such as "##PSU_V"
    // gives a width of 0.
    const float width = ImGui::CalcTextSize(text.c_str(), nullptr, true).x;
    // Window position plus content edge is a screen coordinate, directly comparable with the item
    // rectangle: a window at x 100 whose content ends at 300 gives 400.
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    drawn.columnItems.push_back({label, ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), width, right});
}

void UIRenderer::renderModeButtonsColumn() {
    drawn.columnItems.clear();
    // One copy of these per frame: every decision below uses it.
    const DeviceType type = meterState.deviceType.load();
    // An empty id also feeds `connected` below. With the serial worker running and no id yet, the
    // column counts as not connected even if meterState.connected is true; without the serial
    // worker an empty id does not matter.
    const std::string deviceId = meterState.deviceIdCopy();
    // A serial port whose device has not answered yet is no instrument: its
    // controls stay dimmed and send nothing.
    const bool connected = meterState.connected.load() && !(workers.serial.isRunning() && deviceId.empty());
    const MeterMode mode = meterState.mode.load();

    // With a null pointer the current font stays. The pop at the end tests the same pointer, so
    // both conditions must stay alike, and a return added in between would leave the font pushed.
    if (fonts.largeUiFont) ImGui::PushFont(fonts.largeUiFont);
    drawn.columnHeader = controlColumnHeader(type, deviceId);
    ImGui::TextUnformatted(drawn.columnHeader.c_str());
    if (connected && !deviceId.empty()) {
        ImGui::PushFont(fonts.uiFont);
        ImGui::PushStyleColor(ImGuiCol_Text, kModelLine);
        ImGui::TextUnformatted(controlColumnModelLine(deviceId, meterState.deviceModelCopy()).c_str());
        ImGui::PopStyleColor();
        ImGui::PopFont();
    }
    ImGui::Separator();

    renderDeviceControls(type, connected, mode);

    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
    ImGui::TextUnformatted("OPEN METER");
    ImGui::Spacing();
    renderDeviceList(type);

    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
    renderGraphAndCustomToggles();

    // The toggle just above may have changed this flag, so the panel opens or closes in the frame
    // of the press. renderSettingsPanel clears the headings itself; while it is not called, those
    // of the last open frame are dropped here.
    if (column.settingsPanelOpen) renderSettingsPanel(type);
    else drawn.settingsHeadings.clear();
    if (fonts.largeUiFont) ImGui::PopFont();
}

void UIRenderer::renderDeviceControls(DeviceType type, bool connected, MeterMode mode) {
    switch (deviceKind(type).controls) {
        case ColumnControls::Supply: renderPsuControls(type, connected, mode); break;
        case ColumnControls::ModeButtons: renderModeButtonRow(dmmModeButtons(), type, connected, mode, false); break;
        case ColumnControls::LiveMode: ImGui::TextColored(kLiveMode, "Mode: %s", meterModeToString(mode)); break;
        case ColumnControls::None: break;
    }
}

void UIRenderer::renderModeButtonRow(std::span<const ModeButton> buttons, DeviceType type, bool connected,
                                     MeterMode mode, bool psuMeterRow) {
    if (!connected) ImGui::PushStyleVar(ImGuiStyleVar_Alpha, 0.4f);
    for (const ModeButton& b : buttons) {
        const bool current = b.mode == mode;
        const bool pressed = toggleButton(b.label, current, kCurrentMode);
        noteColumnItem(b.label);
        if (!pressed || current) continue;
        // With a connection the stored mode is left alone and a command goes out: a supply's meter
        // row sends its table command as it is, other rows have theirs built for the device type.
        // Without one, a plain meter row stores the mode itself, while a supply's row ignores the
        // press.
        if (connected) {
            // The mode comes back from the device.
            if (psuMeterRow) workers.serial.send(b.command);
            else if (type == DeviceType::SiglentDmm) workers.usbtmc.send(dmmModeCommand(b, type));
            else workers.serial.send(dmmModeCommand(b, type));
        } else if (!psuMeterRow) {
            meterState.mode.store(b.mode);
        }
    }
    if (!connected) ImGui::PopStyleVar();
}

void UIRenderer::renderPsuControls(DeviceType type, bool connected, MeterMode mode) {
    // One reading serves the colour, the label, the command and the flipped value.
    // psuOutputCommand gets the state being left: with `on` true the button says TURN OFF, the
    // command is made from true, and false is stored.
    const bool on = meterState.outputOn.load();
    ImGui::PushStyleColor(ImGuiCol_Button, on ? kOutputOn : kOutputOff);
    // One id for both labels, so a press lands whatever the device reports meanwhile.
    const bool pressed = ImGui::Button(on ? "TURN OFF###PSU_Output" : "TURN ON###PSU_Output", kBigButton);
    ImGui::PopStyleColor();
    noteColumnItem(on ? "TURN OFF" : "TURN ON");
    if (pressed) {
        workers.serial.send(psuOutputCommand(on));
        // Flips at once; the worker corrects it from the device's answers.
        meterState.outputOn.store(!on);
    }

    float maxVolts = 0, maxAmps = 0;
    getPsuOutputLimits(maxVolts, maxAmps);
    struct Field {
        const char* label;
        const char* id;
        float* value;
        float max;
        const char* verb;
    };
    for (const Field& f : {Field{"Voltage (V):", "##PSU_V", &column.psuVoltageInput, maxVolts, "VOLT"},
                           Field{"Current (A):", "##PSU_A", &column.psuCurrentInput, maxAmps, "CURR"}}) {
        ImGui::TextUnformatted(f.label);
        ImGui::SetNextItemWidth(180);
        const bool entered = ImGui::InputFloat(f.id, f.value, 0.01f, 0.1f, "%.2f", ImGuiInputTextFlags_EnterReturnsTrue);
        noteColumnItem(f.id);
        if (entered) {
            if (auto cmd = psuSetpointCommand(f.verb, *f.value, f.max)) workers.serial.send(cmd->c_str());
        }
    }

    ImGui::Spacing();
    const int32_t state = meterState.psuState.load();
    float c[4];
    psuStateColor(state, c);
    ImGui::TextColored(ImVec4(c[0], c[1], c[2], c[3]), "Mode: %s", psuStateText(state));
    if (meterState.ovpTripped.load()) ImGui::TextColored(kTripped, "OVP TRIPPED");
    if (meterState.ocpTripped.load()) ImGui::TextColored(kTripped, "OCP TRIPPED");
    if (meterState.otpTripped.load()) ImGui::TextColored(kTripped, "OTP TRIPPED");
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();

    if (type == DeviceType::PsuWithMeter) {
        ImGui::TextUnformatted("DMM Mode");
        ImGui::Separator();
        renderModeButtonRow(psuMeterModeButtons(), type, connected, mode, true);
    }
}

// Collects what deviceListEntries needs to build the list. It is more than a read: it also prunes
// supervision.pendingLaunches, so each call can change which launches still count as pending.
DeviceListInputs UIRenderer::deviceListInputs(DeviceType type) {
    DeviceListInputs in;
    in.type = type;
    in.deviceId = meterState.deviceIdCopy();
    in.deviceModel = meterState.deviceModelCopy();
    in.portName = meterState.portNameCopy();
    in.serialRunning = workers.serial.isRunning();
    in.probeRunning = probe.running();
    // The id is passed on only while the serial worker runs; otherwise windowDecisions gets an
    // empty string. This must come before the pruning below, which keeps a pending launch only as
    // long as its arguments are found in d.opening.
    const WindowDecisions d = windowDecisions(in.serialRunning ? in.deviceId : std::string());
    in.meterRows = d.rows;
    in.notes = d.notes;
    in.opening = d.opening;
    // A window started from the list is forgotten once it has its instrument.
    std::erase_if(supervision.pendingLaunches,
                  [&d](const WindowPicture::Opening& o) { return !d.opening.count(o.args); });
    in.waitsForOwn = showsHeldInstrument(viewHold());
    in.deniedPorts = gp::serial::deniedPorts();
    for (const std::string& port : in.deniedPorts) in.accessFixes[port] = gp::serial::deniedPortFix(port);
    in.busyPorts = gp::serial::busyPorts();
    auto worker = [this](SourceKind kind) {
        const SourceRow& r = source(kind);
        return DeviceListInputs::Worker{r.running(), r.status(), r.selected()};
    };
    in.ble = worker(SourceKind::Ble);
    in.fnirsi = worker(SourceKind::Fnirsi);
    in.q7 = worker(SourceKind::Q7);
    in.usbtmc = worker(SourceKind::Usbtmc);
    in.unit = worker(SourceKind::Unit);
    // Every kind is probed whether or not it is connected.
    const int64_t now = steadyNow();
    in.fnirsiPresent = presence->get(PresenceKind::Fnirsi, now) != 0;
    in.q7Presence = presence->get(PresenceKind::Q7, now);
    in.siglentPresent = presence->get(PresenceKind::Siglent, now) != 0;
    in.unitPresent = presence->get(PresenceKind::Unit, now) != 0;
    return in;
}

void UIRenderer::renderDeviceList(DeviceType type) {
    drawn.deviceList = deviceListEntries(deviceListInputs(type));
    using E = DeviceListEntry;
    for (const E& e : drawn.deviceList) {
        if (e.spacingBefore) ImGui::Spacing();
        if (e.kind == E::Kind::Text) {
            ImGui::PushStyleColor(ImGuiCol_Text, e.look == E::Look::Scanning   ? kScanning
                                                 : e.look == E::Look::NoAccess ? kNoAccess
                                                                               : kNoneFound);
            // Wrapped at blanks only: "devices..." keeps its dots.
            ImGui::TextUnformatted(wrapAtBlanks(e.label, ImGui::GetContentRegionAvail().x, [](const std::string& s) {
                                       return ImGui::CalcTextSize(s.c_str()).x;
                                   }).c_str());
            ImGui::PopStyleColor();
            continue;
        }
        // Counts the pushes so that the pop after the button matches: 2 for a connected or busy
        // entry, 0 for the others, where the pop does nothing.
        int colors = 0;
        if (e.look == E::Look::Connected) {
            ImGui::PushStyleColor(ImGuiCol_Button, kConnectedEntry);
            ImGui::PushStyleColor(ImGuiCol_ButtonHovered, kConnectedEntry);
            colors = 2;
        } else if (e.look == E::Look::Busy) {
            ImGui::PushStyleColor(ImGuiCol_Button, kBusyEntry);
            ImGui::PushStyleColor(ImGuiCol_ButtonHovered, kBusyEntryHovered);
            colors = 2;
        }
        // Wrapped to the column; the whole label stays the button's id.
        const std::string shown = e.label.substr(0, e.label.find("##"));
        // A button puts its frame padding on both sides of the text, so the wrap width is smaller:
        // 300 px available with a padding of 4 leaves 292.
        const float room = ImGui::GetContentRegionAvail().x - 2 * ImGui::GetStyle().FramePadding.x;
        const std::string text = wrapAtBlanks(shown, room, [](const std::string& s) { return ImGui::CalcTextSize(s.c_str()).x; });
        // Text before "###" does not count for the id, so the button stays the same one when a
        // scroll bar changes the line breaks between press and release. The width -FLT_MIN reaches
        // to the column's right edge; height 0 fits the wrapped lines.
        const bool pressed = ImGui::Button((text + "###" + e.label).c_str(), ImVec2(-FLT_MIN, 0));
        ImGui::PopStyleColor(colors);
        noteColumnItem(e.label, text);
        if (!pressed) continue;
        if (e.action == E::Action::Launch) {
            launchInstance(e.launchArgs);
        } else if (e.action == E::Action::TakeSiglent) {
            // This window takes the instrument itself; supervision starts the worker.
            if (workers.serial.isRunning()) workers.serial.stopNow();
            source(SourceKind::Usbtmc).requested = true;
            deviceConnected.store(false);
        }
    }
}

void UIRenderer::renderGraphAndCustomToggles() {
    const bool shown = settings.show_graph;
    const bool graphPressed = toggleButton("Graph", shown, kGraphShown);
    noteColumnItem("Graph");
    if (graphPressed) {
        // `shown` still holds the state before the press. The new state is stored first because
        // graphToggleSize takes it from the settings below.
        settings.show_graph = !shown;
        if (settings.graph_resizes) {
            const WindowSize s =
                graphToggleSize(settings.show_graph, settings.windowWidth, settings.windowHeight, settings.split_ratio);
            // Only a pending size is left here; the stored windowWidth and windowHeight are not
            // touched in this function. With graph_resizes off no new size is asked for.
            geometry.pendingWidth = s.width;
            geometry.pendingHeight = s.height;
        }
        saveConfig();
    }
    const bool open = column.settingsPanelOpen;
    const bool customPressed = toggleButton("CUSTOM", open, kCustomOpen);
    noteColumnItem("CUSTOM");
    if (customPressed) column.settingsPanelOpen = !open;
}
