// The configuration file without a window: the key table's defaults, save
// and load of every key, the load rules, bad values, kept lines, the OBS
// geometry on load and save, reset, and the device profiles: their names and
// the display sets a new one starts from.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "app/settings/config_file.h"
#include "app/settings/device_profiles.h"
#include "common/log.h"
#include "tests/testkit/testkit.h"

namespace {

// Reads a golden file below GP_FIXTURES_DIR as text. The tests compare it with configText output
// as a whole string, so a new key, a changed default, another key order or another number format
// makes them fail until the file under config/ agrees.
std::string fixture(const std::string& name) { return gp::test::readText(std::string(GP_FIXTURES_DIR) + "/" + name); }

// A value differing from its default in every key, each with at most six
// significant digits so that it survives the file's number format.
Settings nonDefault() {
    // Each value must also pass the load rules, or the round trip would change it: split_ratio
    // lies within 0.2 to 0.8, decimal_places within 2 to 4, the window is at least 100 px each
    // way. obsMode and startInObsMode stay at their defaults, because a save in OBS mode converts
    // the window rectangle. Tests that need them set them on their own copy.
    Settings s;
    s.measurement_color = {0.1f, 0.2f, 0.3f, 1};
    s.graph_line_color = {0.25f, 0.5f, 0.75f, 1};
    s.continuity_color = {0, 1, 0, 1};
    s.open_color = {0.5f, 0.5f, 0.5f, 1};
    s.mode_text_color = {0.9f, 0.8f, 0.7f, 1};
    s.background_color = {0.01f, 0.02f, 0.03f, 1};
    s.measurement_border_color = {1, 1, 0, 1};
    s.graph_border_color = {0, 0, 1, 1};
    s.measurement_font_scale = 11.25f;
    s.mode_font_scale = 4.5f;
    s.split_ratio = 0.333333f;
    s.show_graph = false;
    s.graph_resizes = true;
    s.readout_offset_x = -0.125f;
    s.readout_offset_y = 0.0625f;
    s.measurement_border_thickness = 6;
    s.graph_border_thickness = 4;
    s.decimal_places = 3;
    s.ohms_threshold_enabled = true;
    s.ohms_threshold = 12.5f;
    s.ohms_threshold_color = {0.2f, 0.4f, 0.6f, 1};
    s.graph_scale_right = false;
    s.graph_line_thickness = 1.5f;
    s.graph_bg_opacity = 0.25f;
    s.mode_text_offset_x = 3;
    s.mode_text_offset_y = -4;
    // Must stay below the font count that loaded() passes, 4 by default; an index at or past the
    // count loads as 0.
    s.selected_font_idx = 2;
    s.selected_font_path = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
    s.readout_fixed_width = true;
    s.bg_transparent = true;
    s.bg_opacity = 0.75f;
    s.csvSavePath = "/home/user/recordings";
    s.csvIntervalValue = 2.5;
    s.csvIntervalUnit = 1;
    s.windowX = 120;
    s.windowY = 80;
    s.lastSerialPort = "/dev/ttyUSB1";
    s.windowWidth = 1280;
    s.windowHeight = 720;
    s.graph_source = 2;
    s.psu_show_voltage = false;
    s.psu_show_current = false;
    s.psu_show_power = false;
    s.psu_section_visible = false;
    s.dmm_section_visible = false;
    s.psu_on_top = false;
    s.psu_border_color = {0.1f, 0.1f, 0.1f, 1};
    s.psu_voltage_color = {0.2f, 0.2f, 0.2f, 1};
    s.psu_current_color = {0.3f, 0.3f, 0.3f, 1};
    s.psu_power_color = {0.4f, 0.4f, 0.4f, 1};
    s.psu_font_scale = 7.5f;
    s.psu_readout_offset_x = 1.25f;
    s.psu_readout_offset_y = -2.5f;
    s.psu_show_labels = false;
    s.psu_show_psu_label = true;
    s.psu_show_max = true;
    // The alpha differs from 1 here because this colour is stored with four components. The other
    // colours keep alpha 1, which a load gives them whatever a fourth component says.
    s.psu_max_color = {0.5f, 0.25f, 0.125f, 0.5f};
    s.psu_max_font_scale = 3.5f;
    s.psu_dmm_split = 0.7f;
    // The id has to start with this maker's name: a load ignores an id of another maker and keeps
    // the earlier value.
    s.lastRidenReconnectId = "Riden,RD6006,00012345,V1.41";
    s.checkUpdatesDisabled = true;
    return s;
}

// Applies the text on top of default settings, so a key that is absent or refused shows up as its
// default. The path is what the log messages name, and fontCount is the bound that
// selected_font_idx is checked against.
Settings loaded(const std::string& text, size_t fontCount = 4) {
    Settings s;
    applyConfigText(text, s, {"/home/user/.gaugepost.conf", fontCount});
    return s;
}

// Pins a few defaults as literals and then the whole default file. The literals catch a changed
// default even if the golden file was regenerated along with it.
TEST(ConfigFile, DefaultsAreTheTablesAndWriteInTheFileFormat) {
    const Settings s;
    EXPECT_EQ(s.decimal_places, 2);
    EXPECT_EQ(s.windowWidth, 1536);
    EXPECT_EQ(s.windowX, -1);
    EXPECT_FLOAT_EQ(s.split_ratio, 0.614673f);
    EXPECT_EQ(s.psu_max_color, (Rgba{1, 0.85f, 0, 0.85f}));
    EXPECT_EQ(s.background_color, (Rgba{0.114f, 0.114f, 0.125f, 1}));
    EXPECT_FALSE(s.obsMode);
    EXPECT_TRUE(s.show_graph);
    EXPECT_EQ(configText(s, {}, ""), fixture("config/defaults.conf"));
}

TEST(ConfigFile, EveryKeyRoundTripsAndMatchesTheGoldenFile) {
    const Settings s = nonDefault();
    ConfigSaveInputs in;
    // Instance 0 is the one that writes check_updates_disabled, so the golden file can hold that
    // line too.
    in.instanceId = 0;
    const std::string text = configText(s, in, "");
    EXPECT_EQ(text, fixture("config/nondefault.conf"));
    Settings back = loaded(text);
    back.checkUpdatesDisabled = true;  // the update module's flag, not read from this line
    EXPECT_TRUE(back == s);
    // Saving what was loaded over the same text must give that text again. A value that lost
    // digits or a kept line that was added twice would show here as a file that changes from save
    // to save.
    EXPECT_EQ(configText(back, in, text), text);
}

TEST(ConfigFile, NumbersIgnoreACommaLocale) {
    // With a decimal comma in force, formatting that follows the locale would write 0,333333, and
    // a colour's decimals could no longer be told from its separators. Both directions run under
    // the locale, since reading can break as well as writing.
    gp::test::CommaLocale comma;
    // A machine without such a locale can't exercise the case, so the test is skipped rather than
    // passed.
    if (!comma.ok()) GTEST_SKIP() << "no decimal-comma locale";
    const Settings s = nonDefault();
    const std::string text = configText(s, {}, "");
    EXPECT_NE(text.find("split_ratio=0.333333\n"), std::string::npos);
    EXPECT_NE(text.find("psu_max_color=0.5,0.25,0.125,0.5\n"), std::string::npos);
    Settings back = loaded(text);
    back.checkUpdatesDisabled = true;
    EXPECT_TRUE(back == s);
}

// One piece of file text and a predicate on the settings it gives when loaded over the defaults.
// The predicates compare floats with == on purpose: a limit or parsed value must be exactly the
// float of the same literal.
struct RuleCase {
    const char* lines;
    std::function<bool(const Settings&)> holds;
};

TEST(ConfigFile, LoadRules) {
    // Out-of-range values meet different rules. Some are clamped: split_ratio 0.95 gives 0.8,
    // decimal_places 7 gives 4. Others are ignored: graph_source 9 leaves the 2 of the line
    // before, window_width 50 leaves 1536. Numbers may have leading blanks, a plus sign and
    // trailing text, but a blank before the equals sign makes the key unknown. A colour needs
    // three components, and a blank before a comma spoils it. start_in_obs_mode alone doesn't set
    // obsMode at this stage; windowGeometryOnLoad does that later.
    const RuleCase cases[] = {
        {"split_ratio=0.1", [](const Settings& s) { return s.split_ratio == 0.2f; }},
        {"split_ratio=0.95", [](const Settings& s) { return s.split_ratio == 0.8f; }},
        {"split_ratio =0.3", [](const Settings& s) { return s.split_ratio == 0.614673f; }},  // unknown key
        {"decimal_places=7", [](const Settings& s) { return s.decimal_places == 4; }},
        {"decimal_places=1", [](const Settings& s) { return s.decimal_places == 2; }},
        {"decimal_places=3xyz", [](const Settings& s) { return s.decimal_places == 3; }},
        {"decimal_places=  +3", [](const Settings& s) { return s.decimal_places == 3; }},
        {"graph_source=2\ngraph_source=9", [](const Settings& s) { return s.graph_source == 2; }},
        {"graph_source=3", [](const Settings& s) { return s.graph_source == 3; }},
        {"csv_sample_interval_unit=-1", [](const Settings& s) { return s.csvIntervalUnit == 2; }},
        {"csv_sample_interval_unit=4", [](const Settings& s) { return s.csvIntervalUnit == 4; }},
        {"csv_sample_interval_value=-5", [](const Settings& s) { return s.csvIntervalValue == 0; }},
        {"csv_sample_interval_value=0.000125", [](const Settings& s) { return s.csvIntervalValue == 0.000125; }},
        {"selected_font_idx=-3", [](const Settings& s) { return s.selected_font_idx == 0; }},
        {"selected_font_idx=3", [](const Settings& s) { return s.selected_font_idx == 3; }},
        {"selected_font_idx=4", [](const Settings& s) { return s.selected_font_idx == 0; }},
        {"window_width=50", [](const Settings& s) { return s.windowWidth == 1536; }},
        {"window_height=99", [](const Settings& s) { return s.windowHeight == 864; }},
        {"window_height=100", [](const Settings& s) { return s.windowHeight == 100; }},
        {"show_graph=0\nshow_graph=2", [](const Settings& s) { return s.show_graph; }},
        {"graph_line_thickness=0.1", [](const Settings& s) { return s.graph_line_thickness == 0.5f; }},
        {"graph_line_thickness=20", [](const Settings& s) { return s.graph_line_thickness == 12; }},
        {"graph_bg_opacity=2", [](const Settings& s) { return s.graph_bg_opacity == 1; }},
        {"bg_opacity=-1", [](const Settings& s) { return s.bg_opacity == 0; }},
        {"psu_dmm_split=0.1", [](const Settings& s) { return s.psu_dmm_split == 0.15f; }},
        {"psu_dmm_split=0.9", [](const Settings& s) { return s.psu_dmm_split == 0.85f; }},
        {"psu_max_color=0.1,0.2,0.3", [](const Settings& s) { return s.psu_max_color == Rgba{0.1f, 0.2f, 0.3f, 0.85f}; }},
        {"psu_max_color=0.1,0.2,0.3,0.4", [](const Settings& s) { return s.psu_max_color == Rgba{0.1f, 0.2f, 0.3f, 0.4f}; }},
        {"open_color=0.1,0.2", [](const Settings& s) { return s.open_color == Rgba{1, 0.6f, 0, 1}; }},
        {"open_color=0.1 ,0.2,0.3", [](const Settings& s) { return s.open_color == Rgba{1, 0.6f, 0, 1}; }},
        {"open_color= 0.1, 0.2,\t0.3,0.9", [](const Settings& s) { return s.open_color == Rgba{0.1f, 0.2f, 0.3f, 1}; }},
        {"unknown_color=0,0,0", [](const Settings& s) { return s == Settings{}; }},
        {"menu_column_hidden=1", [](const Settings& s) { return s.obsMode; }},
        {"menu_column_hidden=1\ncontrols_column_visible=1", [](const Settings& s) { return !s.obsMode; }},
        {"controls_column_visible=0", [](const Settings& s) { return s.obsMode; }},
        {"start_in_obs_mode=1", [](const Settings& s) { return s.startInObsMode && !s.obsMode; }},
        {"last_serial_port= \t/dev/ttyUSB3\t ", [](const Settings& s) { return s.lastSerialPort == "/dev/ttyUSB3"; }},
        {"last_riden_rd60xx_reconnect_id=Riden,RD6012,77",
         [](const Settings& s) { return s.lastRidenReconnectId == "Riden,RD6012,77"; }},
        {"last_riden_rd60xx_reconnect_id=Riden,RD6012,77\nlast_riden_rd60xx_reconnect_id=OWON,XDM1041,1",
         [](const Settings& s) { return s.lastRidenReconnectId == "Riden,RD6012,77"; }},
        {"last_riden_rd60xx_reconnect_id=Riden,RD6012,77\nlast_riden_rd60xx_reconnect_id=",
         [](const Settings& s) { return s.lastRidenReconnectId.empty(); }},
        {"csv_save_path=/data/with = sign\r\n", [](const Settings& s) { return s.csvSavePath == "/data/with = sign"; }},
        {"decimal_places=3\r\nmode_font_scale=6\r\n",
         [](const Settings& s) { return s.decimal_places == 3 && s.mode_font_scale == 6; }},
        {"\n=5\nno equals sign\nmode_font_scale=6", [](const Settings& s) { return s.mode_font_scale == 6; }},
        {"bind_device_id=OWON,XDM\ncheck_updates_disabled=1\ntelemetry_disabled=1",
         [](const Settings& s) { return s == Settings{}; }},
    };
    for (const RuleCase& c : cases) {
        // The file text is printed on failure, since the predicate itself only reports false.
        EXPECT_TRUE(c.holds(loaded(c.lines))) << c.lines;
    }
}

// Any nonzero integer reads as true, so 2 and -7 both load as set flags, and the save writes the
// flag and not the number that was read.
TEST(ConfigFile, FlagsAreWrittenBackAsOne) {
    const std::string text = configText(loaded("show_graph=2\ngraph_resizes=-7"), {}, "");
    // The leading newline ties the match to a whole key at the start of a line, so that a longer
    // key ending in the same words can't satisfy it.
    EXPECT_NE(text.find("\nshow_graph=1\n"), std::string::npos);
    EXPECT_NE(text.find("\ngraph_resizes=1\n"), std::string::npos);
}

TEST(ConfigFile, BadValuesAreSkippedWithOneLineEach) {
    // The rows fail in different ways: no digits at all, an empty value, nan or infinity in a
    // number or in one colour component, and numbers too large for their type. 99999999999 doesn't
    // fit a 32-bit int, 1e39 is above the largest float (about 3.4e38) and 1e999 above the largest
    // double (about 1.8e308). Large values must be refused here, not clamped.
    const char* bad[] = {
        "show_graph=yes",
        "split_ratio=nan",
        "measurement_font_scale=inf",
        "mode_font_scale=-infinity",
        "decimal_places=99999999999",
        "measurement_font_scale=1e39",
        "csv_sample_interval_value=1e999",
        "ohms_threshold=",
        "window_width=",
        "open_color=nan,1,1",
        "psu_max_color=1,1,1,inf",
        "window_saved_with_menu_visible=x",
    };
    for (const char* line : bad) {
        // A new capture for each row, so the count below covers the messages of this row's load
        // alone.
        gp::log::Capture capture;
        // Takes the characters before the equals sign as the key. Each row needs that sign:
        // without one, npos would be passed as the length.
        const std::string key(line, std::string(line).find('='));
        // The good line after the bad one shows that a refused value ends neither the load nor the
        // reading of later keys.
        Settings s = loaded(std::string(line) + "\ndecimal_places=3\n");
        Settings expected;
        expected.decimal_places = 3;
        EXPECT_TRUE(s == expected) << line;
        const auto lines = capture.lines(gp::log::Stream::Status);
        // ASSERT rather than EXPECT, because the next line reads lines[0], which must exist.
        ASSERT_EQ(lines.size(), 1u) << line;
        EXPECT_EQ(lines[0], "Config /home/user/.gaugepost.conf: ignoring " + key + " (not a usable number)");
    }
}

// The bind_device_id line has three sources. The id of the connected device comes first, then the
// forced one, and the line of the old file is used when both are empty. With none of them the key
// isn't written.
TEST(ConfigFile, BindIdFollowsLiveOverForcedOverKept) {
    const std::string old = "split_ratio=0.5\nbind_device_id=OWON,XDM1041,KEPT\r\nfoo=1\n";
    // Saves default settings over the old text and cuts out the bind line up to its newline. A
    // carriage return left over from the old line would stay in the result and fail the
    // comparison, so the KEPT case also checks that it is dropped.
    auto bindLine = [&](const std::string& live, const std::string& forced) {
        ConfigSaveInputs in;
        in.liveDeviceId = live;
        in.forcedBindDeviceId = forced;
        const std::string t = configText(Settings{}, in, old);
        const size_t p = t.find("bind_device_id=");
        return p == std::string::npos ? std::string("(none)") : t.substr(p, t.find('\n', p) - p);
    };
    EXPECT_EQ(bindLine("OWON,XDM1041,LIVE\n", "OWON,XDM1041,FORCED"), "bind_device_id=OWON,XDM1041,LIVE");
    EXPECT_EQ(bindLine("", "OWON,XDM1041,FORCED"), "bind_device_id=OWON,XDM1041,FORCED");
    EXPECT_EQ(bindLine("", ""), "bind_device_id=OWON,XDM1041,KEPT");
    // With no id and no old text there is nothing to keep, and an empty bind line must not appear.
    ConfigSaveInputs none;
    EXPECT_EQ(configText(Settings{}, none, "").find("bind_device_id"), std::string::npos);
}

TEST(ConfigFile, TelemetryLineIsKeptAndCheckUpdatesOnlyInInstanceZero) {
    // The two blanks after the 1 are part of what must be kept, while the carriage return goes.
    // This tells a line copied as text from one that was parsed and written anew.
    const std::string old = "telemetry_disabled=1  \r\nsplit_ratio=0.5\n";
    ConfigSaveInputs in;
    // Any instance but 0 stands for a further window here: its save leaves out
    // check_updates_disabled yet still carries the telemetry line along.
    in.instanceId = 3;
    std::string t = configText(Settings{}, in, old);
    EXPECT_EQ(t.find("check_updates_disabled"), std::string::npos);
    EXPECT_NE(t.find("\ntelemetry_disabled=1  \n"), std::string::npos);
    // Every later save keeps it.
    t = configText(Settings{}, in, t);
    // The searched string is 24 characters long: two newlines, 20 for telemetry_disabled=1 and two
    // blanks. Finding it at size - 24 means that it ends the file.
    EXPECT_EQ(t.rfind("\ntelemetry_disabled=1  \n"), t.size() - 24) << t;
    in.instanceId = 0;
    Settings s;
    s.checkUpdatesDisabled = true;
    // The old text comes from instance 3 and has no check_updates_disabled line, so instance 0 has
    // to add it from the settings, directly before the telemetry line.
    t = configText(s, in, t);
    EXPECT_NE(t.find("\ncheck_updates_disabled=1\ntelemetry_disabled=1  \n"), std::string::npos);
}

// "Start in OBS mode" with a normal window too small to switch keeps that
// size as the OBS window's: its save writes the smallest size a load takes,
// not one the next start replaces by the default, and saves stay the same.
TEST(ConfigFile, ATinyObsWindowIsSavedAtTheSmallestSizeALoadTakes) {
    // Does both steps of a start: the text is applied first, then the geometry is worked out from
    // what was seen. The second step is needed because it switches obsMode on for
    // start_in_obs_mode and so decides how the later save converts the size.
    auto load = [](std::string_view text) {
        Settings s;
        const ConfigLoadResult seen = applyConfigText(text, s, {"t", 1});
        windowGeometryOnLoad(s, seen, ObsFrame{}, MonitorLayout{});
        return s;
    };
    // 113 x 110 has no room for the column, so it becomes the OBS window unchanged. The save takes
    // off 16 px of width and 20 px of height for the default frame, which gives 97 x 90. A load
    // would ignore both as below 100, hence the 100 x 100 that is written.
    const std::string first =
        configText(load("start_in_obs_mode=1\nwindow_width=113\nwindow_height=110\n"), ConfigSaveInputs{}, "");
    EXPECT_NE(first.find("\nwindow_width=100\nwindow_height=100\n"), std::string::npos) << first;
    // The second start grows 100 x 100 by the frame to 116 x 120, and its save shrinks it back to
    // 100 x 100, so the file has settled.
    EXPECT_EQ(configText(load(first), ConfigSaveInputs{}, first), first);
}

// The restore's window limit is read by the window-set module, not by the
// settings: every save keeps the line as it stands, after the opt-out.
TEST(ConfigFile, RestoreWindowLimitLineIsKept) {
    const std::string old = "restore_window_limit=64\ntelemetry_disabled=1\n";
    std::string t = configText(Settings{}, ConfigSaveInputs{}, old);
    EXPECT_TRUE(t.ends_with("\ntelemetry_disabled=1\nrestore_window_limit=64\n")) << t;
    // Saves the output once more. In the first text the limit stood before the telemetry line and
    // was moved behind it; from then on the order must hold.
    t = configText(Settings{}, ConfigSaveInputs{}, t);
    EXPECT_TRUE(t.ends_with("\ntelemetry_disabled=1\nrestore_window_limit=64\n")) << t;
    EXPECT_EQ(configText(Settings{}, ConfigSaveInputs{}, "").find("restore_window_limit"), std::string::npos);
}

TEST(ConfigFile, CheckUpdatesLineReplacedInOtherText) {
    // The first line of the key is replaced where it stands and a later duplicate is dropped, so
    // the other lines keep their order and one value remains.
    EXPECT_EQ(withCheckUpdatesLine("a=1\ncheck_updates_disabled=0\nb=2\ncheck_updates_disabled=1\n", true),
              "a=1\ncheck_updates_disabled=1\nb=2\n");
    // Without the key the line is appended, and a last line lacking its newline gets one first;
    // otherwise the two would run together.
    EXPECT_EQ(withCheckUpdatesLine("a=1", false), "a=1\ncheck_updates_disabled=0\n");
    EXPECT_EQ(withCheckUpdatesLine("", true), "check_updates_disabled=1\n");
}

TEST(ObsGeometry, ConversionsKeepTheReadoutInPlace) {
    // The margins come in the order left, top, right, bottom.
    const float gutter[4] = {8, 8, 12, 8};
    const ObsFrame f = obsFrameOf(gutter, obsGutterPxFor(8, 8));
    EXPECT_EQ(f.g, 18);
    // The normal window at 100,100 with 1536 x 864 has its right column 370 px in: 470,100 with
    // 1166 x 864. On each side the OBS window is larger by g minus that margin, 10 px at the left,
    // top and bottom and 6 at the right, which gives 460,90 with 1182 x 884.
    const WindowRect obs = col1ToObs(f, {100 + 370, 100, 1536 - 370, 864});
    EXPECT_EQ(obs, (WindowRect{460, 90, 1182, 884}));
    EXPECT_EQ(obsToCol1(f, obs), (WindowRect{470, 100, 1166, 864}));
    // Margins are rounded to whole pixels: 7.6 to 8, 0.4 to 0, 63.5 to 64. The right margin then
    // exceeds g, so that side shrinks by 42 px instead of growing.
    const float odd[4] = {7.6f, 0.4f, 63.5f, 2};
    const ObsFrame g = obsFrameOf(odd, obsGutterPxFor(3, 12.4f));
    EXPECT_EQ(g.left, 8);
    EXPECT_EQ(g.top, 0);
    EXPECT_EQ(g.right, 64);
    EXPECT_EQ(g.g, 22);
    // Both conversions work with the same whole-pixel offsets, so one undoes the other exactly,
    // for a negative position too: x goes from -5 to -19 and back. Rounding at the conversion
    // instead of in the frame could let a window drift over repeated saves.
    EXPECT_EQ(obsToCol1(g, col1ToObs(g, {-5, 7, 900, 300})), (WindowRect{-5, 7, 900, 300}));
}

TEST(ObsGeometry, LoadConvertsAndFilesRequests) {
    const ObsFrame f;  // margins 8, 8, 12, 8 and g 18
    // want holds what is asked of the window, stored what the settings contain afterwards. They
    // can differ: a position that isn't usable is not requested but stays in the settings.
    struct Case {
        const char* lines;
        GeometryRequests want;
        WindowRect stored;
    };
    // A move needs both coordinates to be usable: x = 5 without a y gives none, nor does x =
    // -30000. With the menu visible, 1000 px of width leave a column of 630, which becomes 646 x
    // 520 with the frame. At 769 px the column would be 399, too narrow, so the rectangle stays.
    // With the flag at 0 the saved size is already the column, and 1000 x 500 just grows to 1016 x
    // 520.
    const Case cases[] = {
        {"window_pos_x=10\nwindow_pos_y=20\nwindow_width=800\nwindow_height=600", {true, 800, 600, true, 10, 20},
         {10, 20, 800, 600}},
        {"window_pos_x=-1\nwindow_pos_y=-1\nwindow_width=800\nwindow_height=600", {true, 800, 600, false, -1, -1},
         {-1, -1, 800, 600}},
        {"window_pos_x=-30000\nwindow_pos_y=5", {true, 1536, 864, false, -1, -1}, {-30000, 5, 1536, 864}},
        {"window_pos_x=5", {true, 1536, 864, false, -1, -1}, {5, -1, 1536, 864}},
        // OBS mode, saved with the menu visible: the OBS window Ctrl+O makes of
        // it, the right column (470, 50, 630 x 500) grown by the gutter.
        {"menu_column_hidden=1\nwindow_saved_with_menu_visible=1\nwindow_pos_x=100\nwindow_pos_y=50\n"
         "window_width=1000\nwindow_height=500",
         {true, 646, 520, true, 460, 40},
         {460, 40, 646, 520}},
        // Too narrow for the column beside a readout: left as it is, as by Ctrl+O.
        {"menu_column_hidden=1\nwindow_saved_with_menu_visible=1\nwindow_pos_x=100\nwindow_pos_y=50\n"
         "window_width=769\nwindow_height=500",
         {true, 769, 500, true, 100, 50},
         {100, 50, 769, 500}},
        {"menu_column_hidden=1\nwindow_saved_with_menu_visible=0\nwindow_width=1000\nwindow_height=500",
         {true, 1016, 520, false, -1, -1},
         {-1, -1, 1016, 520}},
    };
    for (const Case& c : cases) {
        Settings s;
        // Besides filling the settings, the load returns which keys it saw. The geometry step
        // needs this, as a default size in the settings looks the same as one read from the file.
        const ConfigLoadResult seen = applyConfigText(c.lines, s, {"x", 1});
        const GeometryRequests r = windowGeometryOnLoad(s, seen, f, MonitorLayout{});
        EXPECT_EQ(r.resize, c.want.resize) << c.lines;
        EXPECT_EQ(r.width, c.want.width) << c.lines;
        EXPECT_EQ(r.height, c.want.height) << c.lines;
        EXPECT_EQ(r.move, c.want.move) << c.lines;
        // x and y mean something only when a move is requested, so they are not compared
        // otherwise.
        if (c.want.move) {
            EXPECT_EQ(r.x, c.want.x) << c.lines;
            EXPECT_EQ(r.y, c.want.y) << c.lines;
        }
        EXPECT_EQ((WindowRect{s.windowX, s.windowY, s.windowWidth, s.windowHeight}), c.stored) << c.lines;
    }
}

// "Start in OBS mode" alone in a file starts in OBS mode, from the normal
// window beside it, as with the column flags the panel writes.
TEST(ObsGeometry, StartInObsModeAloneStartsInObsMode) {
    // Three ways to write the same start: the option alone, the option with the column flags, and
    // the flags alone. All must read the rectangle as the normal window and give the same OBS
    // window.
    for (const char* flags : {"start_in_obs_mode=1\n",
                              "start_in_obs_mode=1\nmenu_column_hidden=1\nwindow_saved_with_menu_visible=1\n",
                              "menu_column_hidden=1\nwindow_saved_with_menu_visible=1\n"}) {
        SCOPED_TRACE(flags);
        Settings s;
        const std::string text = std::string(flags) + "window_pos_x=100\nwindow_pos_y=50\nwindow_width=1000\nwindow_height=500\n";
        // applyConfigText runs while the arguments are evaluated, so s is already filled when
        // windowGeometryOnLoad starts to work on it.
        const GeometryRequests r = windowGeometryOnLoad(s, applyConfigText(text, s, {"x", 1}), ObsFrame{}, MonitorLayout{});
        EXPECT_TRUE(s.obsMode);
        // The column of the saved window is 470,50 with 630 x 500, and the default frame puts its
        // OBS window 10 px further left and up.
        EXPECT_EQ((WindowRect{r.x, r.y, r.width, r.height}), (WindowRect{460, 40, 646, 520}));
        // The saved normal window is handed on untouched beside the request, so that leaving OBS
        // mode can return to it instead of to one computed back from the column.
        EXPECT_TRUE(r.obsFromNormal);
        EXPECT_EQ(r.normal, (WindowRect{100, 50, 1000, 500}));
    }
    Settings s;
    windowGeometryOnLoad(s, applyConfigText("start_in_obs_mode=0\n", s, {"x", 1}), ObsFrame{}, MonitorLayout{});
    EXPECT_FALSE(s.obsMode);
}

// A 1920x1080 monitor with a 40 px panel at the bottom, and a 1536x864 one
// to its right.
MonitorLayout twoMonitors() {
    // Each entry lists the screen's position and size first, then the work area's size and only
    // after that its position. All are plain integers, so swapping the last two pairs would still
    // compile. The panel shows as a work height of 1040 against a screen height of 1080.
    MonitorLayout l;
    l.monitors.push_back({0, 0, 1920, 1080, 1920, 1040, 0, 0});
    l.monitors.push_back({1920, 0, 1536, 864, 1536, 864, 1920, 0});
    return l;
}

// A file in OBS mode that does not say whether its rectangle is the normal
// window or its right column: the right column (as a save in OBS mode
// writes it) unless only the normal window fits the work area as saved.
TEST(ObsGeometry, AMissingMenuFlagKeepsTheSavedWindowOnTheWorkArea) {
    const ObsFrame f;  // the OBS window is the column 10 px out on the left and top
    // A single monitor without a panel, for rows that have a size but no position.
    MonitorLayout small;
    small.monitors.push_back({0, 0, 1536, 864, 1536, 864, 0, 0});
    // positioned is false when the file gave no position, and then the size alone is judged.
    // menuVisible is the expected reading: true for the normal window, false for its right column.
    struct Case {
        const char* what;
        WindowRect saved;
        bool positioned;
        MonitorLayout monitors;
        bool menuVisible;
    };
    // Each rectangle is tried as a column, grown by the frame. At y = 9 the grown window would
    // start at -1, outside the work area, while the saved one fits, so it is the normal window; at
    // y = 10 it starts at 0 and is the column. The window at 384,176 ends exactly at 1920 and
    // 1040, but grown it would reach 1926 and 1050. If neither reading fits, or there is no
    // monitor, it counts as the column.
    const Case cases[] = {
        {"a default window at the top left corner", {0, 0, 1536, 864}, true, twoMonitors(), true},
        {"a small column in the open (the OBS view tests' files)", {50, 60, 584, 380}, true, twoMonitors(), false},
        {"the same, taller", {50, 60, 584, 480}, true, twoMonitors(), false},
        {"a window flush with the panel and the right edge", {384, 176, 1536, 864}, true, twoMonitors(), true},
        {"an OBS window saved at the corner", {10, 10, 584, 380}, true, twoMonitors(), false},
        {"a column just inside the top edge", {200, 9, 800, 500}, true, twoMonitors(), true},
        {"a column 10 px inside the top edge", {200, 10, 800, 500}, true, twoMonitors(), false},
        {"the second monitor's top left corner", {1920, 0, 1536, 864}, true, twoMonitors(), true},
        {"larger than the work area", {0, 0, 2000, 1200}, true, twoMonitors(), false},
        {"off every monitor", {-900, -700, 800, 600}, true, twoMonitors(), false},
        {"no monitors", {0, 0, 1536, 864}, true, MonitorLayout{}, false},
        {"no position, as large as the primary's work area", {-1, -1, 1536, 864}, false, small, true},
        {"no position, small", {-1, -1, 584, 380}, false, small, false},
        {"no position, as large as the primary's screen", {-1, -1, 1920, 1080}, false, twoMonitors(), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(savedWithMenuVisibleWhenMissing(c.saved, c.positioned, f, c.monitors), c.menuVisible) << c.what;
    }
}

// The load of such files, beside files that hold the flag: the flag always
// wins; without it the start is the OBS window of the reading that fits.
TEST(ObsGeometry, LoadReadsAMissingMenuFlagByTheWorkArea) {
    // The default-size window at the screen corner fits only as a normal window; the small one
    // below fits either way and is therefore read as a column.
    const std::string corner = "window_pos_x=0\nwindow_pos_y=0\nwindow_width=1536\nwindow_height=864\n";
    const std::string open = "window_pos_x=50\nwindow_pos_y=60\nwindow_width=584\nwindow_height=380\n";
    const std::string obs = "start_in_obs_mode=1\nmenu_column_hidden=1\n";
    // Read as a normal window, corner has its column at 370,0 with 1166 x 864, so the OBS window
    // is 360,-10 with 1182 x 884. Read as a column, the whole rectangle grows to -10,-10 with 1552
    // x 884. An unusable flag value counts as a missing flag. In the small window the column would
    // be 214 px wide, so with the flag at 1 the rectangle is kept, yet it still counts as coming
    // from the normal window.
    const struct {
        std::string lines;
        WindowRect request;
        bool fromNormal;
    } cases[] = {
        // Started as Ctrl+O would from the saved window, which Ctrl+O gives back.
        {obs + corner, {360, -10, 1182, 884}, true},
        {obs + "window_saved_with_menu_visible=1\n" + corner, {360, -10, 1182, 884}, true},
        {obs + "window_saved_with_menu_visible=0\n" + corner, {-10, -10, 1552, 884}, false},
        {"menu_column_hidden=1\ncontrols_column_visible=0\n" + open, {40, 50, 600, 400}, false},
        {"menu_column_hidden=1\nwindow_saved_with_menu_visible=1\n" + open, {50, 60, 584, 380}, true},
        {"menu_column_hidden=1\nwindow_saved_with_menu_visible=x\n" + corner, {360, -10, 1182, 884}, true},
        // Without a size there is nothing to convert.
        {obs + "window_pos_x=0\nwindow_pos_y=0\n", {0, 0, 1536, 864}, false},
        // Not in OBS mode: the flag changes nothing.
        {corner, {0, 0, 1536, 864}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        Settings s;
        const GeometryRequests r =
            windowGeometryOnLoad(s, applyConfigText(c.lines, s, {"x", 1}), ObsFrame{}, twoMonitors());
        // The rows all hold a full position, so both requests are expected, even where the size is
        // just the default.
        EXPECT_TRUE(r.resize && r.move);
        EXPECT_EQ((WindowRect{r.x, r.y, r.width, r.height}), c.request);
        EXPECT_EQ(r.obsFromNormal, c.fromNormal);
    }
}

// In OBS mode the settings hold the OBS window, but the file gets the column inside it: 460,90
// with 1182 x 884 becomes 470,100 with 1166 x 864. The menu flag is written as 0 to mark this, and
// a load needs it to grow the rectangle again rather than cut a column out of it.
TEST(ObsGeometry, SaveInObsModeWritesTheNormalLayoutGeometry) {
    Settings s;
    s.obsMode = true;
    s.windowX = 460;
    s.windowY = 90;
    s.windowWidth = 1182;
    s.windowHeight = 884;
    const std::string t = configText(s, {}, "");
    for (const char* line : {"\nmenu_column_hidden=1\n", "\ncontrols_column_visible=0\n",
                             "\nwindow_saved_with_menu_visible=0\n", "\nwindow_pos_x=470\n", "\nwindow_pos_y=100\n",
                             "\nwindow_width=1166\n", "\nwindow_height=864\n"}) {
        EXPECT_NE(t.find(line), std::string::npos) << line;
    }
    // Loaded again in OBS mode: the same OBS window.
    Settings back;
    const GeometryRequests r = windowGeometryOnLoad(back, applyConfigText(t, back, {"x", 1}), ObsFrame{}, MonitorLayout{});
    EXPECT_TRUE(back.obsMode);
    EXPECT_EQ((WindowRect{r.x, r.y, r.width, r.height}), (WindowRect{460, 90, 1182, 884}));

    // An unset position stays unset; start-in-OBS alone writes OBS at start.
    s.windowX = s.windowY = -1;
    // -1 marks an unset position and must skip the conversion. Shifted by the 10 px of the frame
    // it would be saved as 9, a real position at the next load.
    EXPECT_NE(configText(s, {}, "").find("\nwindow_pos_x=-1\nwindow_pos_y=-1\n"), std::string::npos);
    // Here the window is still a normal one when saved. The column flags already announce OBS mode
    // for the next start, while the menu flag is 1, because the rectangle written is the normal
    // window's.
    Settings start;
    start.startInObsMode = true;
    const std::string st = configText(start, {}, "");
    EXPECT_NE(st.find("\nmenu_column_hidden=1\n"), std::string::npos);
    EXPECT_NE(st.find("\ncontrols_column_visible=0\n"), std::string::npos);
    EXPECT_NE(st.find("\nwindow_saved_with_menu_visible=1\n"), std::string::npos);
}

TEST(ConfigFile, ResetRestoresTheResetRowsOnly) {
    Settings s = nonDefault();
    // Both OBS values are set to true so that their different treatment shows: the option for the
    // next start is cleared, the current mode stays.
    s.startInObsMode = true;
    s.obsMode = true;
    resetSettingsToDefaults(s);
    // The expectation starts from the defaults, and the untouched rows are copied in one by one. A
    // new key is thus expected to be reset unless it gets a line here.
    Settings want;
    // Rows that reset leaves alone.
    const Settings nd = nonDefault();
    want.show_graph = nd.show_graph;
    want.obsMode = true;
    want.csvSavePath = nd.csvSavePath;
    want.csvIntervalValue = nd.csvIntervalValue;
    want.csvIntervalUnit = nd.csvIntervalUnit;
    want.windowX = nd.windowX;
    want.windowY = nd.windowY;
    want.windowWidth = nd.windowWidth;
    want.windowHeight = nd.windowHeight;
    want.lastSerialPort = nd.lastSerialPort;
    want.psu_show_psu_label = nd.psu_show_psu_label;
    want.psu_show_max = nd.psu_show_max;
    want.psu_max_color = nd.psu_max_color;
    want.psu_max_font_scale = nd.psu_max_font_scale;
    want.checkUpdatesDisabled = nd.checkUpdatesDisabled;
    // Cleared by reset.
    want.startInObsMode = false;
    want.lastRidenReconnectId.clear();
    EXPECT_TRUE(s == want);
}

TEST(DeviceProfiles, FactoryDefaultsByType) {
    Settings s = nonDefault();
    // The numbers are compared as the text the file would hold, which avoids comparing floats that
    // differ past the written digits.
    applyNewDeviceDefaults(s, DeviceType::JsonPowerMeter);
    EXPECT_TRUE(s.show_graph);
    EXPECT_TRUE(s.psu_show_max);
    EXPECT_EQ(configNumberText(s.split_ratio), "0.590752");
    EXPECT_EQ(configNumberText(s.psu_font_scale), "14.2");
    EXPECT_EQ(configNumberText(s.psu_readout_offset_y), "-0.1");
    EXPECT_EQ(s.psu_max_color, (Rgba{1, 0.85f, 0, 0.85f}));
    EXPECT_EQ(s.graph_source, 0);
    EXPECT_EQ(s.decimal_places, 3);  // not in the set

    // Applied on top of the previous type's values, so this set has to undo them itself:
    // psu_show_max goes back to false, split_ratio from 0.590752 to 0.614673 and psu_font_scale
    // from 14.2 to 10.
    applyNewDeviceDefaults(s, DeviceType::PldUsbcMeter);
    EXPECT_FALSE(s.show_graph);
    EXPECT_FALSE(s.psu_show_max);
    EXPECT_EQ(configNumberText(s.split_ratio), "0.614673");
    EXPECT_EQ(s.psu_font_scale, 10);

    Settings psu = nonDefault();
    applyNewDeviceDefaults(psu, DeviceType::AvhzyUsbMeter);
    EXPECT_TRUE(psu.psu_show_voltage && psu.psu_show_labels);
    EXPECT_EQ(psu.psu_voltage_color, (Rgba{0, 1, 0, 1}));
    EXPECT_FALSE(psu.show_graph);  // not in the PSU display set
    EXPECT_FALSE(psu.psu_section_visible);

    Settings dmm = nonDefault();
    applyNewDeviceDefaults(dmm, DeviceType::SiglentDmm);
    // This type has no display set, so the settings must come through unchanged.
    EXPECT_TRUE(dmm == nonDefault());
}

// The line of `key` in a configuration text.
std::string keyLine(const std::string& text, const char* key) {
    // The newline put before the text lets the first line match as well, and the equals sign keeps
    // a key from matching a longer one that begins with it. The added character also shifts the
    // index by one: the place of the newline in the longer text is the place of the key in the
    // original.
    const std::string start = std::string("\n") + key + "=";
    const size_t at = ("\n" + text).find(start);
    if (at == std::string::npos) return {};
    const size_t end = text.find('\n', at);
    // A last line without a newline is returned up to the end of the text.
    return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// Every value of the profile sets: the key table's default where the set
// names none of its own (null), so a changed default changes the set too.
TEST(DeviceProfiles, SetsTakeTheKeyTableDefaults) {
    // text is the written value the set must give, or null for the default of the key table.
    struct Value {
        const char* key;
        const char* text;
    };
    const std::vector<Value> psuDisplay = {
        {"psu_show_voltage", nullptr},     {"psu_show_current", nullptr},     {"psu_show_power", nullptr},
        {"psu_border_color", nullptr},     {"psu_show_labels", nullptr},      {"psu_voltage_color", nullptr},
        {"psu_font_scale", nullptr},       {"psu_readout_offset_x", nullptr}, {"psu_readout_offset_y", nullptr},
        {"psu_current_color", nullptr},    {"psu_power_color", nullptr},
    };
    // The part that two device types share. The keys in which they differ, or which differ from
    // the default in one of them, are added for each type below.
    const std::vector<Value> powerMeter = {
        {"graph_resizes", nullptr},       {"graph_source", nullptr},       {"psu_show_voltage", nullptr},
        {"psu_show_current", nullptr},    {"psu_show_power", nullptr},     {"psu_section_visible", nullptr},
        {"dmm_section_visible", nullptr}, {"psu_on_top", nullptr},         {"psu_border_color", nullptr},
        {"psu_voltage_color", nullptr},   {"psu_current_color", nullptr},  {"psu_power_color", nullptr},
        {"psu_show_labels", nullptr},     {"psu_show_psu_label", nullptr}, {"psu_max_color", nullptr},
        {"psu_max_font_scale", nullptr},  {"psu_dmm_split", nullptr},
    };
    // Takes the list by value, so the shared list is not changed and can be used for the second
    // type.
    auto with = [](std::vector<Value> v, std::initializer_list<Value> more) {
        v.insert(v.end(), more);
        return v;
    };
    const struct {
        DeviceType type;
        std::vector<Value> values;
    } sets[] = {
        {DeviceType::FnirsiUsbMeter, psuDisplay},
        {DeviceType::JsonPowerMeter, with(powerMeter, {{"show_graph", nullptr},
                                                       {"split_ratio", "0.590752"},
                                                       {"psu_font_scale", "14.2"},
                                                       {"psu_readout_offset_x", "-1"},
                                                       {"psu_readout_offset_y", "-0.1"},
                                                       {"psu_show_max", "1"}})},
        {DeviceType::PldUsbcMeter, with(powerMeter, {{"show_graph", "0"},
                                                     {"split_ratio", nullptr},
                                                     {"psu_font_scale", nullptr},
                                                     {"psu_readout_offset_x", nullptr},
                                                     {"psu_readout_offset_y", nullptr},
                                                     {"psu_show_max", nullptr}})},
    };
    const std::string defaults = configText(Settings{}, {}, "");
    // The file text before a set is applied, used to check that the starting value differs from
    // the expected one.
    const std::string before = configText(nonDefault(), {}, "");
    for (const auto& set : sets) {
        // Starts afresh for each type, so that no value can be left over from the set before.
        Settings s = nonDefault();
        applyNewDeviceDefaults(s, set.type);
        const std::string text = configText(s, {}, "");
        for (const Value& v : set.values) {
            SCOPED_TRACE(std::to_string(static_cast<int>(set.type)) + " " + v.key);
            const std::string want = v.text ? std::string(v.key) + "=" + v.text : keyLine(defaults, v.key);
            // A misspelled key has no line in either text, and two empty strings would compare
            // equal. This check stops such a row from passing.
            ASSERT_FALSE(want.empty());
            if (!v.text) {
                // If the starting value were already the default, a set that forgets the key would
                // pass unnoticed. psu_font_scale, for example, starts at 7.5 and must end at 10.
                EXPECT_NE(keyLine(before, v.key), want) << "the start value is the default";
            }
            EXPECT_EQ(keyLine(text, v.key), want);
        }
    }
}

TEST(DeviceProfiles, FileNames) {
    // In an id with commas the second field is the model and the third the serial. Both are
    // trimmed, an empty serial is left out and an empty model becomes unknown. An id without
    // commas is used whole. Blanks, brackets, slashes and control characters each turn into one
    // underscore, so "FNB58 (USB)" gives two in a row. The first rows have fixed names that ignore
    // the serial; that match is case-sensitive, as the lower-case row shows.
    const struct {
        // A std::string, because one id contains a zero byte and is built with its length of 9; a
        // plain C string would end after the first letter. Another id is split after \x01, since
        // the escape would otherwise take the b that follows as a further hex digit.
        std::string id;
        const char* name;
    } cases[] = {
        {"Orvik,Q7,123,1.0", ".gaugepost-ORVIK-Q7.conf"},
        {"Orvik,", ".gaugepost-ORVIK-Q7.conf"},
        {"PLD,USB-C Meter", ".gaugepost-PLD-USB-C-Meter.conf"},
        {"MBM,INA260", ".gaugepost-MBM-Meter.conf"},
        {"orvik,Q7,1", ".gaugepost-Q7-1.conf"},
        {"FNB58 (USB)", ".gaugepost-FNB58__USB_.conf"},
        {"\nB35T+ (BLE) \r\n", ".gaugepost-B35T+__BLE_.conf"},
        {"   ", ".gaugepost-FNIRSI.conf"},
        {"UNIT,UT61E+,,0", ".gaugepost-UT61E+.conf"},
        {"OWON,XDM1041,24010001,V3.4.0\n", ".gaugepost-XDM1041-24010001.conf"},
        {"Riden,RD6006, 00012345 ,1.41", ".gaugepost-RD6006-00012345.conf"},
        {"OWON, ,SER9", ".gaugepost-unknown-SER9.conf"},
        {"OWON,,", ".gaugepost-unknown.conf"},
        {"OWON,SPE6103", ".gaugepost-SPE6103.conf"},
        // Device text never names a path outside the profile folder.
        {"../../etc/passwd", ".gaugepost-.._.._etc_passwd.conf"},
        {"OWON,../x,ser/../../y", ".gaugepost-.._x-ser_.._.._y.conf"},
        {"OWON,XDM\\1041,a\x01" "b", ".gaugepost-XDM_1041-a_b.conf"},
        {std::string("A\0B (BLE)", 9), ".gaugepost-A_B__BLE_.conf"},
        {"Dev\x1b[31m\x7f", ".gaugepost-Dev_[31m_.conf"},
    };
    for (const auto& c : cases) EXPECT_EQ(deviceProfileFileName(c.id), c.name) << c.id;

    // Long ids are capped, never inside a UTF-8 sequence.
    const std::string longId = "OWON," + std::string(119, 'M') + "\u00e9\u00e9\u00e9" + ",SER";
    // The model is 125 bytes long: 119 letters and three characters of two bytes each. The limit
    // of 120 falls in the middle of the first of them, so that character is dropped whole and 119
    // bytes remain. The serial isn't appended either.
    const std::string name = deviceProfileFileName(longId);
    EXPECT_LE(name.size(), 255u);
    EXPECT_EQ(name, ".gaugepost-" + std::string(119, 'M') + ".conf");
    // With one-byte characters the full 120 are used: 16 characters of prefix and extension plus
    // 120 make 136.
    EXPECT_EQ(deviceProfileFileName(std::string(5000, 'x')).size(), std::string(".gaugepost-.conf").size() + 120);
}

}  // namespace
