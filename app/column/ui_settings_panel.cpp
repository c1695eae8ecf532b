// The settings panel under CUSTOM: colours, graph, ohms threshold, fonts and
// typeface, readout positions, device options, decimals, CSV recording,
// window size, OBS start, Reset Defaults and SAVE WINDOW SET. A change takes
// effect in the same frame; one save per frame covers every control that
// changed.
// Sections: controls, the panel, colours, graph, readout fonts and
// positions, device options, CSV recording, window size, window set.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iterator>

#include "app/sources/device_ids.h"
#include "app/ui_renderer.h"
#include "common/log.h"

namespace {

const ImVec4 kHint(0.55f, 0.55f, 0.55f, 1);
const ImVec4 kGrey(0.5f, 0.5f, 0.5f, 1);
const ImVec4 kRecRed(1, 0, 0, 1);
const ImVec4 kSavedGreen(0.35f, 0.85f, 0.45f, 1);
// Dear ImGui reads a negative width as a distance kept from the right edge, so the smallest
// negative float fills the row. Zero would mean the default width instead.
constexpr float kFullWidth = -FLT_MIN;
// Eight seconds in nanoseconds, the unit steadyNow() is added to and compared in. The number does
// not fit in 32 bits, hence int64_t.
constexpr int64_t kStatusShownNs = 8'000'000'000;


}  // namespace

// ---- controls ----

// Headings and tooltips wrap: the column's scroll bar and a small window
// leave less room than the widest of them needs.
void UIRenderer::heading(const char* text) {
    ImGui::Spacing();
    ImGui::TextWrapped("%s", text);
    // Noted before the separator is drawn, so that the rectangle is the text's. The prefix keeps
    // the "Graph" heading apart from the "Graph" toggle button, which is noted under its bare
    // label.
    noteColumnItem(std::string("heading: ") + text, text);
    ImGui::Separator();
    drawn.settingsHeadings.emplace_back(text);
}

bool UIRenderer::checkbox(const char* label, bool& value) {
    const bool changed = ImGui::Checkbox(label, &value);
    noteColumnItem(label);
    return changed;
}

namespace {

bool colorRow(const char* label, const char* id, Rgba& c) {
    ImGui::TextUnformatted(label);
    // Dear ImGui gets a pointer to `r` and edits three floats in a row, so the red, green and blue
    // members of Rgba must stay adjacent and in that order. The alpha is left as it was.
    return ImGui::ColorEdit3(id, &c.r, ImGuiColorEditFlags_NoInputs);
}

bool sliderRow(const char* label, const char* id, float& v, float lo, float hi, const char* format,
               bool fullWidth = false) {
    // The visible label is separate text and the slider's own label is a hidden "##" id. That lets
    // two rows both read "Horizontal:" while their sliders stay distinct; two equal ids in the
    // panel would clash.
    ImGui::TextUnformatted(label);
    if (fullWidth) ImGui::SetNextItemWidth(kFullWidth);
    return ImGui::SliderFloat(id, &v, lo, hi, format);
}

bool sliderRow(const char* label, const char* id, float& v, SliderRange range, const char* format) {
    return sliderRow(label, id, v, range.lo, range.hi, format);
}

void tooltip(const char* text) {
    // Asks about the last widget drawn, so a tooltip call has to follow its control directly.
    // noteColumnItem in between does no harm, as it draws nothing.
    if (!ImGui::IsItemHovered()) return;
    const ImGuiStyle& style = ImGui::GetStyle();
    const float room = ImGui::GetMainViewport()->Size.x - 2 * (style.WindowPadding.x + style.DisplaySafeAreaPadding.x);
    ImGui::BeginTooltip();
    // The wrap width is 35 font sizes or the room in the window, whichever is less: a 20 px font
    // gives 700, but a 400 px window with paddings of 8 and 3 leaves 378. The floor of 1 matters
    // because Dear ImGui takes 0 as the window's edge and a negative value as no wrapping.
    ImGui::PushTextWrapPos(std::max(1.0f, std::min(ImGui::GetFontSize() * 35.0f, room)));
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

void wrappedColored(const ImVec4& c, const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, c);
    ImGui::TextWrapped("%s", text);
    ImGui::PopStyleColor();
}

}  // namespace

// ---- the panel ----

