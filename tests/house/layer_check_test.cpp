// The include directions of HACKING.md hold over the whole source tree, and
// the checker catches a wrong one.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/house/layer_rules.h"
#include "tests/testkit/testkit.h"

namespace {

namespace fs = std::filesystem;

// One file to write: its path relative to the root, and its whole content. The struct holds bare
// pointers, so the text must outlive the plant call; string literals do.
struct Planted {
    const char* path;
    const char* text;
};

// Writes the files under root, making parent folders as needed. Each stream is a temporary that
// closes at the end of its statement, so the content is on disk before the checker reads it. A
// second call adds to the same tree, and a repeated path would be overwritten.
void plant(const fs::path& root, std::initializer_list<Planted> files) {
    for (const Planted& f : files) {
        fs::create_directories((root / f.path).parent_path());
        std::ofstream(root / f.path) << f.text;
    }
}

std::string joined(const std::vector<std::string>& v) {
    std::string s;
    for (const std::string& line : v) s += line + "\n";
    return s;
}

// Runs the checker on the real tree at GP_SOURCE_DIR. A new include against the layer table, or a
// source file in a folder without a row, fails here, and the message lists each violation on its
// own line.
TEST(LayerCheck, SourceTreeKeepsTheLayers) {
    const std::vector<std::string> v = gp::house::layerViolations(GP_SOURCE_DIR);
    EXPECT_TRUE(v.empty()) << joined(v);
}

TEST(LayerCheck, PlantedWrongIncludesAreListed) {
    gp::test::TempDir dir;
    const fs::path root = dir.path();
    // Only allowed includes. Some pass by special rules: panel/q7gui.h is granted as a single
    // header to panel_host and panel/runtime, as q7/q7_records.h is to panel/runtime, and <vector>
    // belongs to no layer. The files under tests and build would break the rules if read, but
    // those top folders are skipped.
    plant(root, {
        {"common/log.h", "#pragma once\n"},
        {"platform/hid.cpp", "#include \"platform/hid.h\"\n#include \"common/log.h\"\n#include <vector>\n"},
        {"acquisition/meter_state.h", "#include \"platform/hid.h\"\n"},
        {"app/main.cpp", "#include \"q7/q7_usb_thread.h\"\n#include \"instances/launch_spec.h\"\n"},
        {"panel/runtime/record_intake.cpp", "#include \"q7/q7_records.h\"\n#include \"panel/runtime/panel_state.h\"\n"},
        {"panel/runtime/panel_state.h", "#include \"panel/q7gui.h\"\n"},
        {"panel/lcd/lcd_text.cpp", "#include \"panel/runtime/panel_state.h\"\n#include \"panel/ui/gdi.h\"\n"},
        {"panel/screens/measure_screen.cpp",
         "#include \"panel/lcd/lcd_text.h\"\n#include \"panel/runtime/screen_runtime.h\"\n"
         "#include \"panel/screens/trend_plot.h\"\n"},
        {"panel/screen_dispatch.cpp", "#include \"panel/screens/measure_screen.h\"\n"},
        {"panel/main_window.cpp", "#include \"panel/lcd/lcd_canvas.h\"\n#include \"panel/ui/window.h\"\n"},
        {"panel_host/main.cpp", "#include \"panel/q7gui.h\"\n#include \"panel/ui/window.h\"\n#include \"q7/q7_pipe_frames.h\"\n"},
        {"tests/app/x_test.cpp", "#include \"sim/pty_device.h\"\n#include \"app/ui_renderer.h\"\n"},
        {"build/gen/x.cpp", "#include \"app/ui_renderer.h\"\n"},
    });
    // The tree must be clean at this point, so that every line expected below comes from the
    // second batch. The checker runs again for the message only when the expectation fails.
    EXPECT_TRUE(gp::house::layerViolations(root).empty()) << joined(gp::house::layerViolations(root));

    // Upward, sideways, into the panel library from its host, into the
    // simulators from the program, and a folder nobody placed.
    plant(root, {
        {"platform/serial_port.cpp", "#include \"platform/serial_port.h\"\n\n #include \"acquisition/meter_state.h\"\n"},
        {"instances/window_set.cpp", "#include <q7/q7_records.h>\n"},
        {"panel_host/loader.cpp", "#include \"panel/runtime/panel_state.h\"\n"},
        {"app/demo.cpp", "#include \"sim/pty_device.h\"\n#include \"panel/q7gui.h\"\n"},
        {"panel/ui/timer.cpp", "#include \"panel/runtime/panel_state.h\"\n"},
        {"plugins/x.cpp", "#include \"common/log.h\"\n"},
    });
    EXPECT_EQ(gp::house::layerViolations(root), (std::vector<std::string>{
                                                     "app/demo.cpp:1: app may not include sim/pty_device.h",
                                                     "app/demo.cpp:2: app may not include panel/q7gui.h",
                                                     "instances/window_set.cpp:1: instances may not include q7/q7_records.h",
                                                     "panel/ui/timer.cpp:1: panel/ui may not include panel/runtime/panel_state.h",
                                                     "panel_host/loader.cpp:1: panel_host may not include panel/runtime/panel_state.h",
                                                     "platform/serial_port.cpp:3: platform may not include acquisition/meter_state.h",
                                                     "plugins/x.cpp: folder has no row in the layer table",
                                                 }));
}

// Inside the panel library every layer includes only those below it, and
// panel_host stays on top: nothing below includes it.
TEST(LayerCheck, PlantedUpwardIncludesInsideThePanelAreListed) {
    gp::test::TempDir dir;
    const fs::path root = dir.path();
    // The included headers are not planted. The checker judges an include by its path text alone,
    // so they need not exist.
    plant(root, {
        {"panel/runtime/key_queue.cpp", "#include \"panel/lcd/lcd_canvas.h\"\n#include \"panel/device_loop.h\"\n"},
        {"panel/runtime/panel_state.cpp", "#include \"panel/screens/measure_state.h\"\n"},
        {"panel/lcd/lcd_trace.cpp", "#include \"panel/screens/trend_plot.h\"\n"},
        {"panel/lcd/lcd_image.cpp", "#include \"panel/main_window.h\"\n"},
        {"panel/screens/measure_screen.cpp", "#include \"panel/device_loop.h\"\n#include \"panel/q7gui.h\"\n"},
        {"panel/screens/power_log_screen.cpp", "#include \"q7/q7_records.h\"\n"},
        {"panel/artwork/make_artwork.cpp", "#include \"panel/lcd/lcd_text.h\"\n"},
        {"panel/window_exports.cpp", "#include \"panel_host/panel_library.h\"\n"},
        {"q7/q7_gui_host_start.cpp", "#include \"panel_host/host_args.h\"\n"},
    });
    // key_queue.cpp and measure_screen.cpp each give two lines, so a file is read on after its
    // first violation. Permissions are not inherited: panel/screens may use panel/runtime, which
    // may include q7/q7_records.h, yet the screen that includes that header itself is listed. A
    // grant of one header does not open its folder either: panel/artwork may include
    // panel/lcd/gbk_glyphs.h but not panel/lcd/lcd_text.h. Headers directly in panel/ count as the
    // panel layer, which the layers beneath it do not list.
    EXPECT_EQ(gp::house::layerViolations(root),
              (std::vector<std::string>{
                  "panel/artwork/make_artwork.cpp:1: panel/artwork may not include panel/lcd/lcd_text.h",
                  "panel/lcd/lcd_image.cpp:1: panel/lcd may not include panel/main_window.h",
                  "panel/lcd/lcd_trace.cpp:1: panel/lcd may not include panel/screens/trend_plot.h",
                  "panel/runtime/key_queue.cpp:1: panel/runtime may not include panel/lcd/lcd_canvas.h",
                  "panel/runtime/key_queue.cpp:2: panel/runtime may not include panel/device_loop.h",
                  "panel/runtime/panel_state.cpp:1: panel/runtime may not include panel/screens/measure_state.h",
                  "panel/screens/measure_screen.cpp:1: panel/screens may not include panel/device_loop.h",
                  "panel/screens/measure_screen.cpp:2: panel/screens may not include panel/q7gui.h",
                  "panel/screens/power_log_screen.cpp:1: panel/screens may not include q7/q7_records.h",
                  "panel/window_exports.cpp:1: panel may not include panel_host/panel_library.h",
                  "q7/q7_gui_host_start.cpp:1: q7 may not include panel_host/host_args.h",
              }));
}

}  // namespace
