// The control column in a real window under Xvfb against simulated
// instruments, worked with real pointer and keyboard input (XTEST): the
// meter's function buttons, a supply's output button and voltage field, the
// settings panel scrolled through with the wheel. Screenshots of the column
// and of each part of the panel go to the artifact folder.
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "acquisition/serial_access.h"
#include "sim/scpi_meter_sim.h"
#include "sim/scpi_psu_sim.h"
#include "tests/app/connect_deadline.h"
#include "tests/app/isolated_hooks.h"
#include "tests/app/private_display.h"
#include "tests/app/serial_window_gui.h"
#include "tests/testkit/testkit.h"

// Its windows are read and found on a screen of their own.
const auto* const g_ownDisplay = ::testing::AddGlobalTestEnvironment(new gp::test::OwnDisplay);

namespace {

using gp::test::kConnectSeconds;

class ColumnGui : public gp::test::SerialWindowGui<> {
protected:
    ColumnGui() : SerialWindowGui(1100, 1000) {}

    // Types `text` into the field `label` as a hand does, each step once the
    // window has taken the one before: clicked until it is being edited, its
    // text selected until all of it is, typed until it holds `text`, then
    // Return.
    void typeInto(const std::string& label, const std::string& text) {
        const ImGuiContext& g = *ImGui::GetCurrentContext();
        const ImGuiInputTextState& field = g.InputTextState;
        auto editing = [&] { return g.ActiveId != 0 && field.ID == g.ActiveId; };
        auto holds = [&] {
            std::string now;
            for (int i = 0; i < field.CurLenW; ++i) now += static_cast<char>(field.TextW[i]);
            return now;
        };
        click(label);
        ASSERT_TRUE(frameUntil(editing)) << label << " is not being edited";
        input->selectAll();
        ASSERT_TRUE(frameUntil([&] {
            return editing() && (field.CurLenW == 0 || (std::min(field.Stb.select_start, field.Stb.select_end) == 0 &&
                                                       std::max(field.Stb.select_start, field.Stb.select_end) ==
                                                           field.CurLenW));
        })) << label << " holds \"" << holds() << "\", not all selected";
        input->type(text);
        ASSERT_TRUE(frameUntil([&] { return editing() && holds() == text; }))
            << label << " holds \"" << holds() << "\", not \"" << text << "\"";
        input->pressReturn();
        frames(2);
    }
    void shot(const std::string& name) {
        win->savePng(gp::test::artifactFolder() + "/" + name);
    }
};

TEST_F(ColumnGui, FunctionButtonsSwitchTheSimulatedMeter) {
    gp::sim::ScpiMeterSim meter;
    ASSERT_TRUE(meter.ok());
    meter.setValue(1.5);
    start(meter.slavePath());
    ASSERT_TRUE(frameUntil([&] { return state.connected.load() && ui->drawn.readoutText == "    1.50V"; },
                           kConnectSeconds))
        << ui->drawn.readoutText;
    shot("column-meter.png");

    click("Ohms");
    EXPECT_TRUE(gp::test::waitUntil([&] { return meter.function() == "RES"; })) << meter.function();
    EXPECT_TRUE(frameUntil([&] { return state.mode.load() == MeterMode::Ohms; })) << "the meter answers FUNC?";
    click("Volts AC");
    EXPECT_TRUE(gp::test::waitUntil([&] { return meter.function() == "VOLT AC"; })) << meter.function();
    input->move(600, 900);  // off the button: not the hover colour
    frames(2);
    // The current function's button is teal.
    const auto* ohms = item("Volts AC");
    ASSERT_NE(ohms, nullptr);
    EXPECT_TRUE(frameUntil([&] {
        return win->countNear(0, 153, 153, 20, int(ohms->min.x), int(ohms->min.y), int(ohms->max.x),
                              int(ohms->max.y)) > 2000;
    }, 10));
    shot("column-meter-volts-ac.png");
}

TEST_F(ColumnGui, SupplyOutputAndVoltageFieldReachTheSimulatedSupply) {
    gp::sim::ScpiPsuSim psu({});
    ASSERT_TRUE(psu.ok());
    start(psu.slavePath());
    ASSERT_TRUE(frameUntil(
        [&] { return state.connected.load() && state.deviceType.load() == DeviceType::PsuWithMeter; },
        kConnectSeconds));
    ASSERT_TRUE(frameUntil([&] { return state.outputOn.load() && item("TURN OFF"); }));
    shot("column-supply.png");

    click("TURN OFF");
    EXPECT_TRUE(gp::test::waitUntil([&] { return !psu.outputOn(); }));
    EXPECT_TRUE(frameUntil([&] { return item("TURN ON") != nullptr; }));
    click("TURN ON");
    EXPECT_TRUE(gp::test::waitUntil([&] { return psu.outputOn(); }));

    // SPM3103: at most 31 V; 45 is clamped before it is sent.
    typeInto("##PSU_V", "45");
    EXPECT_TRUE(gp::test::waitUntil([&] { return psu.setVoltage() == 31.0; })) << psu.setVoltage();
    EXPECT_FLOAT_EQ(ui->column.psuVoltageInput, 31.0f);
    typeInto("##PSU_V", "5.25");
    EXPECT_TRUE(gp::test::waitUntil([&] { return std::abs(psu.setVoltage() - 5.25) < 1e-9; })) << psu.setVoltage();
    typeInto("##PSU_A", "1.5");
    EXPECT_TRUE(gp::test::waitUntil([&] { return std::abs(psu.setCurrent() - 1.5) < 1e-9; })) << psu.setCurrent();

    // CUSTOM open: the panel below the toggles, scrolled through by wheel.
    click("CUSTOM");
    ASSERT_TRUE(ui->column.settingsPanelOpen);
    frames(3);
    shot("column-supply-custom.png");
    const auto* custom = item("CUSTOM");
    ASSERT_NE(custom, nullptr);
    int wx = 0, wy = 0;
    glfwGetWindowPos(win->window(), &wx, &wy);
    input->move(wx + 150, wy + 500);
    const float firstTop = item("CUSTOM")->min.y;
    for (int page = 1; page <= 20; ++page) {
        input->wheel(8);
        frames(3);
        shot("column-settings-" + std::to_string(page) + ".png");
        if (item("SAVE WINDOW SET") && item("SAVE WINDOW SET")->max.y < 1000) break;
    }
    EXPECT_LT(item("CUSTOM")->min.y, firstTop) << "the column scrolled";
    EXPECT_NE(item("SAVE WINDOW SET"), nullptr);
}

}  // namespace