void UIRenderer::renderSettingsPanel(DeviceType type) {
    drawn.settingsHeadings.clear();
    const bool meterLike = isMeterLikeType(type);
    // The sections are joined with |= and not with ||, since || would skip drawing the later
    // sections in any frame where an earlier one had changed.
    bool changed = renderColorSections(meterLike);
    changed |= renderGraphSection();
    changed |= renderReadoutSections(meterLike);
    changed |= renderDeviceOptions(type);

    heading("Decimal Places");
    for (int d : {2, 3, 4}) {
        if (d != 2) ImGui::SameLine();
        // Builds a one-digit string, for example '0' + 2 = '2' followed by the terminator. This
        // works for single digits only, so a choice of 10 would need another way to make its
        // label.
        char label[2] = {static_cast<char>('0' + d), 0};
        if (ImGui::RadioButton(label, settings.decimal_places == d)) {
            settings.decimal_places = d;
            changed = true;
        }
    }

    changed |= renderCsvSection();
    // Returns nothing to add to `changed`: an accepted width or height is saved by windowSizeField
    // itself.
    renderWindowSizeSection();

    heading("OBS");
    changed |= checkbox("Start in OBS mode", settings.startInObsMode);
    tooltip(kStartInObsTooltip);

    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.6f, 0, 0, 1));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.8f, 0, 0, 1));
    const bool reset = ImGui::Button("Reset Defaults", ImVec2(kFullWidth, 34));
    ImGui::PopStyleColor(2);
    noteColumnItem("Reset Defaults");
    // A reset wins over other changes of the frame and does its own save, so the else keeps the
    // file from being written twice.
    if (reset) resetDefaults();  // saves
    else if (changed) saveConfig();

    renderWindowSetSection();
}

// ---- colours ----

bool UIRenderer::renderColorSections(bool meterLike) {
    Settings& s = settings;
    bool changed = false;
    heading("Color Options");
    if (meterLike) {
        changed |= colorRow("Measurement:", "##MeasColor", s.measurement_color);
        changed |= colorRow("Continuity:", "##ContColor", s.continuity_color);
        changed |= colorRow("Open Circuit:", "##OpenColor", s.open_color);
        changed |= colorRow("Mode Text:", "##ModeTextColor", s.mode_text_color);
        changed |= colorRow("Measurement Border:", "##MeasBorderColor", s.measurement_border_color);
    }
    changed |= colorRow("Background:", "##BgColor", s.background_color);
    changed |= checkbox("Transparent", s.bg_transparent);
    // Tested after the checkbox has written the flag, so the opacity slider and the hint appear or
    // vanish in the frame of the click.
    if (s.bg_transparent) {
        ImGui::SetNextItemWidth(kFullWidth);
        changed |= ImGui::SliderFloat("##BgOpacity", &s.bg_opacity, 0, 1, "Opacity: %.2f");
        wrappedColored(kHint, kTransparencyHint);
    }
    if (meterLike) {
        heading("Display Border");
        changed |= sliderRow("Thickness:", "##MeasBorderThick", s.measurement_border_thickness, 0, 50, "%.0f");
    }
    return changed;
}

// ---- graph ----

bool UIRenderer::renderGraphSection() {
    Settings& s = settings;
    bool changed = false;
    heading("Graph");
    changed |= colorRow("Trace Color:", "##GraphTraceColor", s.graph_line_color);
    changed |= sliderRow("Trace Thickness:", "##GraphTraceThick", s.graph_line_thickness, 0.5f, 12, "%.1f", true);
    changed |= sliderRow("Background Opacity:", "##GraphBgOpacity", s.graph_bg_opacity, 0, 1, "%.2f", true);
    tooltip("Black fill over the plot area (0 = clear, 1 = solid). Default 0.50.");
    changed |= colorRow("Border Color:", "##GraphBorderColor", s.graph_border_color);
    changed |= sliderRow("Border Thickness:", "##GraphBorderThick", s.graph_border_thickness, 0, 50, "%.0f", true);
    ImGui::TextUnformatted("Scale:");
    // Both radio buttons show one bool, the left one negated, so exactly one is marked. The shared
    // suffix after "##" is part of their ids and is not displayed.
    if (ImGui::RadioButton("Left##GraphScale", !s.graph_scale_right)) {
        s.graph_scale_right = false;
        changed = true;
    }
    ImGui::SameLine();
    if (ImGui::RadioButton("Right##GraphScale", s.graph_scale_right)) {
        s.graph_scale_right = true;
        changed = true;
    }
    changed |= checkbox("Graph Resizes", s.graph_resizes);
    return changed;
}

