#pragma once
// The window's persistent settings: one value struct, one member per key of
// the configuration file, named by the key (the renderer's own state keeps
// its camel-case names: obsMode, windowX, lastSerialPort, csvSavePath, ...).
// The defaults are the key table's (config_file.cpp); a default-constructed
// Settings holds them. No ImGui here, so the file code runs without a window.
#include <string>

// A colour as its four components, each 0..1 (ImVec4 order).
struct Rgba {
    float r = 0, g = 0, b = 0, a = 1;
    bool operator==(const Rgba&) const = default;
};

struct Settings {
    Settings();  // every key at its default
    bool operator==(const Settings&) const = default;

    Rgba measurement_color, graph_line_color, continuity_color, open_color, mode_text_color, background_color,
        measurement_border_color, graph_border_color;
    float measurement_font_scale = 0, mode_font_scale = 0, split_ratio = 0;
    bool show_graph = false, graph_resizes = false;
    bool obsMode = false;         // menu_column_hidden / controls_column_visible
    bool startInObsMode = false;  // start_in_obs_mode
    float readout_offset_x = 0, readout_offset_y = 0;
    float measurement_border_thickness = 0, graph_border_thickness = 0;
    int decimal_places = 0;
    bool ohms_threshold_enabled = false;
    float ohms_threshold = 0;
    Rgba ohms_threshold_color;
    bool graph_scale_right = false;
    float graph_line_thickness = 0, graph_bg_opacity = 0;
    float mode_text_offset_x = 0, mode_text_offset_y = 0;
    int selected_font_idx = 0;
    std::string selected_font_path;
    bool readout_fixed_width = false, bg_transparent = false;
    float bg_opacity = 0;
    std::string csvSavePath;        // csv_save_path
    double csvIntervalValue = 0;    // csv_sample_interval_value
    int csvIntervalUnit = 0;        // csv_sample_interval_unit
    int windowX = 0, windowY = 0;   // window_pos_x, window_pos_y
    std::string lastSerialPort;     // last_serial_port
    int windowWidth = 0, windowHeight = 0;
    int graph_source = 0;
    bool psu_show_voltage = false, psu_show_current = false, psu_show_power = false, psu_section_visible = false,
         dmm_section_visible = false, psu_on_top = false;
    Rgba psu_border_color, psu_voltage_color, psu_current_color, psu_power_color;
    float psu_font_scale = 0, psu_readout_offset_x = 0, psu_readout_offset_y = 0;
    bool psu_show_labels = false, psu_show_psu_label = false, psu_show_max = false;
    Rgba psu_max_color;
    float psu_max_font_scale = 0, psu_dmm_split = 0;
    std::string lastRidenReconnectId;  // last_riden_rd60xx_reconnect_id
    // check_updates_disabled: mirrors the update module's flag, which reads
    // it from the main configuration file only.
    bool checkUpdatesDisabled = false;
};