// In a window narrower than the tooltip's text the tooltip wraps and stays
// inside the window.
TEST_F(ColumnGui, TooltipsWrapInsideASmallWindow) {
    start(home.file("no-such-port"));
    win->resize(780, 420);
    ui->column.settingsPanelOpen = true;  // CUSTOM lies below a 420 px window
    frames(3);
    int wx = 0, wy = 0;
    glfwGetWindowPos(win->window(), &wx, &wy);
    input->move(wx + 150, wy + 300);
    auto visible = [&] {
        const auto* it = item("Lock Spacing");
        return it && it->min.y > 0 && it->max.y < 410;
    };
    for (int page = 0; page < 30 && !visible(); ++page) {
        input->wheel(2);
        frames(3);
    }
    ASSERT_TRUE(visible()) << "Lock Spacing not reached";
    const auto* it = item("Lock Spacing");
    input->move(wx + static_cast<int>(it->min.x + 10), wy + static_cast<int>((it->min.y + it->max.y) / 2));
    ImGuiWindow* tip = nullptr;
    ASSERT_TRUE(frameUntil([&] {
        tip = nullptr;
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
            if (w->Active && std::strncmp(w->Name, "##Tooltip_", 10) == 0) tip = w;
        return tip != nullptr;
    }, 5)) << "no tooltip";
    frames(3);  // sized to its text
    ASSERT_TRUE(tip->Active);
    shot("column-tooltip-780x420.png");
    EXPECT_GE(tip->Pos.x, 0);
    EXPECT_LE(tip->Pos.x + tip->Size.x, 780) << "the tooltip passes the window's right edge";
    EXPECT_GT(tip->Size.y, 2 * ImGui::GetIO().FontDefault->FontSize) << "wrapped onto more lines";
}