// ---- readout fonts and positions ----

// Ohms threshold, font sizes, typeface and the readout positions.
bool UIRenderer::renderReadoutSections(bool meterLike) {
    Settings& s = settings;
    bool changed = false;
    if (meterLike) {
        heading("Ohms Threshold");
        changed |= checkbox("Enable##OhmsThresh", s.ohms_threshold_enabled);
        if (s.ohms_threshold_enabled) {
            ImGui::TextUnformatted("Below (ohms):");
            ImGui::SetNextItemWidth(190);
            if (ImGui::InputFloat("##OhmsVal", &s.ohms_threshold, 1, 10, "%.0f")) {
                // Written as a negated comparison because every comparison with NaN is false: -5
                // and NaN both become 0, while 47 stays. The test `< 0` would let NaN through.
                if (!(s.ohms_threshold >= 0)) s.ohms_threshold = 0;  // negative or no number
                changed = true;
            }
            changed |= colorRow("Alert Color:", "##OhmsThreshColor", s.ohms_threshold_color);
        }
        heading("Font Options");
        // The range comes from column.reach and not from constants, as it does for the mode text
        // size and the position sliders further down.
        changed |= sliderRow("Measurement Size:", "##MeasSize", s.measurement_font_scale, column.reach.measurementSize, "%.1f");
        noteColumnItem("##MeasSize");
        changed |= sliderRow("Mode Text Size:", "##ModeSize", s.mode_font_scale, column.reach.modeSize, "%.1f");
    }

    heading("Typeface");
    // As wide as the longest name beside the arrow, within the column.
    float widest = 0;
    for (const auto& font : fonts.fontList) widest = std::max(widest, ImGui::CalcTextSize(font.first.c_str()).x);
    // Text, padding on both sides and a square arrow button as high as the frame: 200 + 2 * 4 + 30
    // = 238 px. If the column has only 220 px left, the next line takes 220.
    const float comboWidth = widest + 2 * ImGui::GetStyle().FramePadding.x + ImGui::GetFrameHeight();
    ImGui::SetNextItemWidth(std::min(comboWidth, ImGui::GetContentRegionAvail().x));
    const int count = static_cast<int>(fonts.fontList.size());
    const int current = s.selected_font_idx;
    // The stored index may not fit the current list, which can also be empty, so it is checked
    // before use. Out of range, the combo shows an empty preview and no entry is marked.
    const char* preview = (current >= 0 && current < count) ? fonts.fontList[current].first.c_str() : "";
    const bool fontsOpen = ImGui::BeginCombo("##FontSelect", preview);
    noteColumnItem("##FontSelect", preview);
    if (fontsOpen) {
        for (int i = 0; i < count; ++i) {
            // Choosing the marked entry again is ignored, which avoids a needless font reload and
            // save.
            if (ImGui::Selectable(fonts.fontList[i].first.c_str(), i == current) && i != current) {
                s.selected_font_idx = i;
                // Index and path are set together so that they name the same entry. Entry 0 is
                // stored with an empty path whatever its list entry holds; the others take the
                // path from the list, and the reload gets the same value.
                s.selected_font_path = i >= 1 ? fonts.fontList[i].second : std::string();
                requestFontReload(s.selected_font_path);
                changed = true;
            }
        }
        ImGui::EndCombo();
    }
    changed |= checkbox("Lock Spacing", s.readout_fixed_width);
    tooltip("Use monospaced font for readouts so numbers stay put; useful with proportional typefaces like Orbitron "
            "or Rajdhani.");

    if (meterLike) {
        heading("Readout Position");
        changed |= sliderRow("Horizontal:", "##ReadoutX", s.readout_offset_x, column.reach.readoutX, "%.1f");
        changed |= sliderRow("Vertical:", "##ReadoutY", s.readout_offset_y, column.reach.readoutY, "%.1f");
        heading("Mode Text Position");
        changed |= sliderRow("Horizontal:", "##ModeX", s.mode_text_offset_x, column.reach.modeX, "%.0f");
        changed |= sliderRow("Vertical:", "##ModeY", s.mode_text_offset_y, column.reach.modeY, "%.0f");
    }
    return changed;
}

// ---- device options ----

