// The control column's and settings panel's rules without a window: headers,
// function commands, set-point commands and their clamps, the device list,
// the graph toggle's resize, the presence cache, the sections by device
// type, the CSV interval line and the window-size limits.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "app/column/control_column.h"
#include "app/sources/device_ids.h"
#include "app/sources/presence_cache.h"
#include "app/column/settings_panel.h"
#include "app/sources/device_ids.h"
#include "app/sources/window_rule.h"
#include "tests/testkit/testkit.h"

namespace {

using E = DeviceListEntry;

// The type is a plain int cast to DeviceType, so the table can also try 99, which falls back to
// "Meter Control". The id matters for type 13, whose header is the id's model field "UT61E+"; type
// 1 keeps "Meter Control" although its id names an XDM1041.
TEST(ControlColumn, HeaderByDeviceType) {
    const struct {
        int type;
        const char* id;
        const char* header;
    } cases[] = {
        {0, "", "Meter Control"},          {1, "OWON,XDM1041,1,2", "Meter Control"},
        {2, "", "DC PSU + DMM"},           {3, "", "DC Power Supply"},
        {4, "", "BLE Meter"},              {5, "", "USB Power Meter"},
        {6, "", "USB Power Meter"},        {7, "", "POWER-MAC"},
        {8, "", "USB Power Meter"},        {9, "", "MBM Meter"},
        {10, "", "Meter Control"},         {11, "", "Qianli iBridge A3"},
        {12, "", "Orvik Q7"},              {13, "UNI-T,UT61E+,0,1", "UT61E+"},
        {14, "", "UNI-T DMM"},             {15, "", "Meter Control"},
        {99, "", "Meter Control"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(controlColumnHeader(static_cast<DeviceType>(c.type), c.id), c.header) << c.type;
    // The model line is the id's second comma-separated field. An id without a comma is returned
    // whole, and a non-empty second argument wins over the field, so RD6006P replaces RD6006.
    EXPECT_EQ(controlColumnModelLine("OWON,XDM1041,1,2", ""), "XDM1041");
    EXPECT_EQ(controlColumnModelLine("LONE-ID", ""), "LONE-ID");
    EXPECT_EQ(controlColumnModelLine("Riden,RD6006,00012345,1.36", "RD6006P"), "RD6006P");
}

TEST(ControlColumn, FunctionButtonsAndTheirCommands) {
    const auto dmm = dmmModeButtons();
    // ASSERT, not EXPECT: the lines below index up to dmm[10], which would read past the end of a
    // shorter list.
    ASSERT_EQ(dmm.size(), 11u);
    EXPECT_STREQ(dmm[0].label, "Volts DC");
    EXPECT_STREQ(dmm[4].command, "CONF:RES AUTO\n");
    EXPECT_EQ(dmm[4].mode, MeterMode::Ohms);
    EXPECT_STREQ(dmm[6].command, "CONF:FREQ\n");
    const ModeButton& temp = dmm[10];
    // The temperature command depends on the instrument: SiglentDmm gets the plain form,
    // Multimeter the one that names the RTD PT100 sensor. dmm[0] keeps its AUTO command on a
    // SiglentDmm too.
    EXPECT_STREQ(dmmModeCommand(temp, DeviceType::SiglentDmm), "CONF:TEMP\n");
    EXPECT_STREQ(dmmModeCommand(temp, DeviceType::Multimeter), "CONF:TEMP:RTD PT100\n");
    EXPECT_STREQ(dmmModeCommand(dmm[0], DeviceType::SiglentDmm), "CONF:VOLT:DC AUTO\n");

    const auto psu = psuMeterModeButtons();
    ASSERT_EQ(psu.size(), 8u);
    EXPECT_STREQ(psu[6].label, "Diode");
    EXPECT_EQ(psu[6].mode, MeterMode::Diode);
    EXPECT_STREQ(psu[6].command, "FUNCtion:DIOD\r\n");
    // The argument is the output's present state, not the wanted one: true yields OFF, so the
    // command toggles. These commands end in CR LF, while the multimeter's end in LF alone.
    EXPECT_STREQ(psuOutputCommand(true), "OUTP OFF\r\n");
    EXPECT_STREQ(psuOutputCommand(false), "OUTP ON\r\n");
}

TEST(ControlColumn, SetPointsAreClampedAndNeverNaN) {
    // Held for the whole test, so a set-point formatted by the locale's rules would come out as
    // "VOLT 12,35" and fail the comparisons below.
    gp::test::CommaLocale comma;  // the command keeps its '.'
    const float inf = std::numeric_limits<float>::infinity();
    // Typed 45 with a maximum of 30 puts 30 in the field and sends 30.00; -2 becomes 0. For 12.345
    // the field keeps the full value and just the command is rounded, to 12.35. NaN and infinity
    // reset the field to 0 and send nothing, so infinity is not clamped to the maximum. A NaN
    // maximum works as a limit of 0: typed 5 sends 0.00.
    const struct {
        float typed, max;
        float field;
        const char* command;  // nullptr: nothing sent
    } cases[] = {
        {45, 30, 30, "VOLT 30.00\r\n"},   {-2, 30, 0, "VOLT 0.00\r\n"},
        {12.345f, 30, 12.345f, "VOLT 12.35\r\n"}, {0, 30, 0, "VOLT 0.00\r\n"},
        {std::nanf(""), 30, 0, nullptr},  {inf, 30, 0, nullptr},
        {5, std::nanf(""), 0, "VOLT 0.00\r\n"},
    };
    for (const auto& c : cases) {
        // A copy, because psuSetpointCommand rewrites its argument with the value the field is to
        // show, and the table row is const.
        float v = c.typed;
        const auto cmd = psuSetpointCommand("VOLT", v, c.max);
        EXPECT_FLOAT_EQ(v, c.field) << c.typed;
        if (c.command) {
            // The optional must hold a command before it is dereferenced on the next line; a
            // failure here ends the test at this row.
            ASSERT_TRUE(cmd.has_value()) << c.typed;
            EXPECT_EQ(*cmd, c.command);
        } else {
            EXPECT_FALSE(cmd.has_value()) << c.typed;
        }
    }
    float a = 3.5f;
    EXPECT_EQ(psuSetpointCommand("CURR", a, 10).value(), "CURR 3.50\r\n");
}

TEST(ControlColumn, PsuStateColours) {
    // psuStateColor writes into the caller's array. The same array serves all four calls, so a
    // call that wrote nothing would leave the previous state's colour, which differs in the
    // channel checked next.
    float c[4];
    psuStateColor(1, c);
    EXPECT_EQ(c[1], 1.0f);
    psuStateColor(2, c);
    EXPECT_FLOAT_EQ(c[1], 0.6f);
    psuStateColor(3, c);
    EXPECT_EQ(c[0], 1.0f);
    EXPECT_EQ(c[1], 0.0f);
    // 7 lies outside the states 1 to 3 tried above and still has to yield a defined colour, here
    // with red at 0.5.
    psuStateColor(7, c);
    EXPECT_FLOAT_EQ(c[0], 0.5f);
}

TEST(ControlColumn, DeviceNames) {
    using enum DeviceNameIn;
    // For an AVHzY meter without a model field, the exact id "AVHzY USB Meter" means CT-2 and
    // other text, even "x", means C3. With commas in the id its model field is used, so
    // "AVHzY,C3,Tester A,0" gives "C3". A Multimeter whose id holds no model is "OWON" in the list
    // but has an empty name in the title.
    const struct {
        DeviceNameIn where;
        DeviceType type;
        const char* id;
        const char* model;  // the worker's model name beside the id
        const char* name;
    } kCases[] = {
        {DeviceList, DeviceType::JsonPowerMeter, "", "", "POWER-MAC"},
        {DeviceList, DeviceType::PldUsbcMeter, "", "", "PLD USB-C Meter"},
        {DeviceList, DeviceType::Multimeter, "OWON,XDM1041,1,2", "", "XDM1041"},
        {DeviceList, DeviceType::AvhzyUsbMeter, "x", "", "AVHzY C3"},
        {DeviceList, DeviceType::AvhzyUsbMeter, "AVHzY USB Meter (C3)", "", "AVHzY C3"},
        {DeviceList, DeviceType::AvhzyUsbMeter, "AVHzY USB Meter", "", "AVHzY CT-2"},
        {DeviceList, DeviceType::AvhzyUsbMeter, "AVHzY,C3,Tester A,0", "", "C3"},
        {DeviceList, DeviceType::Multimeter, "x", "", "OWON"},
        // The worker's model name wins over the id's model field.
        {DeviceList, DeviceType::Psu, "Riden,RD6012,00012345,1.36", "RD6012P", "RD6012P"},
        // The title's: the kind's own, the model, the AVHzY name, else none.
        {Title, DeviceType::JsonPowerMeter, "", "", "2UUL - POWER-MAC"},
        {Title, DeviceType::Psu, "Riden,RD6012,00012345,1.36", "RD6012P", "RD6012P"},
        {Title, DeviceType::AvhzyUsbMeter, "AVHzY USB Meter", "", "AVHzY CT-2"},
        {Title, DeviceType::Multimeter, "x", "", ""},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(serialDeviceName(c.where, c.type, c.id, c.model), c.name) << c.id << " " << int(c.where);
    // The field runs from the first comma to the second, or to the end if there is no second, and
    // an id without commas is taken whole. A blank after the comma is kept, so callers get "
    // SDM3045X".
    EXPECT_EQ(siglentModelField("Siglent Technologies, SDM3045X,SDM34,1.0"), " SDM3045X");
    EXPECT_EQ(siglentModelField("Siglent,SDM3065X"), "SDM3065X");
    EXPECT_EQ(siglentModelField("SDM3055"), "SDM3055");
}

// Keeps the list's order and length, so comparing the result checks which entries exist and where
// they stand, not just their texts.
std::vector<std::string> labels(const std::vector<E>& list) {
    std::vector<std::string> out;
    for (const E& e : list) out.push_back(e.label);
    return out;
}

// OPEN METER offers only what can be opened, each free instrument by its
// model, serial number and port: an instrument another window has taken in
// (its heartbeat) is shown as that window's, the same in every window, and
// opens nothing; the probe's finding on a port another window has open or
// keeps is not shown. A window opened for a probed instrument with a known
// id is bound to it as well as to its port. The instruments this window left
// say why, in place of "No supported devices found".
TEST(ControlColumn, DeviceListShowsOtherWindowsInstrumentsAndWhyOnesWereLeft) {
    // Found: A1 on USB0 (window 100 has it open and taken in), B2 and C3 on
    // USB1 and USB3, the PLD meter on USB2, D4 on USB4 (window 101 waits for
    // it); window 102 has the 2UUL meter on USB5. This window had Z9.
    WindowPicture p;
    p.ports = {"/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyUSB2", "/dev/ttyUSB3", "/dev/ttyUSB4", "/dev/ttyUSB5"};
    // The PLD meter answers with a model name but an empty id; its row and its launch arguments
    // below therefore go by name and port. Nothing is found on ttyUSB5, so that row can come from
    // window 102's record alone.
    p.found = {{"/dev/ttyUSB0", {"OWON,XDM1041,A1,V1", "XDM1041", 0}},
               {"/dev/ttyUSB1", {"OWON,XDM1041,B2,V1", "XDM1041", 0}},
               {"/dev/ttyUSB2", {"", "PLD USB-C Meter", 0}},
               {"/dev/ttyUSB3", {"OWON,XDM1041,C3,V1", "XDM1041", 0}},
               {"/dev/ttyUSB4", {"OWON,XDM1041,D4,V1", "XDM1041", 0}}};
    // Window 101 gives D4's id but no port, which is enough to keep D4 for it: the list shows a
    // text line for D4 and no row that could be opened.
    p.others = {{100, 1, {}, "/dev/ttyUSB0", "OWON,XDM1041,A1,V1", "OWON,XDM1041,A1,V1"},
                {101, 2, {}, {}, "OWON,XDM1041,D4,V1", {}},
                {102, 3, {}, "/dev/ttyUSB5", "2UUL,POWER METER,ttyUSB5,0", "2UUL,POWER METER,ttyUSB5,0"}};
    // Z9 is on none of the ports, so the free meters B2 and C3 are both passed over, and each gets
    // a note besides its row.
    p.wants = "OWON,XDM1041,Z9,V1";
    // The rows and notes come from the real decision code, not from hand-made data, so this test
    // covers the path from the ports found to the labels shown. A change in decideWindows can fail
    // it as well.
    const WindowDecisions d = decideWindows(p);
    DeviceListInputs in;
    in.meterRows = d.rows;
    in.notes = d.notes;
    const auto list = deviceListEntries(in);
    // The order is the meter rows by port, then the notes, then the BLE entry. The part from "##"
    // on carries the full port path, so rows that read alike still have different labels. In the
    // id of window 102's meter the serial field is the port name itself, so the label does not say
    // ttyUSB5 twice.
    EXPECT_EQ(labels(list), (std::vector<std::string>{"XDM1041 A1 on ttyUSB0  (window 100)##openmeter_/dev/ttyUSB0",
                                                      "XDM1041 B2 on ttyUSB1##openmeter_/dev/ttyUSB1",
                                                      "PLD USB-C Meter on ttyUSB2##openmeter_/dev/ttyUSB2",
                                                      "XDM1041 C3 on ttyUSB3##openmeter_/dev/ttyUSB3",
                                                      "POWER METER on ttyUSB5  (window 102)##openmeter_/dev/ttyUSB5",
                                                      "ttyUSB1: XDM1041 B2, not this window's",
                                                      "ttyUSB3: XDM1041 C3, not this window's",
                                                      "XDM1041 D4 on ttyUSB4: kept for window 101", "BLE Meter"}));
    EXPECT_EQ(list[0].action, E::Action::None);
    EXPECT_EQ(list[0].look, E::Look::Busy);
    EXPECT_EQ(list[1].action, E::Action::Launch);
    // Both values are quoted, as an id may contain blanks. The PLD row in the next check has no id
    // to bind to and passes its port alone.
    EXPECT_EQ(list[1].launchArgs, "--port \"/dev/ttyUSB1\" --bind-device \"OWON,XDM1041,B2,V1\"");
    EXPECT_EQ(list[2].launchArgs, "--port \"/dev/ttyUSB2\"");
    EXPECT_EQ(list[4].action, E::Action::None);
    EXPECT_EQ(list[5].kind, E::Kind::Text);
    EXPECT_EQ(list[7].kind, E::Kind::Text);
}

TEST(ControlColumn, AnInstrumentIsNamedByModelSerialAndPort) {
    // Model and serial number are the id's second and third fields; the maker and the firmware
    // field are left out.
    EXPECT_EQ(instrumentOnPort("OWON,XDM1041,24010004,V4.3.0,3", "/dev/ttyUSB1"), "XDM1041 24010004 on ttyUSB1");
    EXPECT_EQ(instrumentOnPort("Riden,RD6006,00012345,1.36", "/dev/ttyUSB2", "RD6006"), "RD6006 00012345 on ttyUSB2");
    // With an empty id the model name passed beside it stands alone.
    EXPECT_EQ(instrumentOnPort("", "/dev/ttyACM0", "MBM Meter"), "MBM Meter on ttyACM0");
    // The third field here repeats the port, so it is dropped: the result is not "USB-C Meter
    // ttyUSB3 on ttyUSB3". An id without commas, as in the next line, is used whole.
    EXPECT_EQ(instrumentOnPort("PLD,USB-C Meter,ttyUSB3,0", "/dev/ttyUSB3"), "USB-C Meter on ttyUSB3");
    EXPECT_EQ(instrumentOnPort("AVHzY USB Meter", "/dev/ttyUSB4"), "AVHzY USB Meter on ttyUSB4");
}

// A port another program holds says so, in place of "No supported devices
// found"; a missing permission is said first.
TEST(ControlColumn, ABusyPortIsInUseByAnotherProgram) {
    DeviceListInputs in;
    in.busyPorts = {"/dev/ttyUSB0"};
    auto list = deviceListEntries(in);
    EXPECT_EQ(list[0].label, "/dev/ttyUSB0 is in use by another program");
    EXPECT_EQ(list[0].kind, E::Kind::Text);
    EXPECT_EQ(list[0].look, E::Look::NoAccess);
    // A second port joins the same line and turns "is" into "are"; it does not get an entry of its
    // own.
    in.busyPorts.push_back("/dev/ttyUSB1");
    EXPECT_EQ(deviceListEntries(in)[0].label, "/dev/ttyUSB0, /dev/ttyUSB1 are in use by another program");
    in.deniedPorts = {"/dev/ttyACM0"};
    // rfind with position 0 finds the text at the very start or not at all, so this is a prefix
    // check. The wording after the port is left to the permission cases of the next test.
    EXPECT_EQ(deviceListEntries(in)[0].label.rfind("No permission to open /dev/ttyACM0", 0), 0u);
}

TEST(ControlColumn, DeviceListLeavesOutTheOwnPortAndFollowsPresence) {
    DeviceListInputs in;
    in.type = DeviceType::Multimeter;
    in.deviceId = "OWON,XDM1041,1,2";
    in.portName = "/dev/ttyUSB0";
    in.serialRunning = true;
    WindowPicture p;
    p.ports = {"/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyUSB2"};
    // The ids are empty, so the labels below carry no serial number and the launch arguments no
    // --bind-device.
    p.found = {{"/dev/ttyUSB0", {"", "XDM1041", 0}}, {"/dev/ttyUSB1", {"", "SPM3103", 0}}, {"/dev/ttyUSB2", {"", "XDM1041", 0}}};
    // The window's own port must be in the picture as well as in the inputs: decideWindows can
    // then leave ttyUSB0 out of the rows, and the list shows that meter once, as "XDM1041
    // (connected)".
    p.openPort = "/dev/ttyUSB0";
    p.openId = in.deviceId;
    in.meterRows = decideWindows(p).rows;
    in.fnirsiPresent = true;
    // 2 means present but busy, and the label gets "(busy)".
    in.q7Presence = 2;
    in.siglentPresent = true;
    in.unitPresent = true;
    auto list = deviceListEntries(in);
    EXPECT_EQ(labels(list),
              (std::vector<std::string>{"XDM1041  (connected)", "SPM3103 on ttyUSB1##openmeter_/dev/ttyUSB1",
                                        "XDM1041 on ttyUSB2##openmeter_/dev/ttyUSB2", "BLE Meter", "FNIRSI USB Meter",
                                        "Orvik Q7  (busy)", "Siglent DMM",
                                        "UNI-T UT61+ / UT161 / UT171 / UT181 / UT8802 / UT8804"}));
    EXPECT_EQ(list[0].look, E::Look::Connected);
    EXPECT_EQ(list[0].action, E::Action::None);
    EXPECT_EQ(list[1].launchArgs, "--port \"/dev/ttyUSB1\"");
    // The gap sets off the meters on ports from the entries after them: the last port row has none
    // before it, the BLE entry that follows has one.
    EXPECT_FALSE(list[2].spacingBefore);
    EXPECT_TRUE(list[3].spacingBefore);
    EXPECT_EQ(list[3].launchArgs, "--ble");
    EXPECT_EQ(list[5].look, E::Look::Busy);
    EXPECT_EQ(list[5].action, E::Action::Launch) << "a busy Q7 still opens a window";
    EXPECT_EQ(list[5].launchArgs, "--q7");
    // The Siglent entry has an action of its own, where the other entries that open a window use
    // Launch with arguments.
    EXPECT_EQ(list[6].action, E::Action::TakeSiglent);
    EXPECT_EQ(list[7].launchArgs, "--unit");

    // Nothing present, nothing probed, no serial worker.
    DeviceListInputs none;
    // While the probe runs, an empty result is not final, so the text says "Scanning" and turns
    // into "No supported devices found" once the flag is cleared. The BLE entry is offered in both
    // states.
    none.probeRunning = true;
    list = deviceListEntries(none);
    EXPECT_EQ(labels(list), (std::vector<std::string>{"Scanning for devices...", "BLE Meter"}));
    EXPECT_EQ(list[0].kind, E::Kind::Text);
    none.probeRunning = false;
    EXPECT_EQ(deviceListEntries(none)[0].label, "No supported devices found");
    // Beside the readout of the meter it waits for, only others were not found.
    none.waitsForOwn = true;
    EXPECT_EQ(deviceListEntries(none)[0].label, "No other meter found");

    // Ports refused for want of permission name the cause, scanning or not;
    // a port that answers, or the window's own worker, hides the text.
    DeviceListInputs denied;
    denied.deniedPorts = {"/dev/ttyACM0", "/dev/ttyUSB0"};
    const std::string noAccess = "No permission to open /dev/ttyACM0, /dev/ttyUSB0: add your user to the dialout group";
    for (const bool scanning : {false, true}) {
        denied.probeRunning = scanning;
        list = deviceListEntries(denied);
        EXPECT_EQ(list[0].label, noAccess);
        EXPECT_EQ(list[0].kind, E::Kind::Text);
        EXPECT_EQ(list[0].look, E::Look::NoAccess);
    }
    // Each port with what gives access to it: a node only root may open
    // is no matter of the dialout group.
    denied.probeRunning = false;
    denied.deniedPorts = {"/dev/ttyACM0", "/dev/ttyUSB0", "/dev/ttyUSB9"};
    // The fixes are looked up by port. Ports without one share the dialout advice, and ttyUSB9
    // follows after a semicolon with its own reason.
    denied.accessFixes = {{"/dev/ttyUSB9", "only root may open it (mode 0600)"}};
    EXPECT_EQ(deviceListEntries(denied)[0].label,
              "No permission to open /dev/ttyACM0, /dev/ttyUSB0: add your user to the dialout group; "
              "/dev/ttyUSB9: only root may open it (mode 0600)");
    denied.deniedPorts = {"/dev/ttyACM0", "/dev/ttyUSB0"};
    denied.accessFixes.clear();
    WindowPicture one;
    one.ports = {"/dev/ttyUSB1"};
    one.found = {{"/dev/ttyUSB1", {"", "OWON", 0}}};
    // The refused ports are still set here, so this shows that one usable row is enough to replace
    // the permission text.
    denied.meterRows = decideWindows(one).rows;
    EXPECT_EQ(deviceListEntries(denied)[0].label, "OWON on ttyUSB1##openmeter_/dev/ttyUSB1");
    // A pseudo-terminal keeps its folder: "pts/32", not "32".
    WindowPicture pty;
    pty.ports = {"/dev/pts/32"};
    pty.found = {{"/dev/pts/32", {"", "OWON", 0}}};
    denied.meterRows = decideWindows(pty).rows;
    EXPECT_EQ(deviceListEntries(denied)[0].label, "OWON on pts/32##openmeter_/dev/pts/32");
    EXPECT_EQ(shownPortName("/dev/ttyUSB0"), "ttyUSB0");
    // The name is cut after the last slash, not just stripped of "/dev/", so a port in some other
    // folder shortens too.
    EXPECT_EQ(shownPortName("/tmp/x/ttySIM"), "ttySIM");
}

TEST(ControlColumn, DeviceListConnectedWorkersAndOwnRequests) {
    DeviceListInputs in;
    in.deviceId = "Siglent Technologies,SDM3065X,SDM36,3.01";
    // No presence flag is set in these inputs: a running worker alone is enough to list its
    // instrument. The Siglent label takes its model, SDM3065X, from the id.
    in.usbtmc = {true, WorkerStatus::Connected, true};
    in.ble = {true, WorkerStatus::Connected, true};
    in.q7 = {true, WorkerStatus::Busy, false};
    auto list = deviceListEntries(in);
    EXPECT_EQ(labels(list), (std::vector<std::string>{"BLE Meter  (connected)", "Orvik Q7  (busy)",
                                                      "SDM3065X  (connected)"}));
    EXPECT_EQ(list[0].action, E::Action::None) << "BLE already requested here";
    EXPECT_EQ(list[2].action, E::Action::None);

    // One id serves three connected workers. The FNIRSI entry shows that id, while the Q7 and
    // UNI-T entries keep fixed names, so the id is not pinned on the wrong instrument.
    DeviceListInputs f;
    f.deviceId = "FNIRSI FNB58";
    f.fnirsi = {true, WorkerStatus::Connected, false};
    f.unit = {true, WorkerStatus::Connected, false};
    f.q7 = {true, WorkerStatus::Connected, false};
    list = deviceListEntries(f);
    EXPECT_EQ(labels(list), (std::vector<std::string>{"BLE Meter", "FNIRSI FNB58  (connected)", "Orvik Q7  (connected)",
                                                      "UNI-T  (connected)"}));
}

// Entries wider than the column wrap at their blanks; one that fits, or a
// single word, stays as it is.
TEST(ControlColumn, DeviceListLabelsWrapAtBlanks) {
    // One unit per character, so the widths in the table are character counts and no font is
    // needed.
    auto chars = [](const std::string& s) { return float(s.size()); };
    struct C {
        const char* label;
        float width;
        const char* wrapped;
    };
    // The first label is 28 characters long and still fits a width of 28. At 22 it breaks before
    // "(connected)", and both blanks at the break vanish. At 12, "Qianli iBridge" (14) is too long
    // but "iBridge A3" (10) fits. Leading blanks stay and make no break, so "  OWON" takes a line
    // of 6 at a width of 5.
    const C cases[] = {
        {"PLD USB-C Meter  (connected)", 28, "PLD USB-C Meter  (connected)"},
        {"PLD USB-C Meter  (connected)", 22, "PLD USB-C Meter\n(connected)"},
        {"Qianli iBridge A3  (connected)", 12, "Qianli\niBridge A3\n(connected)"},
        {"  OWON XDM1041", 5, "  OWON\nXDM1041"},
        {"Supercalifragilistic", 4, "Supercalifragilistic"},
        {"", 10, ""},
    };
    for (const C& c : cases) EXPECT_EQ(wrapAtBlanks(c.label, c.width, chars), c.wrapped) << c.label;
}

TEST(ControlColumn, GraphToggleResize) {
    // The ratio is the share of the height that remains without the graph. Hiding takes off (1 -
    // ratio) of it, 864 - 432 = 432; showing divides by the ratio, 432 / 0.5 = 864. The width does
    // not change.
    const WindowSize hidden = graphToggleSize(false, 1536, 864, 0.5f);
    EXPECT_EQ(hidden.width, 1536);
    EXPECT_EQ(hidden.height, 432);
    EXPECT_EQ(graphToggleSize(true, 1536, 432, 0.5f).height, 864);
    // Single precision: (1 - 0.6f) * 700 is 279.99998, truncated to 279.
    EXPECT_EQ(graphToggleSize(false, 1000, 700, 0.6f).height, 421);
    EXPECT_EQ(graphToggleSize(true, 1000, 420, 0.6f).height, 700);
    // Dividing by a ratio of 0 would give no usable height, so the size is left as it was.
    EXPECT_EQ(graphToggleSize(true, 1000, 420, 0.0f).height, 420) << "a ratio from a broken file";
}

TEST(PresenceCache, ProbesOncePerSecondAndOnlyOneAtATime) {
    int fnirsiCalls = 0, q7Calls = 0;
    int q7Answer = 2;
    // The runner below stores the jobs instead of running them, so the test decides when a probe
    // finishes. It is declared before the cache, whose runner refers to it.
    std::vector<std::function<void()>> pending;
    // The probes stand in the order of PresenceKind: Fnirsi, Q7, Siglent, Unit. The last two are
    // empty functions, and asking for them must give 0 rather than call them.
    PresenceCache cache({PresenceCache::Probe([&] { return ++fnirsiCalls, 1; }),
                         PresenceCache::Probe([&] { return ++q7Calls, q7Answer; }), {}, {}},
                        [&](std::function<void()> job) { pending.push_back(std::move(job)); });
    const int64_t t0 = 5'000'000'000;
    EXPECT_EQ(cache.get(PresenceKind::Fnirsi, t0), 0) << "the first probe is under way";
    EXPECT_EQ(pending.size(), 1u);
    // Two seconds is past the refresh interval, so what holds back a second job is that the first
    // has not finished.
    EXPECT_EQ(cache.get(PresenceKind::Fnirsi, t0 + 2'000'000'000), 0) << "one probe at a time";
    EXPECT_EQ(pending.size(), 1u);
    pending[0]();
    pending.clear();
    EXPECT_EQ(fnirsiCalls, 1);
    // The interval counts from t0, when the probe was started, not from the later request at t0 +
    // 2 s. One nanosecond short of a second the stored answer is returned and no job is queued.
    EXPECT_EQ(cache.get(PresenceKind::Fnirsi, t0 + 999'999'999), 1);
    EXPECT_TRUE(pending.empty());
    // At a full second a new probe is queued, yet the call returns the old answer at once: get
    // does not wait for a probe.
    EXPECT_EQ(cache.get(PresenceKind::Fnirsi, t0 + 1'000'000'000), 1);
    EXPECT_EQ(pending.size(), 1u) << "more than 999,999,999 ns later";
    pending.clear();

    // Q7 gets its job although the second Fnirsi job was dropped without being run, and at a time
    // before that job's: one kind does not hold up another.
    EXPECT_EQ(cache.get(PresenceKind::Q7, t0), 0);
    pending[0]();
    EXPECT_EQ(cache.get(PresenceKind::Q7, t0 + 1), 2);
    EXPECT_EQ(cache.get(PresenceKind::Siglent, t0), 0) << "no probe: absent";
    EXPECT_EQ(cache.get(PresenceKind::Unit, t0), 0);
}

TEST(PresenceCache, BackgroundThreadFillsTheCache) {
    // Atomic because the probe counts on the cache's thread while the test reads here. Declared
    // before the cache, it is also destroyed after it.
    std::atomic<int> calls{0};
    std::array<PresenceCache::Probe, 4> probes;
    // The other three slots stay empty; the enum value picks the slot.
    probes[static_cast<int>(PresenceKind::Unit)] = [&] { return ++calls, 1; };
    PresenceCache cache(probes);
    // The polling itself starts the probe, through its first get. Since the time passed is 0 on
    // each call, the answer does not grow old, which is why exactly one probe call is expected
    // afterwards.
    EXPECT_TRUE(gp::test::waitUntil([&] { return cache.get(PresenceKind::Unit, 0) == 1; }));
    EXPECT_EQ(calls.load(), 1);
}

TEST(SettingsPanel, SectionsByDeviceType) {
    const std::vector<std::string> meter = {"Color Options",    "Display Border", "Graph",
                                            "Ohms Threshold",   "Font Options",   "Typeface",
                                            "Readout Position", "Mode Text Position"};
    const std::vector<std::string> tail = {"Decimal Places", "CSV Recording", "Window Size", "OBS"};
    // Takes the head by value, so the shared lists stay unchanged from row to row. The device's
    // own section, if it has one, goes between the head and the common tail.
    auto with = [&](std::vector<std::string> head, const char* options) {
        if (options) head.push_back(options);
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    const std::vector<std::string> plain = {"Color Options", "Graph", "Typeface"};
    // Being meter-like and having a section of one's own are independent: type 2 has both, type 3
    // just the section, type 0 just the meter headings, and types 15 and 16 neither.
    const struct {
        int type;
        bool meterLike;
        const char* options;
    } cases[] = {
        {0, true, nullptr},  {1, true, nullptr},
        {2, true, "PSU Options"},
        {3, false, "PSU Options"},
        {4, true, nullptr},  {5, false, "USB Power Meter Options"},
        {6, false, "USB Power Meter Options"}, {7, false, "POWER-MAC Options"},
        {8, false, "USB Power Meter Options"}, {9, false, "USB Power Meter Options"},
        {10, true, nullptr}, {11, false, "USB Power Meter Options"},
        {12, false, "USB Power Meter Options"}, {13, true, nullptr},
        {14, true, nullptr}, {15, false, nullptr},
        {16, false, nullptr},
    };
    for (const auto& c : cases) {
        const auto t = static_cast<DeviceType>(c.type);
        EXPECT_EQ(isMeterLikeType(t), c.meterLike) << c.type;
        EXPECT_EQ(settingsHeadingsFor(t), with(c.meterLike ? meter : plain, c.options)) << c.type;
    }
    // value() throws if the type has no options, which fails the test instead of reading an empty
    // optional.
    const auto psuDmm = deviceOptionsFor(DeviceType::PsuWithMeter).value();
    EXPECT_TRUE(psuDmm.graphSource && psuDmm.psuLabel && psuDmm.sectionToggles && psuDmm.dmmSplit);
    const auto psu = deviceOptionsFor(DeviceType::Psu).value();
    EXPECT_TRUE(psu.psuLabel);
    EXPECT_FALSE(psu.graphSource || psu.sectionToggles || psu.dmmSplit);
    const auto usb = deviceOptionsFor(DeviceType::MbmMeter).value();
    EXPECT_FALSE(usb.psuLabel);
}

TEST(SettingsPanel, CsvIntervalLine) {
    // Units 0 to 4 are us, ms, s, min and hr; one out of range counts as seconds, so 2 with unit 7
    // is "(2 s)". The text moves to the largest unit that gives at least 1: 1500 ms is 1.5 s, but
    // 999 us stays. Zero, negative values and NaN mean every reading. The huge value is capped at
    // what a signed 64-bit count of microseconds holds: 9.22e18 / 3.6e9 is 2.56e9 hours.
    const struct {
        double value;
        int unit;
        const char* text;
    } cases[] = {
        {0, 2, "0 = every reading"},   {-3, 1, "0 = every reading"},    {std::nan(""), 1, "0 = every reading"},
        {0.5, 0, "(1 us)"},            {1500, 1, "(1.5 s)"},            {90, 3, "(1.5 hr)"},
        {250, 1, "(250 ms)"},          {999, 0, "(999 us)"},            {1000, 0, "(1 ms)"},
        {2, 7, "(2 s)"},               {-1, -1, "0 = every reading"},   {3, 3, "(3 min)"},
        {1e300, 4, "(2.56e+09 hr)"},   {60, 2, "(1 min)"},
    };
    for (const auto& c : cases) EXPECT_EQ(csvIntervalText(c.value, c.unit), c.text) << c.value << " " << c.unit;
}

TEST(SettingsPanel, WindowSizeLimitFollowsTheWindowsMonitor) {
    MonitorLayout l;
    EXPECT_EQ(windowSizeLimit(l).width, 3840) << "no monitor";
    EXPECT_EQ(windowSizeLimit(l).height, 2160);
    // Position and full size come first, then the work area. The position and size decide which
    // monitor the window is on, the work area gives the limit: 1400 for the second monitor, not
    // 1440.
    l.monitors = {{0, 0, 1920, 1080, 1920, 1040}, {1920, 0, 2560, 1440, 2560, 1400}, {0, 1080, 1280, 1024, 150, 200}};
    l.primary = 0;
    EXPECT_EQ(windowSizeLimit(l).width, 1920) << "no window yet: the primary";
    l.haveWindow = true;
    // The centre decides, not the corner: 2000 + 800 / 2 = 2400 and 100 + 600 / 2 = 400, inside
    // the second monitor, which spans 1920 to 4480 across.
    l.windowX = 2000;
    l.windowY = 100;
    l.windowWidth = 800;
    l.windowHeight = 600;
    EXPECT_EQ(windowSizeLimit(l).width, 2560);
    EXPECT_EQ(windowSizeLimit(l).height, 1400);
    // The centre on the left edge of monitor 1 counts for it, on its right edge not.
    l.windowX = 1920 - 400;
    EXPECT_EQ(windowSizeLimit(l).width, 2560);
    // The centre is now at 1919, one pixel left of the second monitor, so the first one counts.
    l.windowX = 1920 - 401;
    EXPECT_EQ(windowSizeLimit(l).width, 1920);
    l.windowX = 100;
    l.windowY = 1200;
    // The centre (500, 1500) is on the third monitor, whose work area of 150 by 200 is too small
    // to use. The limit then is the one for no monitor, not the primary's.
    const SizeLimit small = windowSizeLimit(l);
    EXPECT_EQ(small.width, 3840) << "a work area of 200 or less";
    EXPECT_EQ(small.height, 2160);
    l.windowX = -5000;
    EXPECT_EQ(windowSizeLimit(l).width, 1920) << "on no monitor: the primary";
    // The window is still off every monitor, so the full-screen monitor's index takes precedence
    // over the position.
    l.fullScreenMonitor = 1;
    EXPECT_EQ(windowSizeLimit(l).width, 2560);
}

TEST(SettingsPanel, WindowDimensionField) {
    // Accepted are 100 up to and including the limit. A leading plus is fine and the fraction of
    // "800.5" is cut off; a number too large for an integer is refused, not clamped.
    const struct {
        const char* text;
        int limit;
        int accepted;  // 0: refused
    } cases[] = {
        {"99", 1920, 0},  {"100", 1920, 100}, {"1920", 1920, 1920}, {"1921", 1920, 0},
        {"", 1920, 0},    {"abc", 1920, 0},   {"800.5", 1920, 800}, {"-500", 1920, 0},
        {"+640", 1920, 640}, {"99999999999999999999", 1920, 0},
    };
    for (const auto& c : cases) {
        const auto v = acceptedWindowDimension(c.text, c.limit);
        // 0 can stand for a refusal because the smallest accepted value is 100.
        EXPECT_EQ(v.value_or(0), c.accepted) << c.text;
    }
}

TEST(SettingsPanel, WindowSetTexts) {
    // An empty reason gets a general text; any other reason is shown as it is.
    EXPECT_EQ(windowSetFailedStatus(""), "Save failed.");
    EXPECT_EQ(windowSetFailedStatus("Could not write"), "Could not write");
    // 0 means that no instance is named, so the part in brackets is left out.
    EXPECT_EQ(windowSetSavedLine(0), "Saved global window set. Next launch opens the same meter windows.");
    EXPECT_EQ(windowSetSavedLine(101),
              "Saved global window set (from instance 101). Next launch opens the same meter windows.");
}

}  // namespace