// A port refused for want of permission is named in the device list, in
// place of "No supported devices found", until it opens.
TEST_F(ColumnGui, ARefusedPortIsNamedInTheDeviceList) {
    start(home.file("no-such-port"));
    gp::serial::noteOpenResult("/dev/ttyUSB3", EACCES);
    const std::string text = "No permission to open /dev/ttyUSB3: add your user to the dialout group";
    auto shown = [&] {
        for (const DeviceListEntry& e : ui->drawn.deviceList)
            if (e.label == text) return e.look == DeviceListEntry::Look::NoAccess;
        return false;
    };
    ASSERT_TRUE(frameUntil(shown));
    shot("column-no-permission.png");
    gp::serial::noteOpenResult("/dev/ttyUSB3", 0);
    EXPECT_TRUE(frameUntil([&] { return !shown(); }));
}

namespace {

// A double click on a free meter's entry opens one window: the entry stays
// in its place as opening while that window starts and opens the port, and
// becomes that window's once it has the meter; the entries below never move
// up under the second click.
TEST_F(ColumnGui, ADoubleClickOnAFreeMeterOpensOneWindow) {
    gp::sim::ScpiMeterSim meter;
    ASSERT_TRUE(meter.ok());
    RendererHooks hooks = gp::test::isolatedHooks();
    const std::string port = "/dev/ttyUSB1", id = "OWON,XDM1041,24010004,V1";
    hooks.portPresent = [port](const std::string& p) { return p == port; };
    std::vector<gp::OtherWindow> others;
    hooks.otherWindows = [&others] { return others; };
    std::vector<std::vector<std::string>> launched;
    hooks.launchWindow = [&launched](const std::vector<std::string>& argv, const std::string&) {
        launched.push_back(argv);
        return true;
    };
    start(meter.slavePath(), hooks);
    ASSERT_TRUE(
        frameUntil([&] { return state.connected.load() && !ui->supervision.lastDeviceId.empty(); }, kConnectSeconds));
    {
        ProbeResults probed = ui->probe.results();
        probed.probedDeviceNames[port] = "XDM1041";
        probed.probedIdnLines[port] = id;
        ui->probe.setResults(std::move(probed));
    }
    const std::string entry = "XDM1041 24010004 on ttyUSB1##openmeter_" + port;
    const std::string opening = "XDM1041 24010004 on ttyUSB1  (opening...)##openmeter_" + port;
    ASSERT_TRUE(frameUntil([&] { return item(entry) != nullptr; }, 10));
    const ImVec2 at = item(entry)->min;
    const float bleTop = item("BLE Meter")->min.y;
    shot("column-free-meter.png");
    click(entry);
    click(opening);  // the second click of a double click
    EXPECT_EQ(launched.size(), 1u);
    ASSERT_NE(item(opening), nullptr);
    EXPECT_EQ(item(opening)->min.y, at.y);
    EXPECT_EQ(item("BLE Meter")->min.y, bleTop);
    shot("column-opening.png");
    // The new window's launch heartbeat, then its open port: still opening.
    others = {{101, 7, {}, {}, id, {}}};
    frames(70);
    EXPECT_NE(item(opening), nullptr);
    others = {{101, 7, {}, port, id, {}}};
    frames(70);
    EXPECT_NE(item(opening), nullptr);
    // It has the meter: the entry is that window's, at the same place.
    others = {{101, 7, {}, port, id, id}};
    const std::string theirs = "XDM1041 24010004 on ttyUSB1  (window 101)##openmeter_" + port;
    ASSERT_TRUE(frameUntil([&] { return item(theirs) != nullptr; }, 10));
    EXPECT_EQ(item(theirs)->min.y, at.y);
    click(theirs);
    EXPECT_EQ(launched.size(), 1u);
    shot("column-other-window.png");
}

}  // namespace