bool UIRenderer::renderDeviceOptions(DeviceType type) {
    const std::optional<DeviceOptionsLayout> opts = deviceOptionsFor(type);
    // A type without an options layout gets no heading and reports no change. For the others the
    // layout decides which of the optional rows below appear.
    if (!opts) return false;
    Settings& s = settings;
    bool changed = false;
    heading(opts->heading);
    if (opts->graphSource) {
        ImGui::TextUnformatted("Graph Source:");
        // The position in this array is the value kept in settings.graph_source: 0 for DMM, 1 for
        // V, 2 for A, 3 for W. Reordering the labels would change what a saved setting means.
        const char* labels[] = {"DMM##gs", "V##gs", "A##gs", "W##gs"};
        for (int i = 0; i < 4; ++i) {
            if (i) ImGui::SameLine();
            if (ImGui::RadioButton(labels[i], s.graph_source == i)) {
                s.graph_source = i;
                changed = true;
            }
        }
    }
    changed |= checkbox("Show Voltage", s.psu_show_voltage);
    changed |= checkbox("Show Current", s.psu_show_current);
    changed |= checkbox("Show Power", s.psu_show_power);
    changed |= checkbox("Show Labels", s.psu_show_labels);
    if (opts->psuLabel) changed |= checkbox("Show PSU Label", s.psu_show_psu_label);

    changed |= checkbox("Show MAX", s.psu_show_max);
    if (s.psu_show_max) {
        ImGui::SameLine();
        const bool resetMax = ImGui::SmallButton("Reset MAX");
        noteColumnItem("Reset MAX");
        // Clears the running peaks in meterState only. No setting changes, so `changed` is left
        // alone and no save follows.
        if (resetMax) {
            meterState.peakVoltage.store(0);
            meterState.peakCurrent.store(0);
            meterState.peakPower.store(0);
            meterState.peaksValid.store(false);
        }
    }
    if (opts->sectionToggles) {
        changed |= checkbox("PSU Section", s.psu_section_visible);
        changed |= checkbox("DMM Section", s.dmm_section_visible);
        changed |= checkbox("PSU on Top", s.psu_on_top);
    }
    changed |= sliderRow("PSU Font Scale:", "##PSUFontScale", s.psu_font_scale, column.reach.psuFontScale, "%.1f");
    noteColumnItem("##PSUFontScale");
    changed |= sliderRow("PSU Readout X:", "##PSU_RX", s.psu_readout_offset_x, column.reach.psuX, "%.1f");
    changed |= sliderRow("PSU Readout Y:", "##PSU_RY", s.psu_readout_offset_y, column.reach.psuY, "%.1f");
    // The slider stops at 0.15 and 0.85, so it cannot move the split all the way to either end.
    if (opts->dmmSplit) changed |= sliderRow("PSU/DMM Split:", "##PSU_DMM_Split", s.psu_dmm_split, 0.15f, 0.85f, "%.2f");
    changed |= colorRow("PSU Border:", "##PSUBorderColor", s.psu_border_color);
    changed |= colorRow("Voltage Color:", "##PSUVColor", s.psu_voltage_color);
    changed |= colorRow("Current Color:", "##PSUAColor", s.psu_current_color);
    changed |= colorRow("Power Color:", "##PSUWColor", s.psu_power_color);
    if (s.psu_show_max) {
        ImGui::TextUnformatted("MAX Color:");
        // Unlike the other colour rows this one edits the alpha too, so four adjacent floats
        // starting at `r` are read and written.
        changed |= ImGui::ColorEdit4("##MAXColor", &s.psu_max_color.r,
                                     ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_AlphaBar);
        changed |= sliderRow("MAX Font Scale:", "##MAXFontScale", s.psu_max_font_scale, 1, 10, "%.1f");
    }
    return changed;
}

// ---- CSV recording ----

bool UIRenderer::renderCsvSection() {
    Settings& s = settings;
    bool changed = false;
    heading("CSV Recording");
    renderCsvFolderChoice();
    if (s.csvSavePath.empty()) ImGui::TextColored(kGrey, "(current dir)");
    else ImGui::TextWrapped("%s", s.csvSavePath.c_str());

    ImGui::Spacing();
    ImGui::TextUnformatted("Sample every");
    ImGui::SetNextItemWidth(110);
    // A step of 0 leaves out the plus and minus buttons. Without the Enter flag an edit takes
    // effect as it is typed, which is why the value is checked here and not on leaving the field.
    if (ImGui::InputDouble("##csv_interval_val", &s.csvIntervalValue, 0, 0, "%.6g")) {
        if (!(s.csvIntervalValue >= 0)) s.csvIntervalValue = 0;  // negative or no number
        changed = true;
    }
    ImGui::SameLine();
    ImGui::SetNextItemWidth(70);
    changed |= ImGui::Combo("##csv_interval_unit", &s.csvIntervalUnit, kCsvIntervalUnits,
                            static_cast<int>(std::size(kCsvIntervalUnits)));
    ImGui::TextColored(kHint, "%s", csvIntervalText(s.csvIntervalValue, s.csvIntervalUnit).c_str());

    if (!csv.recording) {
        const bool start = ImGui::Button("Record", ImVec2(190, 34));
        noteColumnItem("Record");
        // May change csv.recording, so the tests that follow read it afresh instead of relying on
        // the branch already taken. A successful start thus shows the row count in the same frame.
        if (start) startRecording();
        // A recording that a failed write ended says so until the next.
        if (const std::string& why = csv.recorder.endedBecause(); !csv.recording && !why.empty()) {
            wrappedColored(kRecRed, why.c_str());
            noteColumnItem("##rec_ended", why);
        }
    } else {
        ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.8f, 0, 0, 1));
        const bool stop = ImGui::Button("Stop Rec", ImVec2(190, 34));
        ImGui::PopStyleColor();
        noteColumnItem("Stop Rec");
        if (stop) stopRecording();
    }
    // Also right after "Record" was pressed.
    if (csv.recording) {
        // The cast makes the argument match %llu whatever integer type rowCount() returns.
        ImGui::TextColored(kRecRed, "REC %llu", static_cast<unsigned long long>(csv.recorder.rowCount()));
        noteColumnItem("##rec_count");
    }
    return changed;
}

// "Save Path...": the folder dialog runs beside the UI; without a picker
// program a path field in the panel takes its place.
void UIRenderer::renderCsvFolderChoice() {
    // 28 px high, or the frame height when the column's font is taller.
    const bool pick = ImGui::Button("Save Path...", ImVec2(190, std::max(28.0f, ImGui::GetFrameHeight())));
    noteColumnItem("Save Path...");
    // One way of choosing at a time: the press is ignored while a picker exists or the path field
    // is open.
    if (pick && !column.folderPicker && !column.csvPathEntryOpen)
        column.folderPicker = std::make_unique<FolderPicker>();
    if (column.folderPicker) {
        // Polled once per frame, so the UI never waits for the dialog. Every outcome but Pending
        // destroys the picker, which allows a new press, and the chosen folder has to be read
        // before that.
        switch (column.folderPicker->outcome()) {
            case FolderPicker::Outcome::Pending: break;
            case FolderPicker::Outcome::Chosen:
                settings.csvSavePath = column.folderPicker->folder();
                column.folderPicker.reset();
                break;
            case FolderPicker::Outcome::Cancelled: column.folderPicker.reset(); break;
            case FolderPicker::Outcome::Unavailable:
                column.folderPicker.reset();
                column.csvPathEntryOpen = true;
                // Starts the field with the present folder. snprintf cuts a path longer than the
                // buffer and still terminates it.
                std::snprintf(column.csvPathEntry, sizeof column.csvPathEntry, "%s", settings.csvSavePath.c_str());
                break;
        }
    }
    if (!column.csvPathEntryOpen) return;
    ImGui::TextUnformatted("Select CSV Save Folder");
    ImGui::SetNextItemWidth(kFullWidth);
    bool take = ImGui::InputText("##csv_path_entry", column.csvPathEntry, sizeof column.csvPathEntry,
                                 ImGuiInputTextFlags_EnterReturnsTrue);
    noteColumnItem("##csv_path_entry");
    // Using |= draws the OK button in every frame, also when Enter was just pressed in the field;
    // either of them submits the path.
    take |= ImGui::Button("OK##csv_path_entry");
    noteColumnItem("OK##csv_path_entry");
    ImGui::SameLine();
    const bool cancel = ImGui::Button("Cancel##csv_path_entry");
    noteColumnItem("Cancel##csv_path_entry");
    if (cancel) column.csvPathEntryOpen = false;
    if (!take) return;
    // The cleaned text is both checked and stored, so the folder kept in the settings is exactly
    // the one that was found to exist.
    const std::string folder = sanitizeConfigOneLineValue(column.csvPathEntry);
    std::error_code ec;
    // With an error_code a failing lookup gives false instead of throwing. An empty, missing or
    // non-folder path leaves the field open with its text, ready to be corrected.
    if (!folder.empty() && std::filesystem::is_directory(folder, ec)) {
        settings.csvSavePath = folder;
        column.csvPathEntryOpen = false;
    }
}

// ---- window size ----

void UIRenderer::renderWindowSizeSection() {
    heading("Window Size");
    const SizeLimit limit = windowSizeLimit(monitorLayoutNow());
    ImGui::TextUnformatted("Width:");
    windowSizeField("##WinWidth", column.windowWidthText, column.windowWidthEditing, true, limit.width);
    ImGui::TextUnformatted("Height:");
    windowSizeField("##WinHeight", column.windowHeightText, column.windowHeightEditing, false, limit.height);
}

bool UIRenderer::windowSizeField(const char* id, char* text, bool& editing, bool width, int limit) {
    // A reference into the settings, so the assignment further down changes the stored width or
    // height before both are copied to the pending size.
    int& size = width ? settings.windowWidth : settings.windowHeight;
    // Shows the current size while the field is idle. During typing the refresh must stop, or each
    // frame would overwrite the entry; `editing` carries that state over from the previous frame.
    if (!editing) std::snprintf(text, 16, "%d", size);
    ImGui::SetNextItemWidth(120);
    const bool entered =
        ImGui::InputText(id, text, 16, ImGuiInputTextFlags_CharsDecimal | ImGuiInputTextFlags_EnterReturnsTrue);
    // Has to come straight after the input field, because it asks about the last widget drawn.
    editing = ImGui::IsItemActive();
    noteColumnItem(id);
    if (!entered) return false;
    const std::optional<int> v = acceptedWindowDimension(text, limit);
    if (!v) {
        // A refused entry falls back to the size in force: at 800 the field reads "800" again, and
        // nothing is resized or saved.
        std::snprintf(text, 16, "%d", size);
        return false;
    }
    size = *v;
    // Both dimensions are handed over although one changed: entering a width of 1000 at a height
    // of 600 asks for 1000 x 600.
    geometry.pendingWidth = settings.windowWidth;
    geometry.pendingHeight = settings.windowHeight;
    saveConfig();
    return true;
}

// ---- window set ----

void UIRenderer::renderWindowSetSection() {
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
    ImGui::TextUnformatted("Multi-window");
    ImGui::Separator();
    const bool save = ImGui::Button("SAVE WINDOW SET", ImVec2(kFullWidth, 40));
    noteColumnItem("SAVE WINDOW SET");
    if (save) {
        std::string message;
        // `message` is filled by the call and used only on failure, where it goes into the status
        // text and, unless empty, to the error log.
        if (saveStartupWindowSet(message)) {
            column.windowSetStatus = kWindowSetSavedStatus;
            gp::log::console(windowSetSavedLine(instanceId));
        } else {
            column.windowSetStatus = windowSetFailedStatus(message);
            if (!message.empty()) gp::log::consoleError(message);
        }
        // Set for success and failure alike. A press at 100 s keeps the status until 108 s, and
        // another press starts the eight seconds again.
        column.windowSetStatusUntil = steadyNow() + kStatusShownNs;
    }
    // Still refers to the save button, since handling the press draws nothing.
    tooltip(kWindowSetTooltip);
    if (!column.windowSetStatus.empty() && steadyNow() < column.windowSetStatusUntil) {
        wrappedColored(kSavedGreen, column.windowSetStatus.c_str());
        noteColumnItem("##window_set_status");
    }
    ImGui::TextWrapped("When every meter window you want is open, click SAVE WINDOW SET once from CUSTOM on any "
                       "window. The next cold start restores those instances on their last ports, even if the "
                       "devices are unplugged.");

    ImGui::Spacing();
    // The panel is drawn inside the column's large font when there is one, so the shortcut lines
    // switch to uiFont and back.
    ImGui::PushFont(fonts.uiFont);
    ImGui::TextColored(kGrey, "CTRL-O OBS MODE");
    ImGui::TextColored(kGrey, "CTRL-G GRAPH TOGGLE");
    ImGui::PopFont();
}
